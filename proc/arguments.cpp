// Argument lists of procedure lines, and the bookkeeping a run from the
// start keeps of the data files its commands opened.

#include <vector>

#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/definitions.h"
#include "data/engine/datafile.h"
#include "proc/procedures_internal.h"

namespace tessaly::proc {
namespace {

// Files opened by commands during a run, in opening order; used as a stack that
// CloseFilesOpenedSince pops back to a saved size.
std::vector<int> g_opened_files;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Splits at `sep` outside quotes and parentheses, trimming each item. The loop runs once past the
// end (i == n) to emit the last item. "A, f(1,2), 'x,y'" gives "A", "f(1,2)" and "'x,y'"; a null
// or all-blank text gives no items, while "a,,b" keeps an empty middle item.
std::vector<Slice> SplitArguments(Slice text, char sep) {
  std::vector<Slice> items;
  if (!text.ok() || Trim(text).empty()) return items;
  const char* p = text.data();
  uint16_t n = text.size();
  uint16_t start = 0;
  int depth = 0;
  char quote = 0;
  for (uint16_t i = 0; i <= n; ++i) {
    if (i < n) {
      char c = p[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '\'' || c == '"') {
        quote = c;
        continue;
      }
      if (c == '(') ++depth;
      // An unmatched ')' is ignored instead of taking the depth below zero.
      if (c == ')' && depth > 0) --depth;
      if (c != sep || depth > 0) continue;
    }
    items.push_back(Trim(Slice(p + start, static_cast<uint16_t>(i - start))));
    start = static_cast<uint16_t>(i + 1);
  }
  return items;
}

// Splits the trimmed text at its first blank outside quotes: "READ 'a b' c" gives head "READ" and
// rest "'a b' c". With no such blank, head is the whole trimmed text and rest an empty Slice.
void SplitAtBlank(Slice text, Slice* head, Slice* rest) {
  *head = Trim(text);
  *rest = Slice();
  if (!head->ok()) return;
  char quote = 0;
  for (uint16_t i = 0; i < head->size(); ++i) {
    char c = head->data()[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (IsBlank(c)) {
      *rest = Trim(Substring(*head, i + 1));
      *head = Slice(head->data(), i);
      return;
    }
  }
}

Slice ExpandArgument(Slice text) {
  // Text without '[' is returned as it is, without bracket expansion.
  if (!text.ok() || FindChar(text, '[', true) == kNotFound) return text;
  return BracketExpand(text, kArgumentBracketFlags);
}

Status RunFailure(Status status) { return RecordError(1, ErrorArea::kExecRunTime, status); }

void NoteFileOpenedByCommand(int file) { g_opened_files.push_back(file); }

size_t FilesOpenedByCommands() { return g_opened_files.size(); }

// Pops back to `mark` in reverse opening order, closing only files still open; entries go even
// when a close fails, since its result is ignored.
void CloseFilesOpenedSince(size_t mark) {
  while (g_opened_files.size() > mark) {
    int file = g_opened_files.back();
    g_opened_files.pop_back();
    if (DataFileIsOpen(file)) (void)DataFileClose(file);
  }
}

void ForgetFilesOpenedByCommands() { g_opened_files.clear(); }

// First character a letter or '_', then letters, digits, '_', '$', '#' or any byte from 0x80:
// "A1$" qualifies, "1A" and the empty text do not.
bool IsPlainVariableName(Slice name) {
  if (!name.ok() || name.empty()) return false;
  unsigned char first = name[0];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_')) {
    return false;
  }
  for (uint16_t i = 0; i < name.size(); ++i) {
    unsigned char c = name[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '$' || c == '#' || c >= 0x80;
    if (!ok) return false;
  }
  return true;
}

}  // namespace tessaly::proc
