// Grids: list views that show many rows at once, one column per field, and
// let the user edit a row in place. The documents window builds its line
// grid on them; a grid of its own window shows a list of records.
//
// Levels. Grids nest up to three deep (a grid opened from a grid's event);
// the current level is process-wide, 0 when no grid is open. Each level
// holds the list view, the row list, the grid flags and the callback that
// receives the grid's events. Closing always closes the current level.
//
// Columns. The column list (by default the screen's LNASSIGN$ option) and
// the line part of the current screen give the columns: column i is the
// screen field i of the line part while i lies in the line part; further
// columns are the list's items from there on, each a screen field name, a
// data-file field (NAME{F}, or a field of the screen's main file) or an
// expression. A column's title is item i of the titles, else the file
// field's name, else empty. Its width is the distance from its field to the
// next one in characters (the last and the listed columns: the field's own
// width plus 1), at least its title with kGridTitleWidth.
//
// The row list is a line table (core/line_table.h) with one column per grid
// column, each as wide as its field stores, and room for the fetch count
// (default 100) of rows: the owner fills it with stored values (numbers
// with '.', dates YYYYMMDD) and the grid shows each cell through its
// field's type and display width. Its used rows are the loaded rows.
//
// Events (GridEvent) reach the callback only while bit 32 of `_SCRSTAT` is
// set; they come from the list view with the layer's key translation (the
// key index is in `_LASTKEY`). A missing callback answers 8. For 100, 101
// and 114 a true (nonzero) answer closes the grid's own window. PgUp on the
// first row and PgDn on the last loaded row send 110 and 111 and the view
// does not move; Up and Down move the selection by one row, then send 115.
// While bit 32 is clear the view behaves as a plain list (Enter confirms,
// Esc cancels).
//
// Editing in place: field controls of the line part's fields are placed
// over the cells of one row. In a grid of its own window Enter and Tab go to
// the next cell and past the last one store the row; Esc drops the editors
// unstored. A grid over a screen leaves that to the screen's window, which
// calls GridStoreRow and GridRemoveEditors.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/line_table.h"
#include "core/slice.h"
#include "core/status.h"
#include "ui/window_layer.h"

namespace tessaly {

inline constexpr int kGridMaxLevels = 3;
inline constexpr int kGridDefaultFetch = 100;

enum GridFlags : int {
  kGridOwnWindow = 1,    // a window of its own (kind 4, "Grid")
  kGridOverLines = 2,    // over the line part of the current screen
  kGridFetchVisible = 4, // over the line part; fetch as many rows as are visible
  kGridOkButton = 8,     // the own window gets an "Ok" button and two more rows
  kGridTitleWidth = 128, // a column is at least as wide as its title
};

enum GridEvent : int {
  kGridRightClick = 100,   // after 112
  kGridConfirm = 101,      // double click, or Enter on a row
  kGridF5 = 105,
  kGridF8 = 106,
  kGridF9 = 107,
  kGridF11 = 108,
  kGridPageUpAtTop = 110,
  kGridPageDownAtEnd = 111,
  kGridClick = 112,        // also first on a right click
  kGridFocus = 113,
  kGridEscape = 114,
  kGridUpDown = 115,
};

// The callback of a grid's events. The answer for 100, 101 and 114: nonzero
// closes the grid's own window.
using GridCallback = int (*)(void* context, WindowId window, int level, int event);

// What a column shows.
struct GridColumn {
  std::string title;
  std::string source;     // the item of the column list; empty for a line-part field
  int field = 0;          // the screen field (0 none)
  int file = 0;           // or the data-file field
  int file_field = 0;
  std::string expression; // or the expression
  char type = 'A';
  int display_width = 0;  // characters the value is shown in
  int storage_width = 0;  // characters of its cell in the row list
  int characters = 0;     // width of the column
};

struct GridRequest {
  Slice title;
  Slice titles;           // comma list of column titles
  Slice columns;          // column list; empty: the screen's LNASSIGN$
  int rows = 0;           // visible rows; 0: from the line part (or the fetch count)
  int fetch = 0;          // rows of the row list; 0: 100
  Slice mode;             // the row list's lines mode ("ALONE,DOCUMENT,NAVIGATION")
  int flags = 0;          // GridFlags
  GridCallback callback = nullptr;
  void* context = nullptr;
};

// Opens a grid one level up and answers its level (1-3). On failure 0 with
// `status`: 145 for a fourth level, 179 when no list view can be made, the
// column's status (its item named in the detail) for a column list naming a
// field that does not exist or an expression that fails. Nothing is kept
// from a failed open.
int GridOpen(const GridRequest& request, Status* status);
// Closes the grid of `level` (0: the current one), which must be the
// current one (else 163): the list view and the grid's own window go, the
// row list is released, the level goes one down.
Status GridClose(int level = 0);
int GridLevel();

// Runs the loop of a grid's own window until it closes; answers the result
// it closed with (0 confirmed, 122 cancelled). 163 for a grid without one.
Status GridRun(int level);

// The row list, the columns, the window and the list view of a level
// (0: the current one); null, empty, kNoWindow or -1 when it is not open.
LineTable* GridRows(int level = 0);
const std::vector<GridColumn>* GridColumns(int level = 0);
WindowId GridWindow(int level = 0);
int GridView(int level = 0);

// Writes the cells of the row list's current row (FillRows: rows first to
// last, 1-based) into the list view; rows beyond the loaded rows show empty.
Status GridFillRow(int level);
Status GridFillRows(int level, int first, int last);
// Shows every loaded row (the view gets exactly that many rows).
Status GridShowAll(int level);

// The selected row of the view, 1-based; 0 when none is.
int GridSelectedRow(int level = 0);
// Selects a row (1-based) and scrolls it into view; scrolls by lines.
Status GridScrollTo(int level, int row);
Status GridScrollLines(int level, int lines);

// Places field controls over the cells of `row` for the line-part columns
// from first_column to last_column (1-based; 0, 0 all) and shows the row's
// values in them. Nothing happens when the row already has editors. A row
// just beyond the loaded rows is added empty; the row becomes the current
// row of the row list and is scrolled into view.
Status GridEditRow(int level, int row, int first_column = 0, int last_column = 0);
// Writes what the editors of the edited row hold back into its cells (as
// the fields store it) and into the list view. The fields' dependants run
// as after typing; an error of 128 and more stops and answers it.
Status GridStoreRow(int level = 0);
// Destroys the editors of fields first to last (0, 0: those the current
// grid placed).
Status GridRemoveEditors(int first_field = 0, int last_field = 0);
// The row being edited in place; 0 when none is.
int GridEditedRow(int level = 0);

// Closes every grid (start-up, tests).
void GridResetAll();

}  // namespace tessaly
