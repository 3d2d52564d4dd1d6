// Print documents as template lines: reading a line, finding and loading a
// document with its directives.

#include <string>
#include <string_view>
#include <vector>

#include "core/environment_table.h"
#include "core/folders.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/definitions.h"
#include "data/io/streams.h"
#include "expr/evaluator.h"
#include "output/report.h"
#include "output/report_internal.h"

namespace tessaly::report {
namespace {

// Includes nest at most this deep (a file including itself ends here).
constexpr int kMaxIncludeDepth = 8;
// Five characters that make a dynamic-line file's text parse like a template line. The blanks in
// columns 0-1 give row 0, so each line becomes a conditional line whose condition is its text
// before the first tab. The "  1" in columns 2-4 gives column 1.
constexpr char kDynamicPrefix[] = "    1";

// Reads a fixed-width numeric field. A '-' sets the sign only while no nonzero digit has been read
// yet. Characters past the end of `raw` are simply not read. Examples: " 12" gives 12, "-3 " gives
// -3, and "  " gives 0.
int NumberOfColumns(std::string_view raw, size_t from, size_t count) {
  int n = 0;
  bool negative = false;
  for (size_t i = from; i < from + count && i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '-' && n == 0) {
      negative = true;
    } else if (c >= '0' && c <= '9') {
      n = n * 10 + (c - '0');
    }
    // Blanks read as 0; anything else is no digit.
  }
  return negative ? -n : n;
}

// The position of " /" followed by an option name, outside quotes and
// parentheses; npos when the line has no options.
size_t OptionsStart(std::string_view text) {
  // Inside quotes only the matching closing quote is looked at, so a " /" or a bracket in quoted
  // text never counts.
  char quote = 0;
  int depth = 0;
  for (size_t i = 0; i + 2 < text.size() + 1 && i + 1 < text.size(); ++i) {
    char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      // A stray ')' never drives the depth below zero, so text after it can still hold options.
      if (depth > 0) --depth;
    } else if (depth == 0 && c == ' ' && text[i + 1] == '/' && i + 2 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 2]);
      // The returned index is the blank itself; the caller skips it to keep the options starting
      // at '/'. In `A, "x /Y" /COND$=1` this is the blank before /COND$.
      if ((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') || next == '_') return i;
    }
  }
  return std::string_view::npos;
}

// A missing or unreadable option reads as an empty string. The value is copied into a std::string
// before the mark frees the string-area space the lookup used.
std::string Option(Slice options, const char* key) {
  AreaMark mark;
  Slice v = ValueOf(options, key, kValueUnquote);
  return v.ok() ? v.str() : std::string();
}

// CONTINUE% is "row:count", which the key-value reader would cut at ':'.
bool ContinueOption(std::string_view options, int* row, int* count) {
  const std::string_view key = "CONTINUE%";
  size_t at = 0;
  while ((at = options.find(key, at)) != std::string_view::npos) {
    // The key only counts at the start or after ':', ' ', '&' or '/', so a longer name ending in
    // CONTINUE% is skipped and the search goes on.
    bool starts = at == 0 || std::string_view(": &/").find(options[at - 1]) != std::string_view::npos;
    size_t p = at + key.size();
    if (starts && p < options.size() && (options[p] == '=' || options[p] == ':')) {
      ++p;
      while (p < options.size() && (options[p] == '\'' || options[p] == '"')) ++p;
      // Shares `p` with the caller and advances it past the digits. It returns false when no digit
      // follows, so a lone "-" is not a number.
      auto number = [&](int* out) {
        bool negative = p < options.size() && options[p] == '-';
        if (negative) ++p;
        size_t digits = p;
        int n = 0;
        while (p < options.size() && options[p] >= '0' && options[p] <= '9') {
          n = n * 10 + (options[p] - '0');
          ++p;
        }
        *out = negative ? -n : n;
        return p > digits;
      };
      // "/CONTINUE%=3:2" gives row 3 and count 2, and "/CONTINUE%=3" gives count 0. A key with no
      // digits ends the search with false rather than looking further.
      if (!number(row)) return false;
      *count = 0;
      if (p < options.size() && options[p] == ':') {
        ++p;
        (void)number(count);
      }
      return true;
    }
    at += key.size();
  }
  return false;
}

void ReadOptions(TemplateLine* l) {
  AreaMark mark;
  Slice o = Slice::Of(l->options);
  l->at_end = Option(o, "ATEND$");
  l->break_end = Option(o, "BRKEND$");
  l->break_page = Option(o, "BREAK$");
  l->condition_option = Option(o, "COND$");
  // `has_max_line` is set only for a non-blank value, so MAXLINE%=0 stays apart from no MAXLINE%
  // at all.
  std::string max_line = Option(o, "MAXLINE%");
  if (!Trim(Slice::Of(max_line)).empty()) {
    l->has_max_line = true;
    l->max_line = Integer(Trim(Slice::Of(max_line)));
  }
  l->line_step = Integer(Trim(Slice::Of(Option(o, "LINESTEP%"))));
  l->total_base = Integer(Trim(Slice::Of(Option(o, "TOTALBASE%"))));
  l->extra_step = Integer(Trim(Slice::Of(Option(o, "EXTRASTEP%"))));
  std::string width = Option(o, "WD");
  // Without WD the width the TemplateLine already holds is kept.
  if (!Trim(Slice::Of(width)).empty()) l->width = Integer(Trim(Slice::Of(width)));
  l->has_continue = ContinueOption(l->options, &l->continue_row, &l->continue_count);
}

std::string DirectivePrefix(std::string_view body) {
  // With no blank or tab, npos takes the whole body as the prefix.
  size_t end = body.find_first_of(" \t");
  return std::string(body.substr(0, end));
}

Status ReadFileLines(Slice path, std::vector<std::string>* lines) {
  AreaMark mark;
  Status opened;
  // Any failure to open is reported as file-not-found with the path; the status in `opened` is not
  // looked at.
  int slot = StreamOpen(path, kStreamReadOnly | kStreamSilent, &opened);
  if (slot == kNoStream) return mark.Release(SetDetail(Status::kFileNotFound, path));
  Status s;
  for (;;) {
    AreaMark line_mark;
    // Each line's mark frees its string-area space once the line has been copied into `lines`.
    Slice line = StreamReadNew(slot, -1, -1);
    if (!line.ok()) {
      // A failed read at the end of the stream is the normal end and leaves `s` ok. Lines read
      // before another failure stay in `lines`, and the stream is closed either way.
      if (!StreamAtEnd(slot)) s = SetDetail(line.status(), path);
      break;
    }
    lines->push_back(line.str());
  }
  StreamClose(slot);
  return mark.Release(s);
}

// The file an :INCLUDE or :DYNAMIC_LINE names.
std::string FindNamedFile(Slice name) {
  AreaMark mark;
  Slice expanded = ExpandNames(Trim(name));
  if (!expanded.ok() || expanded.empty()) return std::string();
  // The name is tried as given in the default folders first, then as a print document, which also
  // tries the definition file name when there is no extension.
  Slice found = FindFile(GetEnvironment(kEnvDefaultFolder), expanded);
  if (found.ok() && !found.empty()) return found.str();
  return FindPrintDocument(expanded);
}

// Appends the lines of `path` to `lines`, with each :INCLUDE replaced in place by the included
// file's lines. Lines of :DYNAMIC_LINE files go to `dynamic` instead. `depth` counts the include
// nesting, so a file that includes itself fails at depth 8. An error from an included file is
// passed through this file's failure() as well.
Status LoadFile(const std::string& path, int depth, std::vector<TemplateLine>* lines,
                std::vector<TemplateLine>* dynamic) {
  std::vector<std::string> text;
  Status s = ReadFileLines(Slice::Of(path), &text);
  if (!s.ok()) return s;
  for (size_t i = 0; i < text.size(); ++i) {
    AreaMark mark;
    Slice raw = Slice::Of(text[i]);
    const int number = static_cast<int>(i) + 1;
    auto failure = [&](Status code) {
      std::string where = path + "(" + std::to_string(number) + "): " + text[i];
      return mark.Release(SetDetail(code, Slice::Of(where), true));
    };
    std::string name, argument;
    if (IsDirective(raw, &name, &argument)) {
      const bool include = name == ":INCLUDE";
      if (!include && name != ":DYNAMIC_LINE") return failure(SetDetail(Status::kBadInputData, ""));
      // At the depth limit even a :DYNAMIC_LINE is refused.
      if (depth >= kMaxIncludeDepth) return failure(SetDetail(Status::kBadInputData, ""));
      // The argument is an expression, so the file name can be computed.
      Slice value = EvaluateToText(Slice::Of(argument));
      if (!value.ok()) return failure(value.status());
      std::string file = FindNamedFile(value);
      if (file.empty()) return failure(SetDetail(Status::kFileNotFound, value));
      if (include) {
        s = LoadFile(file, depth + 1, lines, dynamic);
        if (!s.ok()) return failure(s);
        continue;
      }
      std::vector<std::string> extra;
      s = ReadFileLines(Slice::Of(file), &extra);
      if (!s.ok()) return failure(s);
      for (size_t k = 0; k < extra.size(); ++k) {
        AreaMark line_mark;
        std::string prefixed = kDynamicPrefix + extra[k];
        Slice p = Slice::Of(prefixed);
        if (!p.ok()) return failure(p.status());
        TemplateLine t = ParseTemplateLine(p);
        t.file = file;
        // `file_line` counts lines within the dynamic file, starting at 1.
        t.file_line = static_cast<int>(k) + 1;
        dynamic->push_back(std::move(t));
      }
      continue;
    }
    TemplateLine t = ParseTemplateLine(raw);
    t.file = path;
    t.file_line = number;
    lines->push_back(std::move(t));
  }
  return Status::kOk;
}

}  // namespace

std::vector<std::string> SplitExpressions(std::string_view text) {
  // Only round brackets group: a print line's values hold no other kind
  // around a comma.
  return SplitOutside(text, ',', "(", ")");
}

bool IsDirective(Slice raw, std::string* name, std::string* argument) {
  std::string_view v = raw.view();
  // Columns 0-4 hold row and column, so a directive has its ':' in column 5. "     :INCLUDE 'x'"
  // gives the name ":INCLUDE" with its colon and the argument "'x'". Trailing blanks of the
  // argument are kept.
  if (v.size() <= 5 || v[5] != ':') return false;
  std::string_view body = v.substr(5);
  *name = DirectivePrefix(body);
  std::string_view rest = body.substr(name->size());
  size_t first = rest.find_first_not_of(" \t");
  *argument = first == std::string_view::npos ? std::string() : std::string(rest.substr(first));
  return true;
}

TemplateLine ParseTemplateLine(Slice raw_slice) {
  TemplateLine l;
  std::string_view raw = raw_slice.view();
  l.raw = std::string(raw);
  // Columns 0-1 hold the row, 2-4 the column, and the body starts at column 5.
  l.row = NumberOfColumns(raw, 0, 2);
  l.column = NumberOfColumns(raw, 2, 3);
  std::string_view body = raw.size() > 5 ? raw.substr(5) : std::string_view();
  // Only row 0 is conditional. Without a tab the whole body is the condition and the line prints
  // as a single blank.
  if (l.row == 0) {
    l.conditional = true;
    size_t tab = body.find('\t');
    l.condition = std::string(body.substr(0, tab));
    body = tab == std::string_view::npos ? std::string_view() : body.substr(tab + 1);
  }
  // The first of the three marker bytes found decides the kind and ends the masks. Everything
  // after it holds the expressions and then the options.
  size_t marker = body.find_first_of("\x17\x18\x19");
  if (marker == std::string_view::npos) {
    l.kind = LineKind::kLiteral;
    l.text = std::string(body);
    // A row-0 line with no text prints a blank.
    if (l.conditional && l.text.empty()) l.text = " ";
    return l;
  }
  char m = body[marker];
  l.kind = m == kMarkPositioned ? LineKind::kPositioned
           : m == kMarkRelative ? LineKind::kRelative
                                : LineKind::kDetail;
  size_t after = marker + 1;
  // A doubled marker, as in two of kMarkRelative in a row, marks the line repeated.
  if (after < body.size() && body[after] == m) {
    l.repeated = true;
    ++after;
  }
  std::string_view templ = body.substr(0, marker);
  std::string_view rest = body.substr(after);
  size_t options = OptionsStart(rest);
  if (options != std::string_view::npos) {
    // The +1 drops the blank, so the stored options begin with '/'.
    l.options = std::string(rest.substr(options + 1));
    rest = rest.substr(0, options);
  }
  size_t from = 0;
  for (;;) {
    size_t bar = templ.find('|', from);
    // A template without '|' gives one mask, and an empty template gives one empty mask.
    l.masks.emplace_back(templ.substr(from, bar == std::string_view::npos ? bar : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  l.expressions = SplitExpressions(rest);
  ReadOptions(&l);
  return l;
}

std::string FindPrintDocument(Slice name) {
  AreaMark mark;
  Slice expanded = ExpandNames(Trim(name));
  if (!expanded.ok() || expanded.empty()) return std::string();
  uint16_t dot = FindLast(expanded, ".", FindKind::kChar);
  uint16_t sep = FindLast(expanded, "\\/", FindKind::kAnyOf);
  // A dot counts as an extension only after the last '\' or '/', so "dir.v2/report" has none.
  bool has_extension = dot != kNotFound && (sep == kNotFound || dot > sep);
  Slice folders = GetEnvironment(kEnvDefaultFolder);
  Slice found = FindFile(folders, expanded);
  // A folder that happens to carry the name is passed over.
  if (found.ok() && !found.empty() && (FileAttributes(found) & kAttrFolder) == 0) return found.str();
  if (!has_extension) {
    // Only a name without an extension is retried as a print-document definition file.
    found = FindFile(folders, DefinitionFileName(expanded, kDefPrintDoc));
    if (found.ok() && !found.empty()) return found.str();
  }
  return std::string();
}

Status LoadTemplate(Slice document, std::vector<TemplateLine>* lines) {
  AreaMark mark;
  std::string path = FindPrintDocument(document);
  if (path.empty()) return mark.Release(SetDetail(Status::kFileNotFound, Trim(document)));
  std::vector<TemplateLine> dynamic;
  // Lines are appended to whatever `lines` already holds. After a failure it may keep the lines
  // loaded so far.
  Status s = LoadFile(path, 0, lines, &dynamic);
  if (!s.ok()) return mark.Release(s);
  // Dynamic lines come after every ordinary line, including the lines of all included files.
  for (TemplateLine& d : dynamic) lines->push_back(std::move(d));
  return mark.Release(Status::kOk);
}

}  // namespace tessaly::report
