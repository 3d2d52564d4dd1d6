/*
 * Turns expression texts into tokens for the evaluator. Prepare checks the parenthesis counts and
 * where blanks stand, removes blanks, expands the two input macros and returns the result kept on
 * the string area. NextToken walks a prepared text one operand at a time from t.end, classifying
 * the operand and consuming the operator or separator after it. Callers loop until t.end reaches
 * the text's size or stops moving, and SkipArgument, TokenCount and IsText are such loops.
 * Operator codes are positions in kOperatorTexts plus one.
 */
#include "expr/scanner.h"

#include <array>
#include <string>
#include <string_view>

#include "core/string_area.h"
#include "core/text.h"
#include "expr/evaluator.h"
#include "expr/fields.h"
#include "expr/functions.h"
#include "expr/variables.h"

namespace tessaly {
namespace {

// Matched by exact length in LookUpOperator, so "<>" at position 13 is code 14, while a
// two-character pair not listed here, such as "=>", yields kOpNone.
constexpr const char* kOperatorTexts[] = {
    "*", "/", "!", "%", "\xF7", "+", "-", "=", ">", "<",
    "==", ">=", "<=", "<>", "&", "|", "@", "&&", "||", "@@",
};
// Entry i is the priority of kOperatorTexts[i]: only assignment has 0 and only '|' has 5.
constexpr uint8_t kPriorities[] = {4, 4, 4, 4, 4, 3, 3, 0, 2, 2, 2, 2, 2, 2, 1, 5, 1, 1, 1, 1};
// Both tables must have kOperatorCount entries, because OperatorPriority and OperatorText index
// them with the code minus one.
static_assert(std::size(kOperatorTexts) == kOperatorCount);
static_assert(std::size(kPriorities) == kOperatorCount);

// An operator character from this position of kOperatorCharacters on may
// be the second character of an operator: = > < & @ |.
constexpr int kSecondCharacterFrom = 12;
// NextToken takes every operator character at this position or later as a possible second
// character, so the boundary must stay at '='.
static_assert(kOperatorCharacters[kSecondCharacterFrom] == '=');

// The position of each byte in kOperatorCharacters, -1 for the others.
constexpr std::array<int8_t, 256> OperatorCharacterTable() {
  std::array<int8_t, 256> table{};
  // Without this, every entry would be 0 and every byte would count as the first operator
  // character.
  for (auto& t : table) t = -1;
  for (int i = 0; i < kOperatorCharacterCount; ++i) {
    table[static_cast<unsigned char>(kOperatorCharacters[i])] = static_cast<int8_t>(i);
  }
  return table;
}
constexpr std::array<int8_t, 256> kOperatorCharacterIndex = OperatorCharacterTable();

const Slice kOperatorSet(kOperatorCharacters, kOperatorCharacterCount);

int OperatorCharacter(unsigned char c) { return kOperatorCharacterIndex[c]; }

// Returns the 1-based code of the operator text of exactly `length` bytes at `p`, or kOpNone; e.g.
// ">=" matches position 11 and gives 12.
uint8_t LookUpOperator(const char* p, int length) {
  for (int op = 0; op < kOperatorCount; ++op) {
    const char* t = kOperatorTexts[op];
    if (static_cast<int>(std::char_traits<char>::length(t)) == length &&
        std::memcmp(t, p, length) == 0) {
      return static_cast<uint8_t>(op + 1);
    }
  }
  return kOpNone;
}

// The first operator character at or after `from`, outside quotes.
uint16_t FindOperatorCharacter(Slice e, uint16_t from) {
  // A start at or past the end finds nothing, instead of scanning beyond the text.
  if (from >= e.size()) return kNotFound;
  uint16_t i = FindFirstOf(Slice(e.data() + from, e.size() - from), kOperatorSet);
  return i == kNotFound ? kNotFound : static_cast<uint16_t>(from + i);
}

// The ')' matching the '(' at `open`, nesting counted and quotes skipped.
uint16_t MatchingClose(Slice e, uint16_t open) {
  Slice from(e.data() + open, e.size() - open);
  Slice inner = Bracketed(from, '(');
  // The inner slice must lie inside `e`, so that the index computed from its pointer is a real
  // position in `e`.
  if (inner.ok() && inner.data() > e.data() && inner.data() <= e.data() + e.size()) {
    size_t close = static_cast<size_t>(inner.data() - e.data()) + inner.size();
    if (close < e.size() && e[close] == ')') return static_cast<uint16_t>(close);
  }
  // Covers an empty pair such as "F()" when Bracketed yields no usable inner slice.
  if (open + 1 < e.size() && e[open + 1] == ')') return static_cast<uint16_t>(open + 1);
  return kNotFound;
}

// Scans the whole operand for marker bytes, and the first rule that applies wins: a quote, then
// '$', then '#', then '{', then the first byte. For example, "A$#" is a text variable and "'x$'"
// is a text.
uint16_t ClassifyOperand(Slice operand) {
  bool quote = false, dollar = false, hash = false, brace = false;
  for (uint16_t i = 0; i < operand.size(); ++i) {
    switch (operand[i]) {
      case '\'':
      case '"':
        quote = true;
        break;
      case '$':
        dollar = true;
        break;
      case '#':
        hash = true;
        break;
      case '{':
        brace = true;
        break;
      default:
        break;
    }
  }
  if (quote) return kOperandText;
  if (dollar) return kOperandTextVariable;
  if (hash) return kOperandNumberVariable;
  if (brace) {
    // A field of type A, B, C, D or F is a text field; type 0 or any other type gives a number
    // field.
    char type = RecordFields().FieldType(operand);
    return (type != 0 && std::string_view("ABCDF").find(type) != std::string_view::npos)
               ? kOperandTextField
               : kOperandField;
  }
  // An empty operand, or one whose first byte is below 'A' (a digit, '.' and the like), is a
  // number, so "1X" is a number and "X1" is a variable.
  if (operand.empty() || operand[0] < 'A') return kOperandNumber;
  return kOperandVariable;
}

// The two input macros: the call's name and its template ("%s" is the
// call's first argument). `_ACCEPT#(` is expanded before `_ACCEPT$(`.
constexpr std::string_view kMacroTemplates =
    "FN$TRIM(FN$PARM(_$(.envvar;.dialog);%s);'FIT'),"
    "FN#VALN(FN$TRIM(FN$PARM(_$(.envvar;.dialog);%s);'FIT')),"
    "puretest(%s)+puretest(%s)";
// One input macro: its call text up to and including '(', and the ','-separated item of
// kMacroTemplates that replaces each call.
struct Macro {
  const char* call;
  int template_item;
};
constexpr Macro kMacros[] = {{"_ACCEPT#(", 2}, {"_ACCEPT$(", 1}};

// Expands every call of `macro` in `text`; false when the text grew too long.
bool ExpandMacro(std::string& text, const Macro& macro) {
  Slice call(macro.call);
  Slice templ = Item(Slice(kMacroTemplates.data(), kMacroTemplates.size()), ',',
                     macro.template_item);
  size_t from = 0;
  while (from < text.size()) {
    Slice rest = Slice::Of(std::string_view(text).substr(from));
    uint16_t at = FindText(rest, call);
    if (at == kNotFound) break;
    size_t start = from + at;
    // The call text ends with '(', so this is the position of the call's opening parenthesis.
    size_t open = start + call.size() - 1;
    Slice whole = Slice::Of(text);
    uint16_t close = MatchingClose(whole, static_cast<uint16_t>(open));
    // A call without a matching ')' stops the expansion, leaving it and every later call as
    // written.
    if (close == kNotFound) break;
    Slice inner(text.data() + open + 1, static_cast<uint16_t>(close - open - 1));
    // Only the first argument is substituted; e.g. "_ACCEPT$(NAME,X)" becomes the template with
    // NAME in place of each "%s", and X is dropped.
    std::string argument(SkipArgument(inner, 1).view());
    std::string expanded;
    std::string_view t = templ.view();
    for (size_t p = 0; p < t.size(); ++p) {
      if (t[p] == '%' && p + 1 < t.size() && t[p + 1] == 's') {
        expanded += argument;
        ++p;
      } else {
        expanded += t[p];
      }
    }
    text.replace(start, close + 1 - start, expanded);
    // Checked after each replacement; on failure `text` keeps the partial expansion and Prepare
    // returns an error instead.
    if (text.size() > kMaxTextLength) return false;
    // A macro call inside the argument is found again from the start of
    // the expansion.
    from = start;
  }
  return true;
}

// Only the space byte counts as a blank; a tab is an ordinary operand byte.
bool IsBlank(unsigned char c) { return c == ' '; }

// The error detail keeps about 1024 bytes of text, and it shares the string
// tables' one store with the variables: a long text is named by its start.
constexpr uint16_t kDetailPiece = 1024;
Slice DetailPiece(Slice text) {
  return text.size() > kDetailPiece ? Slice(text.data(), kDetailPiece) : text;
}

}  // namespace

// A code outside 1..kOperatorCount, kOpNone included, gets 0, the same priority as assignment.
int OperatorPriority(int op) { return (op >= 1 && op <= kOperatorCount) ? kPriorities[op - 1] : 0; }

Slice OperatorText(int op) {
  return (op >= 1 && op <= kOperatorCount) ? Slice(kOperatorTexts[op - 1]) : Slice();
}

// Only the totals of '(' and ')' are compared here, so ")(" passes and its order is left to
// NextToken. An unequal count is reported before a misplaced blank, and only the first misplaced
// blank is recorded.
Status CheckSyntax(Slice text) {
  if (!text.ok()) return text.status();
  const Slice set("() ", 3);
  int opens = 0, closes = 0;
  uint16_t bad_blank = kNotFound;
  uint16_t n = text.size();
  uint16_t pos = 0;
  while (pos < n) {
    uint16_t i = FindFirstOf(Slice(text.data() + pos, n - pos), set);
    if (i == kNotFound) break;
    uint16_t at = static_cast<uint16_t>(pos + i);
    unsigned char c = text[at];
    if (c == '(') {
      ++opens;
    } else if (c == ')') {
      ++closes;
    } else if (bad_blank == kNotFound) {
      // A blank may stand only beside an operator character (or at either
      // end); between two operands it joins nothing.
      int before = at;
      while (before > 0 && IsBlank(text[before - 1])) --before;
      uint16_t after = at;
      while (after < n && IsBlank(text[after])) ++after;
      // "A B" fails at its blank because neither neighbour is an operator character, giving the
      // detail " B"; "A + B" passes. A run of blanks is judged by the bytes on either side of the
      // whole run.
      bool ok = before == 0 || after == n || OperatorCharacter(text[before - 1]) >= 0 ||
                OperatorCharacter(text[after]) >= 0;
      if (!ok) bad_blank = at;
    }
    pos = static_cast<uint16_t>(at + 1);
  }
  if (opens != closes) return SetDetail(Status::kLoopFailure, DetailPiece(text));
  if (bad_blank != kNotFound) {
    return SetDetail(Status::kSyntaxError,
                     DetailPiece(Slice(text.data() + bad_blank, n - bad_blank)));
  }
  return Status::kOk;
}

// Gives the error slice of CheckSyntax's status when the check fails. Otherwise every blank found
// by FindChar is dropped, and each entry of kMacros is then expanded in turn over the result.
Slice Prepare(Slice text) {
  if (!text.ok()) return text;
  Status st = CheckSyntax(text);
  if (st != Status::kOk) return Slice::Error(st);
  std::string out;
  out.reserve(text.size());
  uint16_t n = text.size();
  uint16_t pos = 0;
  while (pos < n) {
    uint16_t i = FindChar(Slice(text.data() + pos, n - pos), ' ');
    if (i == kNotFound) {
      out.append(text.data() + pos, n - pos);
      break;
    }
    out.append(text.data() + pos, i);
    pos = static_cast<uint16_t>(pos + i + 1);
  }
  for (const Macro& macro : kMacros) {
    if (!ExpandMacro(out, macro)) {
      return Slice::Error(SetDetail(Status::kStringTooLong, DetailPiece(text)));
    }
  }
  // The prepared text is returned through the mark's Keep, so it lives on the string area rather
  // than in the local string.
  AreaMark mark;
  return mark.Keep(Slice::Of(out));
}

// From "A+F(2);B" with end 0, successive calls give operand "A" with '+' (end 2), then "F(2)" as a
// function or user call followed by the statement separator (end 7), then "B" with end 8, the
// text's size.
Status NextToken(Token& t) {
  Slice e = t.expression;
  uint16_t n = e.size();
  // An end past the text is clamped, so calls after the last token keep returning an empty operand
  // at the end.
  uint16_t pos = t.end < n ? t.end : n;
  t.kind = kOperandNumber;
  t.position = pos;
  t.length = 0;
  t.op = kOpNone;
  t.priority = 0;
  t.separator = kNotFound;
  t.status = Status::kOk;
  t.open = t.close = kNotFound;
  t.op_position = kNotFound;
  t.op_length = 0;
  if (pos >= n) {
    t.end = n;
    return t.status;
  }
  uint16_t at = FindOperatorCharacter(e, pos);
  // An operand running up to '(' is a group when it has no name, a function when FunctionCode
  // knows the name, and a user call otherwise.
  if (at != kNotFound && e[at] == '(') {
    Slice name(e.data() + pos, static_cast<uint16_t>(at - pos));
    t.open = at;
    t.kind = name.empty() ? kOperandGroup
                          : (FunctionCode(name) != 0 ? kOperandFunction : kOperandUserCall);
    uint16_t close = MatchingClose(e, at);
    if (close == kNotFound) {
      // Without a matching ')', the rest of the text becomes the operand and the token ends the
      // text.
      t.length = static_cast<uint16_t>(n - pos);
      t.end = n;
      t.status = Status::kLoopFailure;
      return t.status;
    }
    t.close = close;
    at = FindOperatorCharacter(e, static_cast<uint16_t>(close + 1));
    uint16_t stop = at == kNotFound ? n : at;
    // E.g. "F(1)X+2" gives the operand "F(1)X" with kSyntaxError, and the '+' after it is still
    // read.
    t.length = static_cast<uint16_t>(stop - pos);
    // Nothing may stand between the closing parenthesis and what follows.
    if (stop != close + 1) t.status = Status::kSyntaxError;
  } else {
    uint16_t stop = at == kNotFound ? n : at;
    t.length = static_cast<uint16_t>(stop - pos);
    t.kind = ClassifyOperand(Slice(e.data() + pos, t.length));
  }
  if (at == kNotFound) {
    t.end = n;
    return t.status;
  }
  unsigned char c = e[at];
  t.op_position = at;
  t.end = static_cast<uint16_t>(at + 1);
  // A separator ends the operand but is not an operator, so op stays kOpNone and op_position is
  // cleared.
  if (c == ';' || c == ',') {
    t.separator = c == ';' ? kStatementSeparator : kArgumentSeparator;
    t.op_position = kNotFound;
    return t.status;
  }
  if (c == ')') {
    // A closing parenthesis with no opening one before it.
    t.op_length = 1;
    // An error already set for the operand is kept.
    if (t.status == Status::kOk) t.status = Status::kLoopFailure;
    return t.status;
  }
  int length = 1;
  // In "A>=B" the operator is ">=" (code 12); in "A+-B" it is '+' alone, and "-B" becomes the next
  // operand.
  if (at + 1 < n && OperatorCharacter(e[at + 1]) >= kSecondCharacterFrom) length = 2;
  t.op_length = static_cast<uint8_t>(length);
  // A pair not in kOperatorTexts, such as "+=", still consumes both bytes but gets kOpNone and
  // priority 0.
  t.op = LookUpOperator(e.data() + at, length);
  t.priority = static_cast<uint8_t>(OperatorPriority(t.op));
  t.end = static_cast<uint16_t>(at + length);
  return t.status;
}

// Returns argument n, counted from 1, where ',' or ';' split arguments only at the top level
// because NextToken takes a whole call or group as one operand; n = 2 of "A,F(1,2),B" gives
// "F(1,2)". A stray ')' ends the list, and an n past the last argument gives an empty slice.
Slice SkipArgument(Slice text, int n) {
  if (!text.ok()) return text;
  if (n < 1) return Slice();
  Token t;
  t.expression = text;
  t.end = 0;
  uint16_t start = 0;
  int k = 1;
  while (true) {
    uint16_t before = t.end;
    (void)NextToken(t);
    bool stray_close = t.op_length == 1 && t.op_position != kNotFound && text[t.op_position] == ')';
    if (t.separator != kNotFound || stray_close) {
      // t.end is one past the separator, so the argument stops just before it.
      uint16_t stop = stray_close ? t.op_position : static_cast<uint16_t>(t.end - 1);
      if (k == n) return Slice(text.data() + start, static_cast<uint16_t>(stop - start));
      if (stray_close) return Slice();
      ++k;
      start = t.end;
      continue;
    }
    // At the end of the text, or when NextToken made no progress, the current argument runs to the
    // end of the text.
    if (t.end >= text.size() || t.end <= before) {
      if (k == n) return Slice(text.data() + start, static_cast<uint16_t>(text.size() - start));
      return Slice();
    }
  }
}

// Lists each operand's start and length in order; e.g. "A+BC" gives (0,1) and (2,2). An empty or
// error text gives no spans.
std::vector<OperandSpan> TokenCount(Slice text) {
  std::vector<OperandSpan> spans;
  if (!text.ok()) return spans;
  Token t;
  t.expression = text;
  t.end = 0;
  while (t.end < text.size()) {
    uint16_t before = t.end;
    (void)NextToken(t);
    spans.push_back({t.position, t.length});
    if (t.end <= before) break;
  }
  return spans;
}

// Returns 1 when the first operand is a text, text variable, text field or a call whose name
// NamesText accepts, with nothing, '=' or '+' after it; e.g. "'a'+1" gives 1, while "'a'*2",
// "X='a'" or a text failing Prepare give 0.
int IsText(Slice text) {
  AreaMark mark;
  Slice prepared = Prepare(text);
  if (!prepared.ok()) return 0;
  Token t;
  t.expression = prepared;
  t.end = 0;
  // Deeper than the evaluator goes, a text is no text result: it fails.
  for (int depth = 0; depth <= kMaxExpressionDepth; ++depth) {
    (void)NextToken(t);
    if (t.op != kOpNone && t.op != kOpAssign && t.op != kOpAdd) return 0;
    if (t.op_length != 0 && t.op == kOpNone) return 0;
    switch (t.kind) {
      case kOperandText:
      case kOperandTextVariable:
      case kOperandTextField:
        return 1;
      case kOperandFunction:
      case kOperandUserCall:
        if (t.open <= t.position) return 0;
        return NamesText(Slice(prepared.data() + t.position,
                               static_cast<uint16_t>(t.open - t.position)))
                   ? 1
                   : 0;
      case kOperandGroup:
        if (t.close == kNotFound) return 0;
        // The group's first operand decides: go inside.
        t.expression = Slice(prepared.data(), t.close);
        t.end = static_cast<uint16_t>(t.open + 1);
        continue;
      default:
        return 0;
    }
  }
  return 0;
}

}  // namespace tessaly
