// The line pad (see ui/line_pad.h): a grid of its own window over a screen
// compiled from a field list, whose events edit, insert and delete lines.

#include "ui/line_pad.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/string_area.h"
#include "core/text.h"
#include "ui/grid.h"
#include "ui/screen.h"
#include "ui/window_layer.h"

namespace tessaly {
namespace {

// Runs a modal editor over a list of lines. A screen opened from the field list supplies the line
// fields, a grid of its own window shows them, and PadEvent turns the grid's events into viewing,
// inserting and deleting rows. RunLinePad loops: it opens the grid, fills it from the caller in
// the first round and from the rows kept from the last round after that, runs the window, drops
// blank rows and asks accept. A refused list is copied out and the grid reopens. On each exit the
// loop takes, the screen instances and _SCRSTAT are restored.
constexpr int kGridChoices = 26;  // "View,Insert,Delete,Seek"
enum PadChoice : int { kChoiceView = 1, kChoiceInsert, kChoiceDelete, kChoiceSeek };
constexpr int kVisibleRows = 12;

// The context handed to the grid callback; it lives on RunLinePad's stack for one round of the
// loop.
struct Pad {
  int level = 0;
  int last_selected = 0;  // the row selected before the last event
};

// Ends the editing of a row: what its editors hold is kept.
Status StoreEdited(int level) {
  // Does nothing when no row has editors. A store error of 128 and more keeps the editors in
  // place.
  if (GridEditedRow(level) == 0) return Status::kOk;
  Status s = GridStoreRow(level);
  if (s.code() >= 128) return s;
  return GridRemoveEditors();
}

Status EditRow(int level, int row) {
  LineTable* lines = GridRows(level);
  Status s = StoreEdited(level);
  if (s.code() >= 128) return s;
  // The row is clamped to one past the loaded rows but not past capacity: with 5 of 100 rows
  // loaded, row 9 edits row 6; with 100 of 100, row 101 edits row 100.
  const int last = std::min(lines->used_rows() + 1, lines->row_capacity());
  if (last < 1) return Status::kOk;
  return GridEditRow(level, std::clamp(row, 1, last));
}

Status InsertRow(int level, int row) {
  LineTable* lines = GridRows(level);
  Status s = StoreEdited(level);
  if (s.code() >= 128) return s;
  // With no row selected, or a row past the loaded ones, the insert goes at the end, through an
  // edit of the row just past them.
  if (row < 1 || row > lines->used_rows()) return EditRow(level, lines->used_rows() + 1);
  // A full list ignores the insert without an error.
  if (lines->used_rows() >= lines->row_capacity()) return Status::kOk;  // no room for one more
  lines->SetCurrentRow(row);
  // The blank row goes in at the current row, and the whole view is rebuilt because every later
  // row has shifted.
  s = lines->InsertWithExpression(Slice());
  if (s.code() >= 128) return s;
  (void)GridShowAll(level);
  return GridEditRow(level, row);
}

Status DeleteRow(int level, int row) {
  LineTable* lines = GridRows(level);
  // The row goes: what its editors hold goes with it.
  (void)GridRemoveEditors();
  if (row < 1 || row > lines->used_rows()) return Status::kOk;
  lines->SetCurrentRow(row);
  Status s = lines->DeleteWithExpression(Slice());
  if (s.code() >= 128) return s;
  (void)GridShowAll(level);
  // The selection stays at the same position, or moves to the new last row when the last row was
  // deleted.
  if (lines->used_rows() > 0) (void)GridScrollTo(level, std::min(row, lines->used_rows()));
  return Status::kOk;
}

int PadEvent(void* context, WindowId window, int level, int event) {
  auto* pad = static_cast<Pad*>(context);
  LineTable* lines = GridRows(level);
  if (lines == nullptr) return 0;
  // The selection is read before the event acts; 0 means no row is selected.
  const int row = GridSelectedRow(level);
  Status s = Status::kOk;
  switch (event) {
    case kGridConfirm:
      // Confirming with no row selected edits the row after the last one.
      s = EditRow(level, row > 0 ? row : lines->used_rows() + 1);
      break;
    case kGridF9:
      s = InsertRow(level, row);
      break;
    case kGridF8:
      s = DeleteRow(level, row);
      break;
    case kGridPageDownAtEnd:
      s = EditRow(level, lines->used_rows() + 1);
      break;
    case kGridUpDown:
      // Down on the last line (not onto it) adds one.
      if (Word(kLastKey) == kKeyDown && row == lines->used_rows() && pad->last_selected == row) {
        s = EditRow(level, row + 1);
      }
      break;
    case kGridRightClick: {
      AreaMark mark;
      std::vector<std::string> items;
      Slice choices = Message(kGridChoices);
      // The menu items are the comma-separated, trimmed items of message kGridChoices.
      for (int i = 1; i <= CountItems(choices, ','); ++i) items.push_back(Trim(Item(choices, ',', i)).str());
      const int choice = Windows().PopupMenu(window, 0, items);
      if (choice == kChoiceView && row > 0) s = EditRow(level, row);
      if (choice == kChoiceInsert) s = InsertRow(level, row);
      if (choice == kChoiceDelete) s = DeleteRow(level, row);
      // Seek: a pad has no documents to look for.
      break;
    }
    case kGridEscape:
      // A nonzero answer to 114 closes the grid's own window. Every other event answers 0, so the
      // window stays open.
      return 1;  // the window closes, cancelled
    default:
      break;
  }
  // Errors are shown here and never close the window.
  if (s.code() >= 128) (void)ShowError(s);
  if (GridRows(level) != nullptr) pad->last_selected = GridSelectedRow(level);
  return 0;
}

// Whether every cell of a row is blank (a number 0 counts as blank).
bool BlankRow(const LineTable& lines, int row) {
  for (int c = 1; c <= lines.columns(); ++c) {
    AreaMark mark;
    Slice cell = Trim(lines.Cell(row, c));
    // A cell counts as blank when it is empty after trimming or is numeric text equal to zero,
    // such as 0.00.
    if (!cell.empty() && !(IsNumberText(cell) && ParseNumber(cell) == 0)) return false;
  }
  return true;
}

// The titles of the columns: the fields' labels, without quotes or a
// closing colon.
std::string LabelTitles(const ScreenDefinition& def) {
  std::string titles;
  for (int n = 1; n <= def.field_count(); ++n) {
    std::string label = def.field(n)->label;
    AreaMark mark;
    label = Unquote(Trim(Slice::Of(label))).str();
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.pop_back();
    // Commas would split the titles list, so they become spaces.
    std::replace(label.begin(), label.end(), ',', ' ');
    if (n > 1) titles += ",";
    titles += label;
  }
  return titles;
}

using Rows = std::vector<std::vector<std::string>>;

Rows CopyRows(const LineTable& lines) {
  Rows out;
  for (int row = 1; row <= lines.used_rows(); ++row) {
    std::vector<std::string> cells;
    for (int c = 1; c <= lines.columns(); ++c) cells.push_back(lines.Cell(row, c).str());
    out.push_back(std::move(cells));
  }
  return out;
}

Status PutRows(LineTable& lines, const Rows& rows) {
  for (const auto& cells : rows) {
    const int row = lines.AppendRow();
    if (row == 0) break;
    for (size_t c = 0; c < cells.size(); ++c) {
      Status s = lines.SetCell(row, static_cast<int>(c) + 1, Slice::Of(cells[c]));
      if (!s.ok()) return s;
    }
  }
  return Status::kOk;
}

}  // namespace

Status RunLinePad(const LinePadRequest& r) {
  AreaMark mark;
  // Screen instances above `base` are the ones opened here, and finish closes them from the top
  // down.
  const int base = ScreenInstanceCount();
  Status s = ScreenOpenFieldList(r.field_list, kListGridRow);
  if (!s.ok()) return mark.Release(s);
  const ScreenDefinition* def = ScreenCurrentDefinition();
  const std::string titles = LabelTitles(*def);
  const int most = r.max_lines > 0 ? r.max_lines : kGridDefaultFetch;
  const uint16_t scrstat = Word(kScrStat);
  auto finish = [&](Status why) {
    while (ScreenInstanceCount() > base) (void)ScreenCloseInstance(ScreenInstanceCount() - 1);
    SetWord(kScrStat, scrstat);
    return mark.Release(why);
  };

  Rows kept;
  bool first = true;
  for (;;) {
    Pad pad;
    GridRequest g;
    g.title = r.title;
    g.titles = Slice::Of(titles);
    g.fetch = most;
    g.rows = std::min(most, kVisibleRows);
    g.flags = kGridOwnWindow | kGridOkButton | kGridTitleWidth;
    g.callback = &PadEvent;
    g.context = &pad;
    pad.level = GridOpen(g, &s);
    if (pad.level == 0) return finish(s);
    LineTable& lines = *GridRows(pad.level);
    if (first) {
      if (r.fill) s = r.fill(lines);
      // Only the first round adds blank rows, up to empty_rows but never past `most`.
      while (s.ok() && lines.used_rows() < std::min(r.empty_rows, most)) {
        if (lines.AppendRow() == 0) break;
      }
    } else {
      s = PutRows(lines, kept);
    }
    // A fill that answers kUserCanceled ends the pad without running the window.
    if (s.code() >= 128 || s == Status::kUserCanceled) {
      (void)GridClose(pad.level);
      return finish(s);
    }
    (void)GridShowAll(pad.level);
    (void)SetBits(kScrStat, kScrStatGridEvents);
    (void)Windows().RaiseWindow(GridWindow(pad.level));
    // An empty list starts by editing row 1, which appends it.
    if (lines.used_rows() == 0) {
      (void)GridEditRow(pad.level, 1);
    } else {
      (void)GridScrollTo(pad.level, 1);
      (void)Windows().ListViewFocus(GridView(pad.level));
    }
    pad.last_selected = GridSelectedRow(pad.level);
    Status run = GridRun(pad.level);
    // The grid-events bit is set only while the window runs and is cleared again right after.
    SetWord(kScrStat, scrstat);
    if (!run.ok()) {
      (void)GridClose(pad.level);
      // Any result other than ok ends the pad, and a code below 128 becomes kUserCanceled.
      return finish(run.code() >= 128 ? run : Status(Status::kUserCanceled));
    }
    // Lines left blank are no lines.
    for (int row = lines.used_rows(); row >= 1; --row) {
      if (!BlankRow(lines, row)) continue;
      lines.SetCurrentRow(row);
      (void)lines.DeleteWithExpression(Slice());
    }
    // A missing accept counts as accepting. save is optional, and its status becomes the pad's
    // result.
    if (!r.accept || r.accept(lines)) {
      s = r.save ? r.save(lines) : Status(Status::kOk);
      (void)GridClose(pad.level);
      return finish(s);
    }
    // A refused list is copied out before the grid closes and fills the next round's grid, which
    // starts with no editors.
    kept = CopyRows(lines);
    (void)GridClose(pad.level);
    first = false;
  }
}

}  // namespace tessaly
