// The procedure compiler: source lines classified in a first pass, jump
// targets and blocks resolved in a second.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "proc/procedures.h"
#include "proc/procedures_internal.h"

namespace tessaly {
namespace {

// Counts the items of a comma list as the number of commas plus one, so "A,B,C" gives 3 and an
// empty list still gives 1; the assert below makes the keyword text and kProcedureKeywordCount
// agree at compile time.
constexpr int CountKeywords(std::string_view list) {
  int n = 1;
  for (char c : list) n += c == ',';
  return n;
}
static_assert(CountKeywords(kProcedureKeywords) == kProcedureKeywordCount);

// Item n (from 1) of the comma list, by plain loops so that it also
// evaluates at compile time under the sanitizers.
constexpr std::string_view KeywordAt(std::string_view list, int n) {
  // For n = 1 the skip loop never runs and start stays 0. For n = 3 in "A,B,C", the first round
  // stops at the comma at 1 and moves to 2, the second stops at 3 and moves to 4, and the end scan
  // then yields "C".
  size_t start = 0;
  for (int i = 1; i < n; ++i) {
    while (start < list.size() && list[start] != ',') ++start;
    ++start;
  }
  size_t end = start;
  while (end < list.size() && list[end] != ',') ++end;
  return list.substr(start, end - start);
}
// These asserts pin the enum numbers to positions in the list, so inserting or moving a keyword in
// kProcedureKeywords stops the build here.
static_assert(KeywordAt(kProcedureKeywords, kPkEnd) == "END");
static_assert(KeywordAt(kProcedureKeywords, kPkDefFn) == "DEF_FN");
static_assert(KeywordAt(kProcedureKeywords, kPkFirstCommand) == "ACCEPT");
static_assert(KeywordAt(kProcedureKeywords, kPkLastCommand) == "SYSTEM");

// Indexed directly by keyword number. Slot 0 stays empty, matching kPkStatement = 0, so names[n]
// is keyword n with no offset.
struct KeywordTable {
  std::string_view names[kProcedureKeywordCount + 1];
  constexpr KeywordTable() : names() {
    for (int n = 1; n <= kProcedureKeywordCount; ++n) names[n] = KeywordAt(kProcedureKeywords, n);
  }
};
// Built at compile time, so a lookup at run time only compares string views.
constexpr KeywordTable kKeywords;

// Both texts are filled by Fill. The line numbers put into them count compiled lines from 1, not
// source lines.
constexpr char kUnknownLabel[] = "\r\nLabel '%s' in line %s (+ remmarks) not found";
constexpr char kUnpairedBlock[] =
    "\r\nFinal of Conditional or loop without \r\nBegin (Loop, Endif...) in line %s (+ remmarks)";

// ELSE is both a closer and an opener. The second pass tests closers first, so an ELSE pops its IF
// and then pushes itself.
bool IsCloser(int keyword) {
  return keyword == kPkEndif || keyword == kPkLoop || keyword == kPkLoopWhile ||
         keyword == kPkLoopUntil || keyword == kPkElse;
}
bool IsOpener(int keyword) {
  return keyword == kPkElse || keyword == kPkIf || keyword == kPkIfTrue || keyword == kPkDoWhile ||
         keyword == kPkIfFalse || keyword == kPkDoUntil || keyword == kPkDo;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Replaces the first "%s" of `format` by each value in turn.
std::string Fill(const char* format, std::initializer_list<std::string_view> values) {
  std::string out = format;
  size_t pos = 0;
  for (std::string_view v : values) {
    // The search resumes after the inserted value, so a value that itself holds "%s" is not filled
    // again. Values beyond the placeholders are dropped, and placeholders beyond the values stay
    // as written.
    pos = out.find("%s", pos);
    if (pos == std::string::npos) break;
    out.replace(pos, 2, v);
    pos += v.size();
  }
  return out;
}

// The detail is the procedure name followed by the text, cut to kMaxTextLength bytes, and is
// recorded in the compiler error area.
Status CompileFailure(Status code, Slice name, const std::string& text) {
  std::string detail = name.str() + text;
  if (detail.size() > kMaxTextLength) detail.resize(kMaxTextLength);
  return FailWithDetail(ErrorArea::kExecCompiler, code, Slice::Of(detail));
}

// Here source_line counts every source line from 1, remarks and blank lines included.
Status LineFailure(Status code, Slice name, size_t source_line) {
  return CompileFailure(code, name, " line " + std::to_string(source_line));
}

// A source line a procedure may hold: not longer than the limit, and no
// control character but the tab (a binary file is never compiled).
Status CheckSourceLine(std::string_view line) {
  if (line.size() > static_cast<size_t>(kMaxSourceLine)) return Status::kStringTooLong;
  for (char c : line) {
    unsigned char u = static_cast<unsigned char>(c);
    // The test is on the unsigned byte, so bytes of 0x80 and above pass; only bytes below 0x20
    // other than the tab refuse the line.
    if (u < 0x20 && u != '\t') return Status::kBadInputData;
  }
  return Status::kOk;
}

struct Label {
  std::string name;
  // The index of the compiled line the label names. A label after the last compiled line names
  // lines.size(), so a jump to it leaves the run loop.
  uint16_t line;
};

}  // namespace

int ProcedureKeywordNumber(Slice word) {
  // Longer words are never looked up; this bound also keeps the 16-byte upper-case buffer below
  // from overflowing. For example "goto" misses the exact pass, becomes "GOTO", and returns 1.
  if (!word.ok() || word.empty() || word.size() > 16) return 0;
  std::string_view w = word.view();
  for (int n = 1; n <= kProcedureKeywordCount; ++n) {
    if (kKeywords.names[n] == w) return n;
  }
  char upper[16];
  for (size_t i = 0; i < w.size(); ++i) {
    char c = w[i];
    // Only ASCII a-z are raised; any other byte is compared unchanged.
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view u(upper, w.size());
  for (int n = 1; n <= kProcedureKeywordCount; ++n) {
    if (kKeywords.names[n] == u) return n;
  }
  return 0;
}

Slice ProcedureKeywordName(int number) {
  if (number < 1 || number > kProcedureKeywordCount) return Slice();
  std::string_view n = kKeywords.names[number];
  // The slice views the constant keyword list, so it stays valid for the life of the program.
  return Slice(n.data(), static_cast<uint16_t>(n.size()));
}

Status ProcedureCompile(const std::vector<Slice>& source, Slice name, CompiledProcedure* out) {
  assert(out != nullptr);
  // An invalid name becomes empty, so failure messages can still be built.
  if (!name.ok()) name = Slice();
  *out = CompiledProcedure();
  out->name = name.str();
  std::vector<Label> labels;

  // First pass: classify every line.
  for (size_t i = 0; i < source.size(); ++i) {
    // First-pass failures name the source line from 1, counting remarks and blanks.
    if (!source[i].ok()) return LineFailure(source[i].status(), name, i + 1);
    std::string_view raw = source[i].view();
    Status check = CheckSourceLine(raw);
    if (!check.ok()) return LineFailure(check, name, i + 1);
    std::string_view line = TrimView(raw);
    // The line is trimmed and not empty here, so the word has at least one byte and front() is
    // safe below.
    if (line.empty()) continue;
    size_t cut = 0;
    while (cut < line.size() && !IsBlank(line[cut])) ++cut;
    std::string_view word = line.substr(0, cut);
    std::string_view rest = TrimView(line.substr(cut));
    char first = word.front();
    if (first == ';' || first == '#' || first == '/') continue;
    // This is the index the next compiled line will get. Labels and entry points are tied to it
    // before that line exists.
    uint16_t next = static_cast<uint16_t>(out->lines.size());
    if (first == ':') {
      // The limit is checked before the push, so the 129th label fails. Duplicate labels are all
      // kept, but the lookup in the second pass finds only the first.
      if (labels.size() >= static_cast<size_t>(kMaxLabels)) {
        return LineFailure(Status::kOutOfMemory, name, i + 1);
      }
      // Only the word after ':' is kept; a lone ":" names the label with an empty name.
      labels.push_back({std::string(word.substr(1)), next});
      continue;
    }
    int keyword = ProcedureKeywordNumber(Slice::Of(word));
    if (keyword == kPkDefFn) {
      if (out->entry_names.size() >= static_cast<size_t>(kMaxEntries)) {
        return LineFailure(Status::kOutOfMemory, name, i + 1);
      }
      // The entry name is the trimmed rest of the line. Duplicate names are kept side by side.
      out->entry_names.emplace_back(rest);
      out->entry_lines.push_back(next);
      continue;
    }
    // Stopping one short of kMaxCompiledLines keeps every index, and every index + 1 that a closer
    // gives its opener, within 16 bits.
    if (out->lines.size() >= static_cast<size_t>(kMaxCompiledLines - 1)) {
      return LineFailure(Status::kOutOfMemory, name, i + 1);
    }
    ProcedureLine compiled;
    compiled.keyword = static_cast<uint16_t>(keyword);
    // A statement keeps the whole trimmed line because its first word is part of the expression; a
    // keyword line keeps only the rest.
    compiled.argument = std::string(keyword == kPkStatement ? line : rest);
    out->lines.push_back(std::move(compiled));
  }

  // Second pass: jump targets and blocks.
  std::vector<uint16_t> open;
  for (size_t i = 0; i < out->lines.size(); ++i) {
    ProcedureLine& line = out->lines[i];
    uint16_t index = static_cast<uint16_t>(i);
    std::string number = std::to_string(i + 1);
    // The label match is exact and case-sensitive. The continue keeps GOTO and GOSUB out of block
    // pairing.
    if (line.keyword == kPkGoto || line.keyword == kPkGosub) {
      auto found = std::find_if(labels.begin(), labels.end(),
                                [&](const Label& l) { return l.name == line.argument; });
      if (found == labels.end()) {
        return CompileFailure(Status::kSyntaxError, name,
                              Fill(kUnknownLabel, {line.argument, number}));
      }
      line.target = found->line;
      continue;
    }
    // Take IF at index 0, ELSE at 3 and ENDIF at 6. The ELSE gives the IF target 4 and pushes
    // itself; the ENDIF then gives the ELSE target 7 and takes target 3.
    if (IsCloser(line.keyword)) {
      if (open.empty()) {
        return CompileFailure(Status::kSyntaxError, name, Fill(kUnpairedBlock, {number}));
      }
      uint16_t opener = open.back();
      open.pop_back();
      // The opener jumps past its closer when its condition sends it out of the block.
      out->lines[opener].target = static_cast<uint16_t>(index + 1);
      // The closer points back at its opener, so LOOP returns to the DO line and its test.
      line.target = opener;
    }
    if (IsOpener(line.keyword)) {
      // The depth is checked before the push, so a 17th nested opener fails.
      if (open.size() >= static_cast<size_t>(kMaxBlockDepth)) {
        return CompileFailure(Status::kOutOfMemory, name, " line " + number);
      }
      open.push_back(index);
    }
  }
  // A block left open would have nowhere to jump when its condition fails.
  if (!open.empty()) {
    // Only the innermost block still open is named, by its compiled line counted from 1.
    return CompileFailure(Status::kSyntaxError, name,
                          Fill(kUnpairedBlock, {std::to_string(open.back() + 1)}));
  }
  return Status::kOk;
}

Status ProcedureCompileText(Slice source, Slice name, CompiledProcedure* out) {
  if (!source.ok()) return source.status();
  std::vector<Slice> lines;
  std::string_view text = source.view();
  // A Ctrl-Z that ends the file is not data.
  if (!text.empty() && text.back() == 26) text.remove_suffix(1);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    // The slices view the source text without copying it; the compiler copies what it keeps into
    // strings.
    lines.push_back(Slice(text.data() + start, static_cast<uint16_t>(end - start)));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') {
      ++end;
    }
    // When the text ends in a line end, the loop stops at start == size and adds no empty last
    // line.
    start = end + 1;
  }
  return ProcedureCompile(lines, name, out);
}

}  // namespace tessaly
