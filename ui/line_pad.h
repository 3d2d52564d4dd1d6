// The line pad: lines edited in a window of their own, without a header (a
// schedule of payments, a list of amounts). The lines are those of a
// document's line grid: a field list gives the columns (its labels the
// titles, its declared widths the widths), the grid edits one row at a time
// in place and the owner stores the lines when the user confirms.
//
// The keys a user can count on: Enter or a double click on a row edits it
// (Enter and Tab go through its cells, past the last the row is kept), F9
// inserts an empty line before the selected one (at the end when none is
// selected), F8 deletes the selected line, Down on the last line and PgDn
// there add a line at the end, the right click offers the choices of
// message 0026 ("View,Insert,Delete,Seek"), Ctrl+End or the Ok button
// confirm, Esc cancels.
#pragma once

#include <functional>

#include "core/line_table.h"
#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

struct LinePadRequest {
  Slice title;
  Slice field_list;      // inline field list (ui/screen.h)
  int empty_rows = 0;    // empty lines made at the start
  int max_lines = 0;     // 0: 100
  // Fills the lines before the window shows (null: only the empty rows).
  std::function<Status(LineTable& lines)> fill;
  // Asked after the user confirmed, before the owner's save: false takes
  // the user back to the lines as they were (null: always true).
  std::function<bool(const LineTable& lines)> accept;
  // The owner's save routine: its status is the pad's.
  std::function<Status(const LineTable& lines)> save;
};

// Runs a line pad until the user confirms (the owner's save answers) or
// cancels (122, nothing saved). A field list that cannot be compiled is its
// status before any window opens.
Status RunLinePad(const LinePadRequest& request);

}  // namespace tessaly
