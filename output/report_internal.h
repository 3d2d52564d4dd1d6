// The report engine's pieces shared by its files: the template lines of a
// print document as read, and their loading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/slice.h"
#include "core/status.h"

namespace tessaly::report {

inline constexpr char kMarkPositioned = 0x17;
inline constexpr char kMarkRelative = 0x18;
inline constexpr char kMarkDetail = 0x19;

enum class LineKind : uint8_t { kLiteral, kPositioned, kRelative, kDetail };

// One template line, read once when the document is loaded.
struct TemplateLine {
  std::string file;   // the document or included file it came from
  int file_line = 0;  // its line there, from 1
  std::string raw;    // as written

  int row = 0;
  int column = 0;
  bool conditional = false;  // row 0
  std::string condition;     // row 0: the part before the tab
  LineKind kind = LineKind::kLiteral;
  bool repeated = false;
  std::string text;                      // a literal line's text
  std::vector<std::string> masks;        // the template part split at '|'
  std::vector<std::string> expressions;  // the expression part split at ','
  std::string options;                   // after " /"

  // The options, read once.
  std::string at_end;      // ATEND$
  std::string break_end;   // BRKEND$ (empty: the default)
  std::string break_page;  // BREAK$
  std::string condition_option;  // COND$
  bool has_max_line = false;
  int max_line = 0;        // MAXLINE%
  int line_step = 0;       // LINESTEP% (0: the device step)
  int total_base = 0;      // TOTALBASE%
  bool has_continue = false;
  int continue_row = 0;    // CONTINUE% row:count
  int continue_count = 0;
  int extra_step = 0;      // EXTRASTEP%
  int width = -1;          // WD; -1 none
  bool own_group() const { return !at_end.empty() || !break_end.empty(); }
};

// Reads one line of a template (not a directive).
TemplateLine ParseTemplateLine(Slice raw);
// Whether a raw line is a directive; `name` and `argument` get its parts.
bool IsDirective(Slice raw, std::string* name, std::string* argument);

// The path of a print document: expanded, ".PDC" added when it has no
// extension, looked for as written and then in the default folders. Empty
// when none exists.
std::string FindPrintDocument(Slice name);

// Loads a print document with its directives expanded. 164 naming the file
// when it (or an included one) cannot be read, 163 for an unknown directive
// or includes nested too deep, an expression's status naming the line.
Status LoadTemplate(Slice document, std::vector<TemplateLine>* lines);

// Splits an expression list at the commas outside quotes and parentheses.
std::vector<std::string> SplitExpressions(std::string_view text);

}  // namespace tessaly::report
