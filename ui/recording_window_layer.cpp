/*
 * A window layer with no display: each call appends a one-line text record to `calls` and keeps
 * what it names (titles, labels, field texts, controls, list views, combo boxes) in maps keyed by
 * window and field or cell, so that tests can read back what a screen did. OpenWindow hands out
 * increasing window numbers and stacks them in `order`; RunWindow calls the `on_run` hook, which
 * stands in for the event loop and must close the window, then answers the result given to
 * CloseWindow. Dispatch routes an action to the window's own action function or, without one, to
 * the screen instance shown in it. Clear empties the records but leaves the open windows and the
 * stack as they are.
 */
#include "ui/recording_window_layer.h"

#include <algorithm>
#include <iterator>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "ui/screen.h"

namespace tessaly {

namespace {
// The key of a cell in the label map and the text of records, e.g. Cell(3, 12) gives "3,12";
// OpenWindow also uses it for the size, columns first.
std::string Cell(int row, int column) {
  return std::to_string(row) + "," + std::to_string(column);
}
}  // namespace

// The map keeps only the latest title of a window, while `calls` keeps every one set.
Status RecordingWindowLayer::SetWindowTitle(WindowId window, Slice title) {
  titles[window] = title.str();
  calls.push_back("title " + std::to_string(window) + " " + title.str());
  return Status::kOk;
}

Status RecordingWindowLayer::StaticText(WindowId window, int row, int column, Slice text) {
  labels[{window, Cell(row, column)}] = text.str();
  calls.push_back("label " + std::to_string(window) + " " + Cell(row, column) + " " + text.str());
  return Status::kOk;
}

// A field equal to `failing_field` fails before anything is stored or recorded. Flag letters
// follow in a fixed order, e.g. a read-only password field records "rp".
Status RecordingWindowLayer::CreateFieldControl(WindowId window, const FieldControlSpec& spec) {
  if (spec.field == failing_field) return Status::kWindowsControlError;
  controls[{window, spec.field}] = spec;
  std::string flags;
  if (spec.read_only) flags += 'r';
  if (spec.password) flags += 'p';
  if (spec.right_aligned) flags += 'a';
  if (spec.check_box) flags += 'c';
  if (spec.grid) flags += 'g';
  calls.push_back("control " + std::to_string(window) + " " + std::to_string(spec.field) + " " +
                  Cell(spec.row, spec.column) + " " + std::to_string(spec.shown_width) + "/" +
                  std::to_string(spec.display_width) + " " + std::string(1, spec.type) +
                  (flags.empty() ? "" : " " + flags));
  return Status::kOk;
}

// The same failing field fails here too; the check-box flag only picks the record's word ("check"
// or "text"), the text is stored either way.
Status RecordingWindowLayer::SetFieldText(WindowId window, int field, Slice text, int flags) {
  if (field == failing_field) return Status::kWindowsControlError;
  field_texts[{window, field}] = text.str();
  calls.push_back(std::string((flags & kFieldTextCheckBox) != 0 ? "check " : "text ") +
                  std::to_string(window) + " " + std::to_string(field) + " " + text.str());
  return Status::kOk;
}

// A field never set answers an empty slice; a set one is copied into the string area, so the slice
// stays valid after `field_texts` changes.
Slice RecordingWindowLayer::FieldControlText(WindowId window, int field) {
  auto it = field_texts.find({window, field});
  if (it == field_texts.end()) return Slice();
  return Area().Push(Slice::Of(it->second));
}

// Select-all is ignored; only the last focused window and field are kept.
Status RecordingWindowLayer::FocusField(WindowId window, int field, bool) {
  focus_window = window;
  focus_field = field;
  calls.push_back("focus " + std::to_string(window) + " " + std::to_string(field));
  return Status::kOk;
}

Status RecordingWindowLayer::EnableField(WindowId window, int field, bool enabled) {
  calls.push_back("enable " + std::to_string(window) + " " + std::to_string(field) +
                  (enabled ? " 1" : " 0"));
  return Status::kOk;
}

Status RecordingWindowLayer::ShowField(WindowId window, int field, bool visible) {
  calls.push_back("show " + std::to_string(window) + " " + std::to_string(field) +
                  (visible ? " 1" : " 0"));
  return Status::kOk;
}

Status RecordingWindowLayer::SetStatusLine(WindowId window, Slice text) {
  status_lines[window] = text.str();
  calls.push_back("status " + std::to_string(window) + " " + text.str());
  return Status::kOk;
}

// The kind is checked before the limit of 32 open windows, so a bad kind answers kBadInputData
// even when the stack is full.
WindowId RecordingWindowLayer::OpenWindow(const WindowRequest& request, Status* status) {
  if (request.kind < 0 || request.kind >= kWindowKindCount) {
    *status = Status::kBadInputData;
    return kNoWindow;
  }
  if (open.size() >= 32) {
    *status = Status::kWindowsControlError;
    return kNoWindow;
  }
  // The top before the first window opens is remembered, so that closing the last one restores it.
  if (open.empty()) first_top_ = top;
  WindowId w = next_window++;
  OpenWindowState& st = open[w];
  st.request = request;
  st.title = request.title.str();
  // Only the copied title is kept; the stored request holds no slice of the caller's text.
  st.request.title = Slice();
  order.push_back(w);
  top = w;
  *status = Status::kOk;
  calls.push_back("open " + std::to_string(w) + " " + std::to_string(request.kind) + " " +
                  Cell(request.columns, request.rows) + " " + st.title);
  return w;
}

// Only an open window can run; the record comes before the hook, so it precedes whatever the hook
// records.
Status RecordingWindowLayer::RunWindow(WindowId window) {
  auto it = open.find(window);
  if (it == open.end()) return Status::kBadInputData;
  calls.push_back("run " + std::to_string(window));
  it->second.running = true;
  if (on_run) on_run(*this, window);
  // Looked up again because the hook may have erased the entry; a window still open afterwards
  // answers kScreenEnviron and stays in the map.
  it = open.find(window);
  if (it == open.end()) return Status::kBadInputData;
  if (!it->second.closed) return Status::kScreenEnviron;
  Status result = it->second.result;
  open.erase(it);
  return result;
}

// A window unknown or already closed answers kBadInputData, so a second close of a running window
// fails.
Status RecordingWindowLayer::CloseWindow(WindowId window, Status result) {
  auto it = open.find(window);
  if (it == open.end() || it->second.closed) return Status::kBadInputData;
  it->second.closed = true;
  it->second.result = result;
  calls.push_back("close " + std::to_string(window) + " " + std::to_string(result.code()));
  std::erase(order, window);
  // The top falls to the window below, or to the one remembered before the first window opened.
  top = order.empty() ? first_top_ : order.back();
  // A window closed before it ran leaves nothing behind, as on a display.
  if (!it->second.running) open.erase(it);
  return Status::kOk;
}

// Closes from the top down; each CloseWindow takes its window out of `order`, which ends the loop.
void RecordingWindowLayer::CloseAllWindows() {
  while (!order.empty()) (void)CloseWindow(order.back(), Status::kOk);
}

// An unknown window answers a null action and sets the context to null too.
WindowActionFn RecordingWindowLayer::WindowAction(WindowId window, void** context) {
  auto it = open.find(window);
  if (it == open.end()) {
    *context = nullptr;
    return nullptr;
  }
  *context = it->second.request.context;
  return it->second.request.action;
}

// A window closed but not yet collected by RunWindow answers kBadInputData.
Status RecordingWindowLayer::Dispatch(WindowId window, int action) {
  auto it = open.find(window);
  if (it == open.end() || it->second.closed) return Status::kBadInputData;
  Status result;
  if (it->second.request.action != nullptr) {
    result = it->second.request.action(it->second.request.context, window, action);
  } else {
    // As a window does for the screen shown in it: the field the user left
    // with a navigation key is read back first.
    int instance = -1;
    // The instance is searched from the newest down, so the most recent screen shown in the window
    // wins.
    for (int n = ScreenInstanceCount() - 1; n >= 0 && instance < 0; --n) {
      if (ScreenInstanceAt(n)->window == window) instance = n;
    }
    if (instance < 0) return Status::kBadInputData;
    if (ScreenCurrentNumber() != instance) (void)ScreenSwitchTo(instance);
    int field = ScreenInstanceAt(instance)->current_field;
    int key = Word(kLastKey);
    // The navigation key indexes of the key table: Enter, Shift+Tab, Tab, F9, Up, PgUp, Down, PgDn
    // and Ctrl+End.
    constexpr int kNavigationKeys[] = {0, 8, 9, 19, 22, 23, 28, 29, 32};
    if (field > 0 && std::find(std::begin(kNavigationKeys), std::end(kNavigationKeys), key) !=
                         std::end(kNavigationKeys)) {
      // The mark releases what the read-back pushed into the string area; a failing read (128 or
      // more) is answered without dispatching.
      AreaMark mark;
      Status read = ScreenSetField(kMaskTypedFiles, field, FieldControlText(window, field));
      if (read.code() >= 128) return mark.Release(read);
    }
    result = ScreenDispatch(action);
    // Status 64 from the screen closes the window with 64 itself and skips the check below.
    if (result == Status(64)) {
      (void)CloseWindow(window, result);
      return result;
    }
  }
  // A result below 128 with bit 8 closes a window still open, with bits 4, 8 and 16 cleared, e.g.
  // 13 (8+4+1) closes with 1, and 24 closes with 0.
  auto now = open.find(window);
  if (now != open.end() && !now->second.closed && result.code() < 128 &&
      (result.code() & 8) != 0) {
    (void)CloseWindow(window, Status(static_cast<uint16_t>(result.code() & ~(4 | 8 | 16))));
  }
  return result;
}

Status RecordingWindowLayer::CreateButton(WindowId window, const ButtonSpec& spec) {
  // The text is kept under the identifier so HasControl finds it and SetControlText can replace
  // it; " ^" marks a half-up button.
  control_texts[{window, spec.id}] = spec.text;
  calls.push_back("button " + std::to_string(window) + " " + std::to_string(spec.id) + " " +
                  Cell(spec.row, spec.column) + " " + std::to_string(spec.width) + " " +
                  spec.text + (spec.half_up ? " ^" : ""));
  return Status::kOk;
}

bool RecordingWindowLayer::HasControl(WindowId window, int id) {
  if (control_texts.count({window, id}) != 0) return true;
  // An identifier also counts when it is a field control's: field plus 1999, e.g. 2004 for field
  // 5.
  return controls.count({window, id - 1999}) != 0;
}

Status RecordingWindowLayer::SetControlText(WindowId window, int id, Slice text) {
  auto it = control_texts.find({window, id});
  // Only identifiers with a stored text (buttons, toolbar buttons, text boxes) can change; a field
  // control's identifier fails here.
  if (it == control_texts.end()) return Status::kWindowsControlError;
  it->second = text.str();
  return Status::kOk;
}

int RecordingWindowLayer::ListViewCreate(WindowId window, const ListViewSpec& spec) {
  // The first of 4 slots not in use; -1 when all are taken.
  for (int v = 0; v < 4; ++v) {
    if (list_views.count(v) != 0) continue;
    list_views[v].window = window;
    calls.push_back("listview " + std::to_string(v) + " " + std::to_string(window) + " " +
                    Cell(spec.row, spec.column) + " " + Cell(spec.columns, spec.rows));
    return v;
  }
  return -1;
}

// Width and column type are ignored; only the titles are kept.
Status RecordingWindowLayer::ListViewAddColumn(int view, Slice title, int, char) {
  auto it = list_views.find(view);
  if (it == list_views.end()) return Status::kWindowsControlError;
  it->second.columns.push_back(title.str());
  return Status::kOk;
}

Status RecordingWindowLayer::ListViewSetItem(int view, int row, int column, Slice text) {
  auto it = list_views.find(view);
  if (it == list_views.end() || row < 0 || column < 0) return Status::kWindowsControlError;
  auto& rows = it->second.rows;
  // Rows and cells grow on demand: setting row 2, column 1 of an empty view makes 3 rows, the
  // earlier ones empty and row 2 with 2 cells.
  if (static_cast<int>(rows.size()) <= row) rows.resize(static_cast<size_t>(row) + 1);
  auto& cells = rows[static_cast<size_t>(row)];
  if (static_cast<int>(cells.size()) <= column) cells.resize(static_cast<size_t>(column) + 1);
  cells[static_cast<size_t>(column)] = text.str();
  return Status::kOk;
}

Slice RecordingWindowLayer::ListViewItem(int view, int row, int column) {
  auto it = list_views.find(view);
  // A row or column out of range, or an unknown view, answers an empty slice.
  if (it == list_views.end() || row < 0 || row >= static_cast<int>(it->second.rows.size())) {
    return Slice();
  }
  const auto& cells = it->second.rows[static_cast<size_t>(row)];
  if (column < 0 || column >= static_cast<int>(cells.size())) return Slice();
  return Area().Push(Slice::Of(cells[static_cast<size_t>(column)]));
}

int RecordingWindowLayer::ListViewRowCount(int view) {
  auto it = list_views.find(view);
  return it == list_views.end() ? 0 : static_cast<int>(it->second.rows.size());
}

Status RecordingWindowLayer::ListViewClear(int view) {
  auto it = list_views.find(view);
  if (it == list_views.end()) return Status::kWindowsControlError;
  it->second.rows.clear();
  // Clearing also drops the selection, which reads as -1.
  it->second.selected = -1;
  return Status::kOk;
}

int RecordingWindowLayer::ListViewSelected(int view) {
  auto it = list_views.find(view);
  return it == list_views.end() ? -1 : it->second.selected;
}

Status RecordingWindowLayer::ListViewSelect(int view, int row, bool selected) {
  auto it = list_views.find(view);
  if (it == list_views.end()) return Status::kWindowsControlError;
  // Selecting needs an existing row; deselecting clears only when that row is the selected one,
  // and any other row succeeds without change.
  if (selected) {
    if (row < 0 || row >= static_cast<int>(it->second.rows.size())) {
      return Status::kWindowsControlError;
    }
    it->second.selected = row;
  } else if (it->second.selected == row) {
    it->second.selected = -1;
  }
  return Status::kOk;
}

Status RecordingWindowLayer::ListViewShow(int view) {
  return list_views.count(view) != 0 ? Status::kOk : Status::kWindowsControlError;
}

void RecordingWindowLayer::ListViewDestroy(int view) {
  // A negative view destroys every list view.
  if (view < 0) {
    list_views.clear();
  } else {
    list_views.erase(view);
  }
}

int RecordingWindowLayer::ComboCreate(WindowId window, const ComboSpec& spec) {
  // The first of 80 slots not in use; -1 when all are taken.
  for (int k = 0; k < 80; ++k) {
    if (combos.count(k) != 0) continue;
    Combo& c = combos[k];
    c.window = window;
    std::string item;
    // The list is split at commas and each item trimmed, e.g. "a, b,,c" gives "a", "b", "" and
    // "c"; an empty list gives one empty item.
    for (size_t i = 0; i <= spec.list.size(); ++i) {
      if (i == spec.list.size() || spec.list[i] == ',') {
        c.items.push_back(Trim(Slice::Of(item)).str());
        item.clear();
      } else {
        item += spec.list[i];
      }
    }
    calls.push_back("combo " + std::to_string(k) + " " + std::to_string(window) + " " +
                    Cell(spec.row, spec.column) + " " + spec.list);
    return k;
  }
  return -1;
}

int RecordingWindowLayer::ComboSelection(int combo) {
  auto it = combos.find(combo);
  return it == combos.end() ? -1 : it->second.selected;
}

Status RecordingWindowLayer::ComboSelect(int combo, int item) {
  auto it = combos.find(combo);
  // Item -1 is accepted and stands for no selection; other items must exist.
  if (it == combos.end() || item < -1 || item >= static_cast<int>(it->second.items.size())) {
    return Status::kWindowsControlError;
  }
  it->second.selected = item;
  return Status::kOk;
}

void RecordingWindowLayer::ComboDestroy(int combo) {
  // A negative number destroys every combo box.
  if (combo < 0) {
    combos.clear();
  } else {
    combos.erase(combo);
  }
}

// The picture file is only recorded, not opened.
Status RecordingWindowLayer::ShowPicture(WindowId window, Slice file) {
  calls.push_back("picture " + std::to_string(window) + " " + file.str());
  return Status::kOk;
}

Status RecordingWindowLayer::CreateToolbar(WindowId window,
                                           const std::vector<ToolbarButton>& buttons,
                                           bool fixed_width) {
  std::string line = "toolbar " + std::to_string(window) + " ";
  // Each button's text is stored under its identifier, and the record reads e.g. "toolbar 1
  // 10:Save|11:Quit fixed".
  for (size_t i = 0; i < buttons.size(); ++i) {
    control_texts[{window, buttons[i].id}] = buttons[i].text;
    line += (i > 0 ? "|" : "") + std::to_string(buttons[i].id) + ":" + buttons[i].text;
  }
  calls.push_back(line + (fixed_width ? " fixed" : ""));
  return Status::kOk;
}

Status RecordingWindowLayer::EnableControl(WindowId window, int id, bool enabled) {
  // Fails for identifiers HasControl does not know; otherwise the disabled state is kept per
  // window and identifier.
  if (!HasControl(window, id)) return Status::kWindowsControlError;
  disabled[{window, id}] = !enabled;
  calls.push_back("enablecontrol " + std::to_string(window) + " " + std::to_string(id) +
                  (enabled ? " 1" : " 0"));
  return Status::kOk;
}

Status RecordingWindowLayer::CreateTextBox(WindowId window, const ButtonSpec& spec) {
  control_texts[{window, spec.id}] = spec.text;
  calls.push_back("textbox " + std::to_string(window) + " " + std::to_string(spec.id) + " " +
                  Cell(spec.row, spec.column) + " " + std::to_string(spec.width) + " " +
                  spec.text);
  return Status::kOk;
}

int RecordingWindowLayer::PopupMenu(WindowId window, int field,
                                    const std::vector<std::string>& items) {
  std::string line = "popup " + std::to_string(window) + " " + std::to_string(field) + " ";
  for (size_t i = 0; i < items.size(); ++i) line += (i > 0 ? "|" : "") + items[i];
  calls.push_back(line);
  // Answers come from `popup_answers` in order, one per call; 0 once the queue is empty.
  if (popup_answers.empty()) return 0;
  int answer = popup_answers.front();
  popup_answers.erase(popup_answers.begin());
  return answer;
}

// Answers a copy, or an empty string when the field was never set.
std::string RecordingWindowLayer::Text(WindowId window, int field) const {
  auto it = field_texts.find({window, field});
  return it == field_texts.end() ? std::string() : it->second;
}

std::string RecordingWindowLayer::Label(WindowId window, int row, int column) const {
  auto it = labels.find({window, Cell(row, column)});
  return it == labels.end() ? std::string() : it->second;
}

std::vector<std::string> RecordingWindowLayer::CallsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    // Matches only records beginning with the prefix; an empty prefix matches every record.
    if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(c);
  }
  return out;
}

void RecordingWindowLayer::Clear() {
  calls.clear();
  titles.clear();
  status_lines.clear();
  field_texts.clear();
  controls.clear();
  labels.clear();
  // Focus is reset to no window and field 0.
  focus_window = kNoWindow;
  focus_field = 0;
  control_texts.clear();
  list_views.clear();
  combos.clear();
  disabled.clear();
  popup_answers.clear();
}

}  // namespace tessaly
