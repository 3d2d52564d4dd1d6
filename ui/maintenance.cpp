// The file maintenance window: opening it from a request, its toolbar and
// bottom line, the mode machine, the action handler and its mode hook, and
// closing it.

#include "ui/maintenance.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/engine/datafile.h"
#include "data/definitions/definitions.h"
#include "data/definitions/parameters.h"
#include "data/records/record_ops.h"
#include "data/records/relup.h"
#include "data/io/streams.h"
#include "data/definitions/structures.h"
#include "expr/evaluator.h"
#include "ui/maintenance_internal.h"
#include "ui/screen_internal.h"

namespace tessaly {

namespace mant {

namespace {

// The three toolbars: 1 the maintenance's, 2 a document's, 3 a document's
// lines. Each has its operations, the message of its captions and, per
// button, the modes (bits) in which the button is disabled.
struct ToolbarDef {
  // Each op is also the button's control id less 3000, both when the toolbar is made and when its
  // buttons are enabled.
  int ops[8];
  int caption_message;
  // Bit m set disables the button while the mode is m; only modes below 16 are tested, so a mask
  // of 4 (1 << 2) turns its button off in mode 2, index search, alone.
  uint16_t masks[8];
};
// Picked by the window's toolbar number less one; the three rows must keep the same op order as
// the caption messages.
constexpr ToolbarDef kToolbars[] = {
    {{kOpNew, kOpTop, kOpPrv, kOpNxt, kOpBot, kOpFnd, kOpSve, kOpDel}, 28,
     {0, 0, 0, 0, 0, 4, 4084, 0}},
    {{kOpNew, kOpFnd, kOpSve, kOpIns, kOpDel, kOpImp, kOpDde, kOpPrn}, 29,
     {0, 56, 7, 47, 47, 47, 7, 0}},
    {{kOpNew, kOpNls, kOpBls, kOpSve, kOpIns, kOpDel, kOpImp, kOpMde}, 30,
     {0, 47, 47, 255, 47, 47, 7, 0}},
};
// Toolbar() clamps the window's toolbar number to 1..kToolbarCount, so this count bounds every
// lookup.
constexpr int kToolbarCount = sizeof kToolbars / sizeof kToolbars[0];
static_assert(kToolbarCount == 3);
// The ops and masks arrays both have eight entries, and CreateToolbar takes exactly this many
// comma items as captions.
constexpr int kToolbarSize = 8;
// The maintenance toolbar of a narrow screen.
constexpr char kToolbarSymbols[] = "/ / /,<<,<,>,>>,?,[x],X";
// Only toolbar 1 uses the symbol captions, and only when the screen in force has at most this many
// columns.
constexpr int kNarrowScreen = 30;
// Item mode+1 of this message names the mode, with the mode capped at 8: mode 2 gives item 3, and
// mode 10 (index search with Modify) gives item 9.
constexpr int kStatusMessage = 27;
// Item 1 titles a window with kMantEnableByMode, item 2 any other.
constexpr int kTitleMessage = 22;

// Null once the window's screen instance is closed.
const ScreenDefinition* Definition(const Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  return inst == nullptr ? nullptr : ScreenDefinitionAt(inst->definition);
}

// A four-character text that names a message stands for the message.
std::string MessageOrText(Slice text) {
  AreaMark mark;
  Slice t = Trim(text);
  if (!t.ok() || t.empty()) return std::string();
  // " 0018 " trims to four digits and becomes message 0018's text; "018" or "00a8" is returned as
  // typed, trimmed.
  if (t.size() == 4 && std::all_of(t.view().begin(), t.view().end(),
                                   [](char c) { return c >= '0' && c <= '9'; })) {
    return Message(t).str();
  }
  return t.str();
}

void ShowStatus(const Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  if (inst == nullptr || w.window == kNoWindow) return;
  AreaMark mark;
  // A status_text hook replaces the mode words entirely; the STATMSG$ option and the caller's text
  // are still appended after it.
  std::string text =
      w.hooks != nullptr && w.hooks->status_text != nullptr
          ? w.hooks->status_text(w)
          : Trim(Item(Message(kStatusMessage), ',', std::min<int>(inst->mode, 8) + 1)).str();
  // Each part is added after a single space and skipped when empty, so a missing STATMSG$ leaves
  // no double blank.
  for (const std::string& part :
       {MessageOrText(ScreenOption(kKwStatMsg)), MessageOrText(Slice::Of(w.caller_text))}) {
    if (!part.empty()) text += " " + part;
  }
  (void)Windows().SetControlText(w.window, kMantStatusBox, Slice::Of(text));
  const ScreenDefinition* def = Definition(w);
  // The index button exists only on a screen without a line part, as CreateBottomLine made it, so
  // only such a screen gets its text; index 2 shows "[ 2 ]".
  if (def != nullptr && !def->has_line_part()) {
    std::string index = "[ " + std::to_string(inst->index) + " ]";
    (void)Windows().SetControlText(w.window, kMantIndexButton, Slice::Of(index));
  }
}

// Without a read_only hook every window is writable.
bool ReadOnly(const Window& w) {
  return w.hooks != nullptr && w.hooks->read_only != nullptr && w.hooks->read_only(w);
}

void EnableFields(const Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  const ScreenDefinition* def = Definition(w);
  // The fields are left as they are unless kMantEnableByMode is set and kMantNoControls is clear.
  if (inst == nullptr || def == nullptr || w.window == kNoWindow ||
      (w.flags & kMantEnableByMode) == 0 || (w.flags & kMantNoControls) != 0) {
    return;
  }
  const int mode = inst->mode;
  const bool read_only = ReadOnly(w);
  // A read-only window opens only the current index's key fields; the lines mode of a document and
  // any mode with Modify open all; index search opens the current key; any other mode opens all
  // but the protected key fields.
  auto enabled = [&](int n) {
    if (read_only) return IsCurrentKeyField(w, n);
    if (def->has_line_part() && (mode & 7) == kMantModeLines) return true;
    if ((mode & kMantModeModify) != 0) return true;
    if (mode == kMantModeIndexSearch) return IsCurrentKeyField(w, n);
    return !IsProtectedKeyField(w, n);
  };
  // The fields that open go first and the input moves to the current field
  // before the others close: a control that closes while it has the input
  // would hand it on to whichever control follows it.
  for (bool opening : {true, false}) {
    for (int n = 1; n <= def->field_count(); ++n) {
      const ScreenField* f = def->field(n);
      // Fields that failed to compile, hidden fields and line-part fields are never enabled or
      // disabled here.
      if (!f->status.ok() || f->hidden || def->in_line_part(n) || enabled(n) != opening) continue;
      (void)Windows().EnableField(w.window, n, opening);
    }
    // Focus is placed in the opening pass only, after the opened fields can take it and before any
    // field is closed.
    if (opening && inst->current_field > 0) {
      (void)Windows().FocusField(w.window, inst->current_field, true);
    }
  }
}

// A toolbar number of 0 or less falls to toolbar 1, one above 3 to toolbar 3.
const ToolbarDef& Toolbar(const Window& w) {
  return kToolbars[std::clamp(w.toolbar, 1, kToolbarCount) - 1];
}

// Whether a button of a document's toolbar has no use on this screen.
bool OffForGood(const Window& w, int op) {
  // A button_off hook decides for every toolbar; without one only toolbar 2 has buttons switched
  // off for good.
  if (w.hooks != nullptr && w.hooks->button_off != nullptr) return w.hooks->button_off(w, op);
  if (w.toolbar != 2) return false;
  AreaMark mark;
  switch (op) {
    case kOpFnd:
      return Trim(ScreenOption(kKwFastFind)).empty();
    case kOpSve:
    case kOpDde: {
      // Save and DDE are off while the main file's last operation ended at the file's end; with no
      // main file they stay on.
      const DataFileCtrl* ctrl = w.main_file != 0 ? DataFileControl(w.main_file) : nullptr;
      return ctrl != nullptr && ctrl->last_result == kResultEnd;
    }
    case kOpImp:
      return Trim(ScreenOption(kKwLoadImport)).empty();
    case kOpPrn:
      return Trim(ScreenOption(kKwDoc)).empty();
    default:
      return false;
  }
}

void EnableToolbar(const Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  if (inst == nullptr || w.window == kNoWindow) return;
  const ToolbarDef& bar = Toolbar(w);
  for (int i = 0; i < kToolbarSize; ++i) {
    // A button is off when its mask has the current mode's bit or it has no use on this screen: on
    // toolbar 2 Save's mask 7 turns it off in modes 0, 1 and 2.
    const bool off = (inst->mode < 16 && (bar.masks[i] & (1u << inst->mode)) != 0) ||
                     OffForGood(w, bar.ops[i]);
    (void)Windows().EnableControl(w.window, 3000 + bar.ops[i], !off);
  }
}

}  // namespace

Status CreateToolbar(const Window& w) {
  AreaMark mark;
  const ToolbarDef& bar = Toolbar(w);
  // The narrow symbols serve toolbar 1 only; the environment's button labels, when set, win over
  // both.
  const bool narrow = w.toolbar == 1 && ScreenGeometryInForce().columns <= kNarrowScreen;
  Slice captions = GetEnvironment(kEnvButtonLabels);
  if (!captions.ok() || Trim(captions).empty()) {
    captions = narrow ? Slice(kToolbarSymbols) : Message(bar.caption_message);
  }
  std::vector<ToolbarButton> buttons;
  for (int i = 0; i < kToolbarSize; ++i) {
    // Caption i+1 of the comma list names button i, so the caption list must follow the op order
    // of the toolbar.
    buttons.push_back(ToolbarButton{3000 + bar.ops[i], Trim(Item(captions, ',', i + 1)).str()});
  }
  return mark.Release(Windows().CreateToolbar(w.window, buttons, w.fixed_buttons));
}

// The bottom line: the index button at the left, the status box beside it.
Status CreateBottomLine(const Window& w, int columns) {
  const ScreenDefinition* def = Definition(w);
  // Without an index button the status box starts at column 1.
  int box_column = 1;
  if (def != nullptr && !def->has_line_part()) {
    ButtonSpec index;
    index.id = kMantIndexButton;
    index.text = "[ 1 ]";
    index.row = -1;
    index.column = 1;
    index.width = 7;
    Status s = Windows().CreateButton(w.window, index);
    if (!s.ok()) return s;
    // Column 9 leaves one blank column after the seven-column index button at column 1.
    box_column = 9;
  }
  ButtonSpec box;
  box.id = kMantStatusBox;
  box.row = -1;
  box.column = box_column;
  // The box runs to the right edge but never narrower than ten: 80 columns give 72, 12 columns
  // still give 10.
  box.width = std::max(10, columns - box_column + 1);
  return Windows().CreateTextBox(w.window, box);
}

namespace {

// The first field allowed in `mode`, in edit order; 0 when none is.
int FirstAllowedField(const Window& w, int mode) {
  // ScreenNextField(0, +1) gives the first field in edit order and 0 ends the walk.
  for (int n = ScreenNextField(0, +1); n > 0; n = ScreenNextField(n, +1)) {
    if (FieldAllowed(w, n, mode)) return n;
  }
  return 0;
}

// The mode of the current field.
int ComputedMode(const Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  const ScreenDefinition* def = Definition(w);
  const int n = inst->current_field;
  // A field number outside the definition counts as the saved mode.
  if (n < 0 || n > def->field_count()) return kMantModeSaved;
  // With first_field 5, fields 1-4 are header, field 5 the document type; screens with first_field
  // 0 skip both.
  if (def->first_field > 0 && n < def->first_field) return kMantModeHeader;
  if (def->first_field > 0 && n == def->first_field) return kMantModeDocumentType;
  if (def->in_line_part(n)) return kMantModeLines;
  // Only a screen with a line part has a summary: the fields after bounds_last.
  if (def->has_line_part() && n > def->bounds_last) return kMantModeSummary;
  return IsCurrentKeyField(w, n) ? kMantModeIndexSearch : kMantModeEditing;
}

// The key fields show the record's key again.
void CopyKeyFieldsFromRecord(const Window& w) {
  if (w.main_file == 0) return;
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  // kCurFil is pointed at the main file for the refresh and restored afterwards, so the caller's
  // current file is unchanged.
  uint16_t current = Word(kCurFil);
  SetWord(kCurFil, static_cast<uint16_t>(w.main_file));
  (void)ScreenRefreshFields(kMaskFiles, KeyFields(w, inst->index));
  SetWord(kCurFil, current);
}

}  // namespace

// ---- Keys and fields -------------------------------------------------------------------

std::vector<int> KeyFields(const Window& w, int key) {
  // One field per key segment, in segment order: the first field bound to that file field;
  // segments with no field on screen are skipped, so the vector can be shorter than the key.
  std::vector<int> out;
  const ScreenDefinition* def = Definition(w);
  KeyLayout layout;
  // No definition, no main file or an unreadable key layout gives an empty list.
  if (def == nullptr || w.main_file == 0 || !KeySegments(w.main_file, key, &layout).ok()) {
    return out;
  }
  for (int s = 0; s < layout.count; ++s) {
    for (int n = 1; n <= def->field_count(); ++n) {
      const ScreenField* f = def->field(n);
      if (f->status.ok() && f->file == w.main_file && f->file_field == layout.fields[s]) {
        out.push_back(n);
        break;
      }
    }
  }
  return out;
}

bool IsCurrentKeyField(const Window& w, int n) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  if (inst == nullptr) return false;
  std::vector<int> keys = KeyFields(w, inst->index);
  return std::find(keys.begin(), keys.end(), n) != keys.end();
}

// A field of the current index's key or of index 1's key is protected.
bool IsProtectedKeyField(const Window& w, int n) {
  if (IsCurrentKeyField(w, n)) return true;
  std::vector<int> keys = KeyFields(w, 1);
  return std::find(keys.begin(), keys.end(), n) != keys.end();
}

// Each segment's screen text is padded or cut to its file width: widths 4 and 6 with "AB" and
// "12345678" give "AB  123456"; a segment with no screen field gives blanks.
std::string ScreenKeyText(const Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  KeyLayout layout;
  std::string text;
  if (inst == nullptr || w.main_file == 0 ||
      !KeySegments(w.main_file, inst->index, &layout).ok()) {
    return text;
  }
  const ScreenDefinition* def = Definition(w);
  for (int s = 0; s < layout.count; ++s) {
    FieldDesc desc;
    // One segment whose description cannot be read empties the whole text.
    if (!FieldInfo(w.main_file, layout.fields[s], &desc).ok()) return std::string();
    std::string part;
    for (int n = 1; n <= def->field_count(); ++n) {
      const ScreenField* f = def->field(n);
      if (f->status.ok() && f->file == w.main_file && f->file_field == layout.fields[s]) {
        AreaMark mark;
        part = ScreenFieldText(n).str();
        break;
      }
    }
    part.resize(desc.width, ' ');
    text += part;
  }
  return text;
}

// ---- The mode machine --------------------------------------------------------------------

bool FieldAllowed(const Window& w, int n, int mode) {
  const ScreenDefinition* def = Definition(w);
  const ScreenField* f = def == nullptr ? nullptr : def->field(n);
  if (f == nullptr || !f->status.ok() || f->hidden || (f->flags & kFieldEditable) == 0) {
    return false;
  }
  if (ReadOnly(w)) return IsCurrentKeyField(w, n);
  if ((mode & kMantModeModify) != 0) return true;
  switch (mode) {
    case kMantModeIndexSearch:
      return IsCurrentKeyField(w, n);
    case kMantModeHeader:
    case kMantModeDocumentType:
    case kMantModeEditing:
      return !IsProtectedKeyField(w, n);
    default:
      return true;
  }
}

void MakeCurrent(Window& w, int n) {
  ScreenInstance* inst = ScreenInstanceAt(w.instance);
  if (inst == nullptr || n <= 0) return;
  // The window-field offset is reset only when the current field changes.
  if (inst->current_field != n) inst->window_field = 0;
  inst->current_field = n;
  // kCurEdFld mirrors the current field for the rest of the runtime.
  SetWord(kCurEdFld, static_cast<uint16_t>(n));
  if (w.window != kNoWindow) (void)Windows().FocusField(w.window, n, true);
}

void SetMode(Window& w, int mode) {
  ScreenInstance* inst = ScreenInstanceAt(w.instance);
  if (inst == nullptr) return;
  const int old = inst->mode;
  if (mode == kMantModeComputed) {
    // The computed mode keeps the Modify bit of the old mode: a changed record stays changed as
    // the user moves between parts.
    mode = ComputedMode(w) | (old & kMantModeModify);
    // Entering index search shows the record's key again in the current index's key fields.
    if ((mode & 7) == kMantModeIndexSearch) CopyKeyFieldsFromRecord(w);
  }
  inst->mode = static_cast<uint8_t>(mode);
  // Mode 8 exactly, header with Modify, always starts from the first field in edit order.
  if (mode == kMantModeModify) {
    MakeCurrent(w, ScreenNextField(0, +1));
  } else if (!FieldAllowed(w, inst->current_field, mode) && mode != kMantModeSaved &&
             (mode & 7) != kMantModeSaved) {
    int first = FirstAllowedField(w, mode);
    if (first > 0) MakeCurrent(w, first);
  }
  // Fields, toolbar and status follow the new mode on every change.
  RefreshMode(w);
}

void RefreshMode(Window& w) {
  EnableFields(w);
  EnableToolbar(w);
  ShowStatus(w);
}

void SelectNextIndex(Window& w) {
  ScreenInstance* inst = ScreenInstanceAt(w.instance);
  if (inst == nullptr || w.main_file == 0) return;
  const int keys = KeyCount(w.main_file);
  int next = inst->index;
  // An index whose key has no field on screen cannot be searched here.
  for (int tries = 0; tries < keys; ++tries) {
    next = next >= keys ? 1 : next + 1;
    if (!KeyFields(w, next).empty()) break;
  }
  inst->index = next;
  (void)DataFileSetKey(w.main_file, next);
  ShowStatus(w);
}

// ---- Action handler and mode hook ------------------------------------------------------------

void FirstFocus(Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  std::vector<int> keys = KeyFields(w, inst->index);
  // The first key field of the current index, else the first field allowed in the current mode;
  // neither gives no focus change.
  int n = keys.empty() ? FirstAllowedField(w, inst->mode) : keys.front();
  if (n > 0) MakeCurrent(w, n);
}

}  // namespace mant

using mant::Window;

Status MantActionWin(void* context, int action) {
  auto* w = static_cast<Window*>(context);
  if (w == nullptr || ScreenInstanceAt(w->instance) == nullptr) return Status::kScreenEnviron;
  // The window's screen instance is made current first, as the calls below act on the current
  // screen.
  if (ScreenCurrentNumber() != w->instance) {
    Status s = ScreenSwitchTo(w->instance);
    if (!s.ok()) return s;
  }
  // Only the low byte selects the action.
  switch (action & 0xFF) {
    case kActCloseWindow:
      // Closing returns at once: the window is gone and nothing is refreshed.
      if (w->window != kNoWindow) (void)Windows().CloseWindow(w->window, Status::kOk);
      return Status::kOk;
    case kActFirstFocus:
      mant::FirstFocus(*w);
      break;
    default: {
      Status s = mant::MantAction(*w, action);
      // A failed action is returned without refreshing the mode.
      if (s != Status::kOk) return s;
      break;
    }
  }
  // The instance can be closed by the action itself, so the refresh is skipped then.
  if (ScreenInstanceAt(w->instance) != nullptr) mant::RefreshMode(*w);
  return Status::kOk;
}

int MantModeHook(void* context, int mode_before, int mode_after, int action) {
  (void)context;
  // -1 means no follow-on action.
  int next = -1;
  const int a = action & 0xFF;
  if (mode_before == kMantModeIndexSearch && a == kActPrevious) {
    next = kActNextIndex;
  } else if (mode_before == kMantModeIndexSearch && mode_after == kMantModeEditing) {
    next = kActLookUp;
  } else if (mode_after == kMantModeSaved || mode_after == (kMantModeSaved | kMantModeModify)) {
    next = kActSave;
  }
  // A follow-on equal to the action just handled is dropped, so the hook never hands back the same
  // action.
  return next == action ? -1 : next;
}

// ---- Opening and closing ---------------------------------------------------------------------

MaintenanceRequest ParseMaintenanceRequest(Slice parameters, int default_flags) {
  MaintenanceRequest r;
  auto item = [&](int n) { return Trim(Item(parameters, ',', n)); };
  Slice first = item(1);
  // "CUST;Main,3" gives file CUST, name Main and number 3; "CUST,3" leaves the name empty.
  r.file = first;
  if (FindChar(first, ';', true) != kNotFound) {
    r.file = Trim(Item(first, ';', 1));
    r.name = Trim(Item(first, ';', 2));
  }
  r.number = Integer(item(2));
  r.columns = Integer(item(3));
  r.rows = Integer(item(4));
  r.main_file = Integer(item(5));
  // An empty item 7 takes the default flags, while an explicit "0" gives no flags.
  r.flags = item(7).empty() ? default_flags : Integer(item(7));
  r.extra = item(8);
  // An empty item 10 keeps -1, so `_WMAXROW` is left alone.
  if (!item(10).empty()) r.max_rows = Integer(item(10));
  return r;
}

namespace mant {

Status LoadRequestedScreen(const MaintenanceRequest& r) {
  ScreenLoadRequest load;
  load.file = r.file;
  load.name = r.name;
  load.number = r.number;
  std::string size;
  // The size is passed only when a dimension is given: columns 80 and rows 0 give "80,0".
  if (r.columns > 0 || r.rows > 0) size = std::to_string(r.columns) + "," + std::to_string(r.rows);
  load.size = Slice::Of(size);
  load.main_file = r.main_file;
  load.extra = r.extra;
  return ScreenLoad(load);
}

// A field the screen could not compile: the layout file and its line.
Status UnusableField(const MaintenanceRequest& r) {
  const ScreenDefinition* def = ScreenCurrentDefinition();
  // Only the first field that failed is reported, with the layout file name and that field's spec.
  for (int n = 1; def != nullptr && n <= def->field_count(); ++n) {
    const ScreenField* f = def->field(n);
    if (f->status.ok()) continue;
    AreaMark mark;
    Slice detail = Concat({DefinitionFileName(r.file, kDefScreen), ": ", Slice::Of(f->spec)});
    return mark.Release(SetDetail(f->status, detail));
  }
  return Status::kOk;
}

// The open set of the screen: OPEN$ with the main file added when its last
// item does not name it.
std::string OpenSetText(int main_file) {
  AreaMark mark;
  std::string set = Trim(ScreenOption(kKwOpen)).str();
  if (main_file == 0) return set;
  // The file of the last OPEN$ item is read as a number, else looked up by name.
  Slice last = Trim(Item(Slice::Of(set), ',', CountItems(Slice::Of(set), ',')));
  Slice last_file = Trim(Item(last, ';', 1));
  int named = Integer(last_file);
  if (named == 0 && !last_file.empty()) named = FileByName(last_file);
  // OPEN$ "3,7" with main file 5 gives "3,7,5"; "3,5;x" stays as is; an empty OPEN$ gives "5".
  if (set.empty() || named != main_file) {
    if (!set.empty()) set += ",";
    set += std::to_string(main_file);
  }
  return set;
}

// Applies SET$ item `item`: a SCRBACK request, or an expression.
Status ApplySetItem(int item) {
  AreaMark mark;
  Slice value = Trim(ScreenOption(kKwSet, item));
  if (!value.ok() || value.empty()) return mark.Release(Status::kOk);
  bool handled = false;
  // A SET$ item that SCRBACK does not handle is evaluated as an expression; an empty item does
  // nothing.
  Status s = ScreenScrback(value, ScrbackUse::kRestore, &handled);
  if (!handled) s = EvaluateForErrors(value);
  return mark.Release(s);
}

}  // namespace mant

namespace {

using mant::ApplySetItem;
using mant::OpenSetText;
using mant::UnusableField;

// A scanner on a serial port (SCANDEF$ while CHKSCAN is nonzero) needs the
// serial port of the devices; until it is there the window goes on without
// it, as it does for a port that answers 148.
Status StartScanner() {
  AreaMark mark;
  // The scanner is wanted only when SCANDEF$ is set and CHKSCAN evaluates to nonzero.
  Slice definition = Trim(ScreenOption(kKwScanDef));
  Slice check = EvaluateToText("CHKSCAN");
  if (!definition.ok() || definition.empty() || !check.ok() || Integer(check) == 0) {
    return mark.Release(Status::kOk);
  }
  SetWord(kSerial, 0);
  // The caller clears this status and its detail and opens the window without the scanner.
  return mark.Release(SetDetail(Status::kFeatureRemoved, definition));
}

// What CloseEverything must undo: whether OpenSet pushed a level, and the relational update mark,
// -1 when nothing was loaded.
struct OpenWindowState {
  bool set_opened = false;
  int relupdate_mark = -1;
};

void CloseEverything(mant::Window& w, const OpenWindowState& opened, int base) {
  // The steps run in reverse of the opening: open set, relational updates, extra text, screen
  // instances, serial port, geometry.
  if (opened.set_opened) (void)OpenSet("RESTORE");
  if (opened.relupdate_mark >= 0) (void)RelUpdateUnload(w.main_file, opened.relupdate_mark);
  if (w.extra_pending) (void)strtab::Pop(strtab::kExtraText);
  w.extra_pending = false;
  while (ScreenInstanceCount() > base) (void)ScreenCloseInstance(ScreenInstanceCount() - 1);
  SetWord(kSerial, 0);
  ScreenGeometryReset();
}

}  // namespace

Status RunMaintenanceWindow(Slice parameters, int default_flags) {
  if (!parameters.ok()) return parameters.status();
  AreaMark mark;
  const MaintenanceRequest r = ParseMaintenanceRequest(parameters, default_flags);
  // A request without a screen file fails before any window or margin changes.
  if (r.file.empty()) return mark.Release(SetDetail(Status::kBadInputData, "MantWindow"));
  ScreenGeometrySetMargins(0, 1, 1);
  if (r.max_rows >= 0) SetWord(kWMaxRow, static_cast<uint16_t>(r.max_rows));
  // Every instance at or above this count belongs to this window and is closed with it.
  const int base = ScreenInstanceCount();

  mant::Window w;
  w.flags = r.flags;
  w.main_file = r.main_file;
  WindowRequest wr;
  wr.kind = 3;
  Slice title = Trim(Item(Message(mant::kTitleMessage), ',',
                          (r.flags & kMantEnableByMode) != 0 ? 1 : 2));
  wr.title = title;
  // -1 asks for the size the window layer chooses when the request gives none.
  wr.columns = r.columns > 0 ? r.columns : -1;
  wr.rows = r.rows > 0 ? r.rows : -1;
  Status opened;
  w.window = Windows().OpenWindow(wr, &opened);
  if (w.window == kNoWindow) {
    ScreenGeometryReset();
    // A window that failed without a status reports a windows control error.
    return mark.Release(opened.ok() ? Status(Status::kWindowsControlError) : opened);
  }

  OpenWindowState state;
  // Every failure after the window opened closes the window with the failing status and undoes
  // what was set up so far.
  auto fail = [&](Status why) {
    if (w.window != kNoWindow) (void)Windows().CloseWindow(w.window, why);
    CloseEverything(w, state, base);
    return mark.Release(why);
  };

  Status s = mant::LoadRequestedScreen(r);
  if (!s.ok()) return fail(s);
  w.instance = ScreenCurrentNumber();
  // The extra text is popped when the window closes, also on failure.
  w.extra_pending = true;
  ScreenInstance* inst = ScreenCurrentInstance();
  inst->window = w.window;
  // Item 5 wins; otherwise the screen definition's main file is used.
  if (w.main_file == 0) w.main_file = ScreenCurrentDefinition()->main_file;
  s = UnusableField(r);
  if (!s.ok()) return fail(s);
  s = ScreenSetWin(r.flags);
  if (!s.ok()) return fail(s);

  if ((r.flags & kMantOpenSet) != 0) {
    AreaMark inner;
    const int depth = OpenSetDepth();
    s = OpenSet(Slice::Of(OpenSetText(w.main_file)));
    SetWord(kIer, s.code());
    // The open set is restored on close only when OpenSet pushed a level, even if it then reported
    // a warning.
    state.set_opened = OpenSetDepth() > depth;
    // Codes from 128 stop the opening; lower codes are kept in kIer and the opening goes on.
    if (s.code() >= 128) return fail(s);
    Slice relopt = Trim(ScreenOption(kKwRelOpt));
    // Relational updates load only for an open set result up to 2, a main file, and a REL option
    // other than none.
    if (s.code() <= 2 && w.main_file != 0 && relopt.view() != kRelUpdateNone) {
      state.relupdate_mark = RelUpdateMark();
      s = RelUpdateLoad(w.main_file, relopt);
      if (s.code() >= 128) return fail(s);
    }
  }
  if ((r.flags & kMantDeleteLayout) != 0) {
    AreaMark inner;
    (void)FileDelete(DefinitionFileName(r.file, kDefScreen));
  }
  // SET$ item 1 runs after the open set, so it sees the files open.
  s = ApplySetItem(1);
  if (s.code() >= 128) return fail(s);

  DataFileCtrl* ctrl = w.main_file != 0 ? DataFileControl(w.main_file) : nullptr;
  int start = (r.flags & kMantStartEditing) != 0 ? kMantModeEditing : kMantModeIndexSearch;
  if (ctrl == nullptr) start = kMantModeEditing;
  else if (ctrl->last_result != 0) start = kMantModeModify;
  if (ctrl != nullptr && (r.flags & kMantEnableByMode) != 0 &&
      (r.flags & kMantStartEditing) == 0) {
    // An index outside 1..KeyCount falls back to index 1 before the first read.
    if (inst->index < 1 || inst->index > KeyCount(w.main_file)) inst->index = 1;
    (void)DataFileSetKey(w.main_file, inst->index);
    // A Modify start clears the record; any other reads the first record by the chosen index.
    const int read = start == kMantModeModify ? kMoveClear : kMoveFirst;
    s = RecordExecute(w.main_file, read, Slice(), Slice(), Slice());
    if (s.code() >= 128) return fail(s);
    // The window opens on the record it read, so that PgDn goes on from
    // what the user sees.
    if (s.ok()) {
      uint16_t current = Word(kCurFil);
      SetWord(kCurFil, static_cast<uint16_t>(w.main_file));
      // kCurFil is pointed at the main file so all fields reload from it, then restored.
      s = ScreenRefreshRange(kMaskReload, 1, -1);
      SetWord(kCurFil, current);
      if (s.code() >= 128) return fail(s);
      (void)ScreenTakeSaved();
    }
  }
  if ((r.flags & kMantStartEditing) != 0) {
    // Every field is computed once, so an editing start shows derived values.
    s = ScreenRefreshRange(kMaskCompute, 1, -1);
    if (s.code() >= 128) return fail(s);
    (void)ScreenTakeSaved();
  }
  s = StartScanner();
  if (s == Status::kFeatureRemoved) {
    ClearDetail();
    s = Status::kOk;
  }
  // Codes up to 121 let the window open.
  if (s.code() > 121) return fail(s);

  s = mant::CreateToolbar(w);
  if (s.ok()) s = mant::CreateBottomLine(w, ScreenGeometryInForce().columns);
  if (!s.ok()) return fail(s);
  // The context is this frame's w, valid only while RunWindow runs below.
  ScreenActionSet(ScreenCallbacks{&MantActionWin, &MantModeHook, nullptr, &w});
  // The key field gets the focus before SetMode, so index search keeps it instead of moving to the
  // first allowed field.
  if (start == kMantModeIndexSearch) mant::FirstFocus(w);
  mant::SetMode(w, start);
  SetWord(kLastKey, kKeyOther);
  (void)Windows().RunWindow(w.window);
  // The window is closed by now, so its handle is dropped before the cleanup.
  w.window = kNoWindow;
  CloseEverything(w, state, base);
  // A window that ran reports success whatever the user did in it.
  return mark.Release(Status::kOk);
}

Status MaintenanceProcess(int process, Slice parameters) {
  (void)process;
  // The process number is not used: both processes open the same window with the default flags.
  return RunMaintenanceWindow(parameters, kMantDefaultFlags);
}

void InstallMaintenanceWindows() {
  // Both maintenance processes share one handler and need a window.
  SetProcessHandler(kProcMantAux, &MaintenanceProcess, /*needs_window=*/true);
  SetProcessHandler(kProcMantMain, &MaintenanceProcess, /*needs_window=*/true);
}

}  // namespace tessaly
