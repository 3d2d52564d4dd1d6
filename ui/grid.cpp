// Grids over the window layer: levels, columns, the row list, events and
// editing a row in place.

#include "ui/grid.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/values/masks.h"
#include "expr/evaluator.h"
#include "ui/screen.h"
#include "ui/screen_internal.h"

namespace tessaly {
namespace {

// Keeps a fixed stack of grid levels, each tying a row list (LineTable) to a list view that sits
// either in its own window or in the screen's top window. GridOpen builds the columns through
// BuildColumns and ResolveItem, sizes the view and creates the window and view; only then does it
// mark the level open and raise g_level, and GridClose only ever undoes the current level.
// List-view events enter through ViewEvent and own-window actions through GridWindowAction, and
// both reach the owner's callback through Deliver. An edit in place is recorded on the level:
// GridEditRow places the editors, GridStoreRow writes them back into the row list and
// GridRemoveEditors drops them.
constexpr int kNoCallbackAnswer = 8;
constexpr int kGridWindowKind = 4;
constexpr int kOwnWindowRows = 15;                // rows shown when nothing says how many

// One grid level. A default-constructed Level is the closed state, and ReleaseLevel restores it.
// `open` is set last in GridOpen, so LevelAt ignores a level that is still being built. The level
// owns `rows`, which is freed when the slot is reset. A non-empty editor_columns is what marks an
// edit in progress, and edited_row is that edit's row.
struct Level {
  bool open = false;
  int number = 0;
  WindowId window = kNoWindow;
  bool own_window = false;
  int view = -1;
  int flags = 0;
  int visible_rows = 0;
  GridCallback callback = nullptr;
  void* context = nullptr;
  std::unique_ptr<LineTable> rows;
  std::vector<GridColumn> columns;
  int edited_row = 0;
  int editing_field = 0;            // the editor the grid last gave the focus
  std::vector<int> editor_columns;  // 1-based grid columns that have editors
};

// Slot i holds level i+1. g_level is both the count of open levels and the current level, and it
// is 0 when none is open.
std::array<Level, kGridMaxLevels> g_levels;
int g_level = 0;

// Maps 0 to the current level and answers null for a level above the current one or one not marked
// open. With g_level 2, for example, LevelAt(3) is null even if slot 2 still holds old data.
Level* LevelAt(int level) {
  if (level == 0) level = g_level;
  if (level < 1 || level > g_level) return nullptr;
  Level* l = &g_levels[static_cast<size_t>(level - 1)];
  return l->open ? l : nullptr;
}

// These types count as numbers: their cells are trimmed on both sides in the view and their
// editors are right aligned.
bool IsNumeric(char type) { return std::string_view("NL123456789").find(type) != std::string_view::npos; }

// Answers the current screen only when it has a line part and the grid was asked to sit over it or
// takes the default column list. Otherwise it answers null, so column building and sizing ignore
// the line part.
const ScreenDefinition* LineScreen(int flags, bool default_list) {
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def == nullptr || !def->has_line_part()) return nullptr;
  return (flags & (kGridOverLines | kGridFetchVisible)) != 0 || default_list ? def : nullptr;
}

// Keeps a status of 128 and more as it is and turns any lower one into kBadInputData, then names
// the column number and its item in the detail.
Status ColumnError(Status status, int column, const std::string& item) {
  std::string detail = "Column " + std::to_string(column) + ": " + item;
  return SetDetail(status.code() >= 128 ? status : Status(Status::kBadInputData), Slice::Of(detail));
}

// Resolves one item of the column list into `c`.
Status ResolveItem(const std::string& item, int number, GridColumn* c) {
  c->source = item;
  // The item is recorded as the column's source before any check, and an empty item is refused
  // with its column number.
  if (item.empty()) return ColumnError(Status::kBadInputData, number, item);
  AreaMark mark;
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def != nullptr) {
    // A screen field of that name is tried first and wins over a file field or an expression, but
    // only while the field's status is ok.
    int field = ScreenFieldByName(Slice::Of(item));
    if (field > 0 && def->field(field)->status.ok()) {
      const ScreenField& f = *def->field(field);
      c->field = field;
      c->type = f.type;
      c->display_width = f.display_width;
      c->storage_width = f.storage_width;
      return Status::kOk;
    }
  }
  FieldDesc desc;
  // A brace marks a file reference. If that reference fails, the failure is reported and no other
  // reading is tried.
  bool is_reference = item.find('{') != std::string::npos;
  bool found = false;
  if (is_reference) {
    Status s = FieldReferenceQuiet(Slice::Of(item), &desc);
    if (!s.ok()) return ColumnError(s, number, item);
    found = true;
  } else if (def != nullptr && def->main_file > 0) {
    int n = FieldByName(def->main_file, Slice::Of(item));
    found = n > 0 && FieldInfo(def->main_file, n, &desc).ok();
  }
  if (found) {
    c->file = desc.file;
    c->file_field = desc.number;
    c->type = desc.type;
    c->storage_width = desc.width;
    c->display_width = screens::DisplayWidth(desc.type, desc.width);
    // A title that came from the titles list is kept; only a missing title takes the file field's
    // name.
    if (c->title.empty()) c->title = desc.name.str();
    return Status::kOk;
  }
  // Otherwise the item is evaluated as an expression. A result code of 122 and more fails the
  // column, 0 makes the column numeric and any other code makes it alphanumeric.
  Status kind = Evaluate(Slice::Of(item));
  if (kind.code() >= 122) return ColumnError(kind, number, item);
  Slice value = Area().Top();
  c->expression = item;
  c->type = kind.code() == 0 ? 'N' : 'A';
  // The width follows the trimmed value the evaluation left on top, held between 10 and 80: a
  // 3-character result gives 10 and a 120-character one gives 80.
  int width = std::clamp(static_cast<int>(Trim(value).size()), 10, 80);
  c->display_width = width;
  c->storage_width = width;
  return Status::kOk;
}

// Column i comes from line field bounds_first+i-1 while i lies within the line part, and from item
// i of the list after that, so the first line_count items are passed over. The column count is the
// larger of the two. For example, 4 line fields and 6 items give 6 columns, the last two from
// items 5 and 6.
Status BuildColumns(const GridRequest& r, std::vector<GridColumn>* out) {
  AreaMark mark;
  bool default_list = r.columns.empty();
  const ScreenDefinition* line_def = LineScreen(r.flags, default_list);
  std::string list = default_list ? ScreenOption(kKwLnAssign).str() : r.columns.str();
  std::vector<std::string> items;
  if (!TrimView(list).empty()) items = screens::SplitOutside(list, ',');
  std::vector<std::string> titles;
  if (!r.titles.empty()) titles = screens::SplitOutside(r.titles.str(), ',');
  int line_count = line_def == nullptr ? 0 : line_def->bounds_last - line_def->bounds_first + 1;
  int count = std::max<int>(line_count, static_cast<int>(items.size()));
  for (int i = 1; i <= count; ++i) {
    GridColumn c;
    if (static_cast<size_t>(i) <= titles.size()) {
      c.title = std::string(TrimView(titles[static_cast<size_t>(i - 1)]));
    }
    if (i <= line_count) {
      int n = line_def->bounds_first + i - 1;
      const ScreenField& f = *line_def->field(n);
      c.field = n;
      c.type = f.type;
      c.display_width = f.display_width;
      c.storage_width = f.storage_width;
      // A line column spans up to the start of the next line field: fields at screen columns 10
      // and 22 give 12 characters. The last line column, or one whose next field is not to its
      // right, takes its display width plus one.
      const ScreenField* next = i < line_count ? line_def->field(n + 1) : nullptr;
      int distance = next != nullptr ? next->column - f.column : 0;
      c.characters = distance > 0 ? distance : f.display_width + 1;
    } else {
      std::string item(TrimView(items[static_cast<size_t>(i - 1)]));
      Status s = ResolveItem(item, i, &c);
      if (!s.ok()) return mark.Release(s);
      c.characters = c.display_width + 1;
    }
    // With kGridTitleWidth, a title longer than the column widens it to the title's length.
    if ((r.flags & kGridTitleWidth) != 0) {
      c.characters = std::max<int>(c.characters, static_cast<int>(c.title.size()));
    }
    // Both widths are kept at least 1, so neither the view nor the row list gets a zero-wide
    // column.
    c.characters = std::max(c.characters, 1);
    c.storage_width = std::max(c.storage_width, 1);
    out->push_back(std::move(c));
  }
  // With neither a line part nor any item there are no columns, and the open fails.
  if (out->empty()) return SetDetail(Status::kBadInputData, "Grid: no columns");
  return mark.Release(Status::kOk);
}

// Rows from the first line field to the first summary field (or the bottom
// of the screen), in cell heights.
int LinePartRows(const ScreenDefinition& def) {
  const ScreenField& first = *def.field(def.bounds_first);
  const ScreenField* summary = def.field(def.bounds_last + 1);
  ScreenGeometry g = ScreenGeometryInForce();
  int end = summary != nullptr ? summary->row : g.rows + 1;
  // Screen rows are converted to view rows through the spacing percentage. For example, a first
  // line field on row 5, a summary field on row 17 and spacing 25 give 12*125/100 = 15 rows. The
  // result is never below 1.
  int rows = (end - first.row) * (100 + g.spacing) / 100;
  return std::max(rows, 1);
}

Status CloseOwnWindow(Level* l, Status result) {
  void* context = nullptr;
  // The window is closed only while its action context is still this level; a window with no
  // action, or one whose context differs, is left alone and ok is answered.
  WindowActionFn fn = Windows().WindowAction(l->window, &context);
  if (fn == nullptr || context != l) return Status::kOk;
  return Windows().CloseWindow(l->window, result);
}

// Hands an event to the level's callback; a true answer to 100, 101 and
// 114 closes the grid's own window.
void Deliver(Level* l, int event) {
  // The level number is saved because the callback may close the grid and leave l pointing at a
  // reset slot, so the level is looked up again after the call.
  int number = l->number;
  int answer = l->callback == nullptr
                   ? kNoCallbackAnswer
                   : l->callback(l->context, l->window, number, event);
  l = LevelAt(number);  // the callback may have closed the grid
  // A zero answer, or a level the callback closed, ends the delivery here. The kNoCallbackAnswer
  // given for a missing callback counts as a true answer.
  if (l == nullptr || answer == 0) return;
  if (event == kGridRightClick || event == kGridConfirm || event == kGridEscape) {
    if (l->own_window) {
      (void)CloseOwnWindow(l, event == kGridEscape ? Status(Status::kUserCanceled) : Status());
    }
  }
}

Status GridWindowAction(void* context, WindowId window, int action);

// Answers true when the grid took the event, so the view does nothing more with it; false lets the
// list view handle it as a plain list. Nothing is delivered unless this level's view is open and
// the grid-events bit of _SCRSTAT is set.
bool ViewEvent(void* context, int view, const ListViewEvent& e) {
  auto* l = static_cast<Level*>(context);
  if (!l->open || l->view != view || (Word(kScrStat) & kScrStatGridEvents) == 0) return false;
  // e.row counts from 0, while `row` counts from 1 as the row list does.
  int row = e.row + 1;
  switch (e.kind) {
    case ListEvent::kClick:
      Deliver(l, kGridClick);
      return true;
    case ListEvent::kRightClick: {
      int number = l->number;
      Deliver(l, kGridClick);
      // The click's callback may have closed the grid.
      if ((l = LevelAt(number)) != nullptr && l->number == number) Deliver(l, kGridRightClick);
      return true;
    }
    case ListEvent::kDoubleClick:
      Deliver(l, kGridConfirm);
      return true;
    case ListEvent::kFocus:
      Deliver(l, kGridFocus);
      return false;  // the view takes its focus all the same
    case ListEvent::kKey:
      break;
  }
  int event = 0;
  switch (e.key_index) {
    case kKeyEnter: event = kGridConfirm; break;
    case kKeyEsc: event = kGridEscape; break;
    case FunctionKey(5): event = kGridF5; break;
    case FunctionKey(8): event = kGridF8; break;
    case FunctionKey(9): event = kGridF9; break;
    case FunctionKey(11): event = kGridF11; break;
    case kKeyPgUp:
      // PgUp away from the first row, or PgDn before the last loaded row, scrolls the view as
      // usual; the owner is told only at those edges.
      if (row > 1) return false;
      event = kGridPageUpAtTop;
      break;
    case kKeyPgDn:
      if (row < l->rows->used_rows()) return false;
      event = kGridPageDownAtEnd;
      break;
    case kKeyCtrlEnd:
      // A grid of its own window is confirmed, as with its Ok button.
      if (!l->own_window) return false;
      (void)GridWindowAction(l, l->window, kActConfirm);
      return true;
    case kKeyUp:
    case kKeyDown: {
      // The selection is moved before 115 is sent, so the callback reads the new row. A move past
      // the shown rows leaves the selection where it is but still sends the event.
      int shown = Windows().ListViewRowCount(view);
      int to = row + (e.key_index == kKeyUp ? -1 : +1);
      if (row > 0 && to >= 1 && to <= shown) (void)Windows().ListViewSelect(view, to - 1, true);
      event = kGridUpDown;
      break;
    }
    default:
      return false;
  }
  // The key index is stored in _LASTKEY before delivery, so the callback can tell Up from Down and
  // Enter from a double click.
  SetWord(kLastKey, e.key_index);
  Deliver(l, event);
  return true;
}

// The action handler of a grid's own window.
Status GridWindowAction(void* context, WindowId window, int action) {
  auto* l = static_cast<Level*>(context);
  if (!l->open) return Status::kOk;
  // Only the low byte chooses the action, except kActConfirm, which is compared in full.
  int low = action & 0xff;
  bool editing = !l->editor_columns.empty();
  // While editors exist, 1 and 31 step to the next editor and 2 and 32 step to the previous one.
  if (editing && (low == 1 || low == 31 || low == 2 || low == 32)) {
    // Enter, Tab and Down go to the next cell; past the last the row is
    // stored and the editors go.
    int at = Windows().FocusedField(window);
    // With no field focused, the editor the grid focused last stands in for the focus.
    if (at == 0) at = l->editing_field;
    int step = low == 1 || low == 31 ? +1 : -1;
    std::vector<int> fields;
    for (int c : l->editor_columns) fields.push_back(l->columns[static_cast<size_t>(c - 1)].field);
    auto it = std::find(fields.begin(), fields.end(), at);
    // A focus outside the editors restarts at the first editor whatever the step. With editors on
    // fields 4, 5 and 6, focus on 6 and a step of +1, the index is 3, which is past the end, so
    // the row is stored.
    int index = it == fields.end() ? 0 : static_cast<int>(it - fields.begin()) + step;
    if (index >= 0 && index < static_cast<int>(fields.size())) {
      l->editing_field = fields[static_cast<size_t>(index)];
      return Windows().FocusField(window, l->editing_field, true);
    }
    // Stepping back from the first editor stays where it is.
    if (index < 0) return Status::kOk;
    Status s = GridStoreRow(l->number);
    // A store error of 128 and more keeps the editors, so the field GridStoreRow focused can be
    // corrected.
    if (s.code() >= 128) return s;
    (void)GridRemoveEditors();
    return Windows().ListViewFocus(l->view);
  }
  // Action 21 during an edit drops the editors unstored and repaints the row from the row list,
  // leaving the window open.
  if (editing && low == 21) {
    (void)GridRemoveEditors();
    (void)GridFillRows(l->number, l->edited_row, l->edited_row);
    return Windows().ListViewFocus(l->view);
  }
  // Ctrl+End confirms as the Ok button does.
  if (action == kActConfirm || low == kActListConfirmed || low == kActEndOfHeader) {
    if (editing) {
      Status s = GridStoreRow(l->number);
      if (s.code() >= 128) return s;
      (void)GridRemoveEditors();
    }
    return Windows().CloseWindow(window, Status::kOk);
  }
  // Without editors, actions 21 and 28 close the window as cancelled.
  if (low == 21 || low == 28) {
    (void)GridRemoveEditors();
    return Windows().CloseWindow(window, Status::kUserCanceled);
  }
  return Status::kOk;
}

// Resets the slot to a closed, empty level and frees its row list; the window and the view are not
// touched here.
void ReleaseLevel(Level* l) { *l = Level{}; }

}  // namespace

int GridLevel() { return g_level; }

// Nothing in g_levels changes until the columns and the row list are built, so early failures
// leave no trace. The slot is filled next, and g_level rises only after the view exists and its
// events are wired.
int GridOpen(const GridRequest& r, Status* status) {
  *status = Status::kOk;
  if (g_level >= kGridMaxLevels) {
    *status = SetDetail(Status::kOutOfMemory, "Grid: three levels are open");
    return 0;
  }
  std::vector<GridColumn> columns;
  Status s = BuildColumns(r, &columns);
  if (!s.ok()) {
    *status = s;
    return 0;
  }
  const ScreenDefinition* line_def = LineScreen(r.flags, r.columns.empty());
  // fetch is the row list's capacity. When the grid sits over a line part, the visible rows
  // default to the line part's height; otherwise they default to fetch capped at kOwnWindowRows,
  // so fetch 100 shows 15 rows and fetch 8 shows 8.
  int fetch = r.fetch > 0 ? r.fetch : kGridDefaultFetch;
  int visible = r.rows;
  if (visible <= 0) {
    visible = line_def != nullptr && (r.flags & (kGridOverLines | kGridFetchVisible)) != 0
                  ? LinePartRows(*line_def)
                  : std::min(fetch, kOwnWindowRows);
  }
  // kGridFetchVisible makes the capacity equal to the visible rows, so scroll_room below comes out
  // false.
  if ((r.flags & kGridFetchVisible) != 0) fetch = visible;

  auto rows = std::make_unique<LineTable>(static_cast<int>(columns.size()), fetch, r.mode);
  for (const GridColumn& c : columns) {
    // Each cell is as wide as its column stores, capped at 4000.
    s = rows->AddColumn(static_cast<uint16_t>(std::min(c.storage_width, 4000)));
    if (!s.ok()) {
      *status = s;
      return 0;
    }
  }

  Level& l = g_levels[static_cast<size_t>(g_level)];
  l = Level{};
  l.number = g_level + 1;
  l.flags = r.flags;
  l.visible_rows = visible;
  l.callback = r.callback;
  l.context = r.context;
  l.columns = std::move(columns);
  l.rows = std::move(rows);

  GridViewSpec spec;
  spec.visible_rows = visible;
  // The view keeps scroll room only when more rows can be loaded than it shows.
  spec.scroll_room = fetch > visible;
  for (const GridColumn& c : l.columns) spec.columns.push_back({c.title, c.characters, c.type});

  ScreenGeometry before = ScreenGeometryInForce();
  if ((r.flags & kGridOwnWindow) != 0) {
    // The margins are narrowed while the window is created and restored afterwards, on failure as
    // well as on success.
    ScreenGeometrySetMargins(2, 1, 2);
    WindowRequest w;
    w.kind = kGridWindowKind;
    w.title = r.title;
    int width = 0;
    // The window is as wide as the columns plus one separator each, at least 20; for example,
    // columns of 11 and 9 characters give 22. Its height adds 2 rows, and 2 more for the Ok
    // button.
    for (const GridColumn& c : l.columns) width += c.characters + 1;
    w.columns = std::max(width, 20);
    w.rows = visible + 2 + ((r.flags & kGridOkButton) != 0 ? 2 : 0);
    w.action = &GridWindowAction;
    // The window's action context is the level slot itself, which CloseOwnWindow compares before
    // closing.
    w.context = &l;
    l.window = Windows().OpenWindow(w, status);
    if (l.window == kNoWindow) {
      ScreenGeometrySetMargins(before.left, before.top, before.bottom);
      ReleaseLevel(&l);
      return 0;
    }
    l.own_window = true;
    spec.fit_window = true;
    spec.extra_rows = (r.flags & kGridOkButton) != 0 ? 2 : 0;
  } else {
    // Over a screen, the view goes into the top window, two rows above and one column left of the
    // first line field, but never before row or column 1.
    l.window = Windows().TopWindow();
    if (line_def != nullptr) {
      const ScreenField& first = *line_def->field(line_def->bounds_first);
      spec.row = std::max(1, first.row - 2);
      spec.column = std::max(1, first.column - 1);
    }
  }
  l.view = Windows().GridViewCreate(l.window, spec);
  if (l.view >= 0 && l.own_window && (r.flags & kGridOkButton) != 0) {
    (void)Windows().CreateButton(l.window, ConfirmButton());
  }
  if (l.own_window) ScreenGeometrySetMargins(before.left, before.top, before.bottom);
  // A failed view closes the grid's own window and resets the slot; g_level has not been raised
  // yet, so the level count is unchanged.
  if (l.view < 0) {
    if (l.own_window) (void)Windows().CloseWindow(l.window, Status::kWindowsControlError);
    ReleaseLevel(&l);
    *status = SetDetail(Status::kWindowsControlError, "Grid: no list view");
    return 0;
  }
  (void)Windows().ListViewSetEvents(l.view, &ViewEvent, &l);
  // Events are wired before `open` is set, and ViewEvent ignores them until it is.
  l.open = true;
  g_level = l.number;
  (void)Windows().ListViewShow(l.view);
  return l.number;
}

// Only the current level can close, so levels unwind in order. Editors go first, then the grid's
// own window, or only the view for a grid over a screen.
Status GridClose(int level) {
  if (level != 0 && level != g_level) return Status::kBadInputData;
  Level* l = LevelAt(0);
  if (l == nullptr) return Status::kBadInputData;
  (void)GridRemoveEditors();
  if (l->own_window) {
    (void)CloseOwnWindow(l, Status::kUserCanceled);
  } else {
    Windows().ListViewDestroy(l->view);
  }
  ReleaseLevel(l);
  g_level = g_level - 1;
  return Status::kOk;
}

void GridResetAll() {
  while (g_level > 0) (void)GridClose();
}

Status GridRun(int level) {
  Level* l = LevelAt(level);
  // A grid over a screen has no window loop of its own and is refused.
  if (l == nullptr || !l->own_window) return Status::kBadInputData;
  return Windows().RunWindow(l->window);
}

LineTable* GridRows(int level) {
  Level* l = LevelAt(level);
  return l == nullptr ? nullptr : l->rows.get();
}

const std::vector<GridColumn>* GridColumns(int level) {
  Level* l = LevelAt(level);
  return l == nullptr ? nullptr : &l->columns;
}

WindowId GridWindow(int level) {
  Level* l = LevelAt(level);
  return l == nullptr ? kNoWindow : l->window;
}

int GridView(int level) {
  Level* l = LevelAt(level);
  return l == nullptr ? -1 : l->view;
}

// Each cell is formatted by its column's type and display width, falling back to the stored text
// when formatting fails. Numbers are trimmed on both sides and other types on the right. Rows past
// the loaded ones get empty text, which blanks any items left there, and a first row below 1
// starts at 1.
Status GridFillRows(int level, int first, int last) {
  Level* l = LevelAt(level);
  if (l == nullptr) return Status::kBadInputData;
  AreaMark mark;
  for (int row = std::max(first, 1); row <= last; ++row) {
    for (size_t i = 0; i < l->columns.size(); ++i) {
      const GridColumn& c = l->columns[i];
      int column = static_cast<int>(i) + 1;
      Slice text;
      if (row <= l->rows->used_rows()) {
        Slice stored = l->rows->Cell(row, column);
        text = FormatValue(c.type, stored, c.display_width);
        if (!text.ok()) text = stored;
        text = IsNumeric(c.type) ? Trim(text) : Trim(text, kTrimRight);
      }
      Status s = Windows().ListViewSetItem(l->view, row - 1, column - 1, text);
      if (!s.ok()) return mark.Release(s);
    }
  }
  return mark.Release(Status::kOk);
}

Status GridFillRow(int level) {
  Level* l = LevelAt(level);
  if (l == nullptr) return Status::kBadInputData;
  int row = l->rows->current_row();
  // A row list with no current row (0) is not an error.
  return row > 0 ? GridFillRows(level, row, row) : Status::kOk;
}

Status GridShowAll(int level) {
  Level* l = LevelAt(level);
  if (l == nullptr) return Status::kBadInputData;
  // Clearing first makes the view exactly as long as the loaded rows.
  Status s = Windows().ListViewClear(l->view);
  if (!s.ok()) return s;
  return GridFillRows(level, 1, l->rows->used_rows());
}

int GridSelectedRow(int level) {
  Level* l = LevelAt(level);
  // The view's selection counts from 0, so one is added.
  return l == nullptr ? 0 : Windows().ListViewSelected(l->view) + 1;
}

Status GridScrollTo(int level, int row) {
  Level* l = LevelAt(level);
  if (l == nullptr) return Status::kBadInputData;
  return Windows().ListViewSelect(l->view, row - 1, true);
}

Status GridScrollLines(int level, int lines) {
  Level* l = LevelAt(level);
  if (l == nullptr) return Status::kBadInputData;
  return Windows().ListViewScroll(l->view, lines);
}

int GridEditedRow(int level) {
  Level* l = LevelAt(level);
  // Only the presence of editors marks an edit, because edited_row is not reset when the editors
  // are removed.
  return l == nullptr || l->editor_columns.empty() ? 0 : l->edited_row;
}

// The row is made current, repainted and selected before the editors are placed, so the view shows
// what they will edit. A row one past the loaded ones is appended first; any other row outside
// them fails with kDataOutBound.
Status GridEditRow(int level, int row, int first_column, int last_column) {
  Level* l = LevelAt(level);
  if (l == nullptr) return Status::kBadInputData;
  if (!l->editor_columns.empty()) return Status::kOk;
  LineTable& rows = *l->rows;
  if (row == rows.used_rows() + 1) {
    if (rows.AppendRow() == 0) return SetDetail(Status::kDataOutBound, "Grid: the row list is full");
  } else if (row < 1 || row > rows.used_rows()) {
    return Status::kDataOutBound;
  }
  rows.SetCurrentRow(row);
  Status s = GridFillRows(l->number, row, row);
  if (!s.ok()) return s;
  (void)Windows().ListViewSelect(l->view, row - 1, true);

  const ScreenDefinition* def = ScreenCurrentDefinition();
  int count = static_cast<int>(l->columns.size());
  // A bound of 0 means the first or the last column; for example, 0, 0 on 5 columns edits columns
  // 1 to 5.
  if (first_column <= 0) first_column = 1;
  if (last_column <= 0 || last_column > count) last_column = count;
  const bool check_boxes = TestBits(kAuxStat, kAuxCheckBoxes);
  AreaMark mark;
  int first_editable = 0;
  for (int c = first_column; c <= last_column; ++c) {
    const GridColumn& col = l->columns[static_cast<size_t>(c - 1)];
    const ScreenField* f = def == nullptr ? nullptr : def->field(col.field);
    // A column whose screen field is missing, in error or hidden gets no editor.
    if (f == nullptr || !f->status.ok() || f->hidden) continue;
    FieldControlSpec spec;
    spec.field = col.field;
    spec.row = f->row;
    spec.column = f->column;
    spec.shown_width = std::min(f->shown_width, col.characters);
    spec.display_width = f->display_width;
    spec.type = f->type;
    // The screen's first field is never editable in the grid, and neither is a field without
    // kFieldEditable.
    spec.read_only = (f->flags & kFieldEditable) == 0 || col.field == def->first_field;
    spec.password = f->type == 'P';
    spec.right_aligned = IsNumeric(f->type);
    spec.check_box = f->type == 'L' && check_boxes;
    spec.grid = true;
    s = Windows().ListViewCellControl(l->view, row - 1, c - 1, spec);
    // Any failure removes the editors placed so far, so no half-built edit is left.
    if (!s.ok()) {
      (void)GridRemoveEditors();
      return mark.Release(s);
    }
    // edited_row is set as soon as one editor exists.
    l->editor_columns.push_back(c);
    l->edited_row = row;
    // The editor shows the row's value; the field takes it as typed.
    Slice stored = rows.Cell(row, c);
    Slice shown = screens::DisplayText(*f, stored);
    s = ScreenSetField(0, col.field, shown);
    if (s.code() >= 128) {
      (void)GridRemoveEditors();
      return mark.Release(s);
    }
    // The editors of a grid of its own window are not in the screen's
    // window: they are given the value here.
    (void)Windows().SetFieldText(l->window, col.field, shown,
                                 spec.check_box ? kFieldTextCheckBox : 0);
    // The first editable field takes the focus. When there is none, editing_field stays 0 and
    // nothing is focused.
    if (!spec.read_only && first_editable == 0) first_editable = col.field;
  }
  l->editing_field = first_editable;
  if (first_editable > 0) (void)Windows().FocusField(l->window, first_editable, true);
  return mark.Release(Status::kOk);
}

// Works in two passes. First every editor's text is set into its field with the update and perform
// masks, stopping at the first error of 128 and more with that field focused and no cell changed.
// Only then are the cells written.
Status GridStoreRow(int level) {
  Level* l = LevelAt(level);
  if (l == nullptr) return Status::kBadInputData;
  if (l->editor_columns.empty()) return Status::kOk;
  int row = l->edited_row;
  AreaMark mark;
  for (int c : l->editor_columns) {
    int field = l->columns[static_cast<size_t>(c - 1)].field;
    Slice typed = Windows().FieldControlText(l->window, field);
    Status s = ScreenSetField(kMaskUpdateList | kMaskPerform, field, typed);
    if (s.code() >= 128) {
      (void)Windows().FocusField(l->window, field, true);
      return mark.Release(s);
    }
  }
  // Dependants may have changed any line field: every editor's cell takes
  // its field's value.
  for (int c : l->editor_columns) {
    int field = l->columns[static_cast<size_t>(c - 1)].field;
    // Each cell takes its field's text after all the dependants have run, so a field changed by
    // another field's rule reaches its cell as well.
    Status s = l->rows->SetCell(row, c, ScreenFieldText(field));
    if (!s.ok()) return mark.Release(s);
  }
  return mark.Release(GridFillRows(l->number, row, row));
}

// 0, 0 removes exactly the current level's editors. A field range removes the controls in the
// current grid's window, or in the top window when no grid is open, and forgets the editor columns
// whose fields fall inside the range.
Status GridRemoveEditors(int first_field, int last_field) {
  Level* l = LevelAt(0);
  if (first_field <= 0 && last_field <= 0) {
    if (l == nullptr) return Status::kOk;
    for (int c : l->editor_columns) {
      (void)Windows().RemoveFieldControl(l->window, l->columns[static_cast<size_t>(c - 1)].field);
    }
    l->editor_columns.clear();
    return Status::kOk;
  }
  WindowId window = l != nullptr ? l->window : Windows().TopWindow();
  for (int f = first_field; f <= last_field; ++f) (void)Windows().RemoveFieldControl(window, f);
  if (l != nullptr) {
    std::erase_if(l->editor_columns, [&](int c) {
      int f = l->columns[static_cast<size_t>(c - 1)].field;
      return f >= first_field && f <= last_field;
    });
  }
  return Status::kOk;
}

}  // namespace tessaly
