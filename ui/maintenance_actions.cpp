// The actions of the maintenance window: the walk through the fields by
// mode, Esc, closing, the look-up by key, the field search, the record
// operations with their confirmations and warnings, the F1 menu with help
// pages, field windows and the calculator applets, scanned codes, and the
// operation log.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/process.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/engine/datafile.h"
#include "data/io/log.h"
#include "data/definitions/parameters.h"
#include "data/records/record_ops.h"
#include "data/definitions/structures.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "ui/accept.h"
#include "ui/maintenance_internal.h"
#include "ui/screen_internal.h"

namespace tessaly::mant {

namespace {

constexpr int kOutcomeMessage = 23;
constexpr int kKeyUpdateCanceled = 24;
constexpr int kDeleteQuestion = 25;
constexpr int kLossOfData = 18;
constexpr int kFieldSearchTitle = 96;
constexpr int kHelpChoice = 70;
constexpr int kHelpCaption = 71;
constexpr int kHelpMissing = 72;
constexpr int kUntitledWindow = 73;
constexpr int kMessageLimit = 384;
constexpr int kValueRefused = 123;
constexpr int kMaxScannedCode = 20;
constexpr uint16_t kScrStatPaging = 64;  // `_SCRSTAT`: dependants run from PgUp/PgDn
constexpr uint16_t kTraceOperations = 64;
constexpr int kTitleItem = 9;

// The two calculator applets of the F1 menu: each amount typed in "Kgs:"
// is added to "Tot:" (PgDn adds and stays; Enter takes the total), whose
// value goes into the field the menu was opened from.
constexpr char kCalculator[] =
    "Accept 'Kgs:':'26','Tot:':'26' /FD$=\"_SUM#,_TOT#\":ASSIGN$=\",_SUM#+_TOT#\":"
    "_SUM#$=\"_TOT#\":NOEDIT$=\"_TOT#\"";
constexpr char kAddApplet[] =
    "Accept 'Kgs:':'26':,'Tot:':'26' /ASSIGN$=\"0,_SCRF1#+_SCRF2#\":"
    "_SCRF1#$=\"_SCRF2#,_SCRF1#\":NOEDIT$=\"_SCRF2#\":WRITE$=\"_clc#=_SCRF2#\"";
constexpr char kApplets[] = "Calculator,Add_Applet";

const ScreenDefinition* Definition(const Window& w) {
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  return inst == nullptr ? nullptr : ScreenDefinitionAt(inst->definition);
}

ScreenInstance& Instance(const Window& w) { return *ScreenInstanceAt(w.instance); }

// Runs `fn` with the main file as the current file.
template <typename Fn>
auto OverMainFile(const Window& w, Fn fn) {
  const uint16_t current = Word(kCurFil);
  SetWord(kCurFil, static_cast<uint16_t>(w.main_file));
  auto result = fn();
  SetWord(kCurFil, current);
  return result;
}

}  // namespace

void Warn(int outcome) {
  AreaMark mark;
  if (outcome > 9) {
    (void)ShowError(Status(static_cast<uint16_t>(outcome)));
    return;
  }
  Slice text = Trim(Item(Message(kOutcomeMessage), ',', outcome));
  if (!text.empty()) (void)ShowMessageBox(text, Slice(), BoxKind::kWarning);
}

namespace {

Status ClearAllFields() {
  Status s = ScreenRefreshRange(kMaskClearAll, 1, -1);
  (void)ScreenTakeSaved();
  return s;
}

Status ReloadAllFields(const Window& w, uint16_t mask) {
  Status s = OverMainFile(w, [&] { return ScreenRefreshRange(mask, 1, -1); });
  (void)ScreenTakeSaved();
  return s;
}

// The text the user is typing in the current field counts even when a
// command came without the focus leaving it (a toolbar button's letter).
Status ReadCurrentControl(const Window& w) {
  const ScreenInstance& inst = Instance(w);
  if (w.window == kNoWindow || inst.current_field <= 0 || Word(kLastKey) != kKeyOther) {
    return Status::kOk;
  }
  const ScreenField* f = Definition(w)->field(inst.current_field);
  if (f == nullptr || !f->status.ok() || f->hidden || (f->flags & kFieldEditable) == 0) {
    return Status::kOk;
  }
  AreaMark mark;
  Slice typed = Windows().FieldControlText(w.window, inst.current_field);
  if (Trim(typed).view() == Trim(screens::DisplayText(*f, ScreenFieldText(inst.current_field))).view()) {
    return mark.Release(Status::kOk);
  }
  return mark.Release(ScreenSetField(kMaskTypedFiles, inst.current_field, typed));
}

// ---- Key texts of the record buffers -----------------------------------------------------

struct KeySpan {
  uint16_t offset = 0;
  uint16_t length = 0;
};

// The bytes of the record that the protected key fields show: key 1 and
// the current index.
std::vector<KeySpan> ProtectedSpans(const Window& w) {
  std::vector<KeySpan> spans;
  for (int key : {1, Instance(w).index}) {
    KeyLayout layout;
    if (!KeySegments(w.main_file, key, &layout).ok()) continue;
    for (int s = 0; s < layout.count; ++s) {
      spans.push_back(KeySpan{layout.segments[s].offset, layout.segments[s].length});
    }
  }
  return spans;
}

bool KeysDiffer(const Window& w) {
  RecordBuffers b = FileRecordBuffers(w.main_file);
  if (b.current == nullptr || b.saved == nullptr) return false;
  for (const KeySpan& k : ProtectedSpans(w)) {
    if (k.offset + k.length > b.length) continue;
    if (std::memcmp(b.current + k.offset, b.saved + k.offset, k.length) != 0) return true;
  }
  return false;
}

void RestoreKeys(const Window& w) {
  RecordBuffers b = FileRecordBuffers(w.main_file);
  if (b.current == nullptr || b.saved == nullptr) return;
  for (const KeySpan& k : ProtectedSpans(w)) {
    if (k.offset + k.length > b.length) continue;
    std::memcpy(b.current + k.offset, b.saved + k.offset, k.length);
  }
}

bool Key1Blank(const Window& w) {
  AreaMark mark;
  Slice key = DataFileKeyText(w.main_file, 1, 1);
  return key.ok() && Trim(key).empty();
}

// ---- The operation log --------------------------------------------------------------------

void LogOperation(const Window& w, int code, Status result) {
  if ((Word(kTrace) & kTraceOperations) == 0) return;
  AreaMark mark;
  const DataFileCtrl* ctrl = DataFileControl(w.main_file);
  RecordBuffers b = FileRecordBuffers(w.main_file);
  Slice user = Trim(Item(GetEnvironment(kEnvDatabase), ',', 3));
  std::string line = "User:" + (user.ok() ? user.str() : std::string()) +
                     " Cmd:" + RecordOpName(code).str() +
                     " IER:" + std::to_string(result.code()) +
                     " IER():" + std::to_string(ctrl != nullptr ? ctrl->last_result : 0) +
                     " Key:<" + DataFileKeyText(w.main_file, 0, 1).str() + ">" +
                     " Keyr:<" + DataFileKeyText(w.main_file, 0, 2).str() + ">" +
                     " Data:<" +
                     (b.current != nullptr ? std::string(b.current, b.length) : std::string()) + ">";
  LogLine(Slice::Of(line), kTraceOperations);
}

// ---- Record operations --------------------------------------------------------------------

// The current field's check (ALARM$): 0 when it holds, else reported.
Status CurrentFieldCheck(const Window& w) {
  const ScreenField* f = Definition(w)->field(Instance(w).current_field);
  if (f == nullptr || !f->status.ok() || f->alarm.empty()) return Status::kOk;
  Status check = screens::FieldCondition(f->alarm);
  if (check == Status(1)) return Status::kOk;
  return check.code() >= 128 ? check : ReportRefusal();
}

Status RecordOp(Window& w, int code) {
  if (w.main_file == 0 || code < 1 || code > kRecordOpCount) return Status::kOk;
  ScreenInstance& inst = Instance(w);
  const ScreenDefinition* def = Definition(w);
  const DataFileCtrl* ctrl = DataFileControl(w.main_file);
  if (ctrl == nullptr) return Status::kOk;
  Status read = ReadCurrentControl(w);
  if (read.code() >= 128) return read;
  if (code == kOpSve && ctrl->last_result != 0) code = kOpNew;
  int flags = RecordOpFlags(code);
  // The operations that only other windows give a meaning do nothing here.
  if ((flags & kOpMoveMask) == kOpNoRecordAction) return Status::kOk;
  {
    AreaMark mark;
    flags &= ~Integer(ScreenOption(kKwVoidMode));
  }

  // PgUp and PgDn on a field with an update list recompute what depends on
  // it instead of moving.
  const int key = Word(kLastKey);
  const ScreenField* f = def->field(inst.current_field);
  if ((key == kKeyPgUp || key == kKeyPgDn) && f != nullptr && !f->update_list.empty()) {
    const bool had = TestBits(kScrStat, kScrStatPaging);
    (void)SetBits(kScrStat, kScrStatPaging);
    Status s = ScreenRunDependants(kMaskTyped, inst.current_field);
    if (!had) (void)ClearBits(kScrStat, kScrStatPaging);
    return s.code() >= 128 ? s : Status(Status::kOk);
  }

  if (code == kOpDel) {
    AreaMark mark;
    if (!AskYesNo(Message(kDeleteQuestion))) return Status::kOk;
  }
  // A value its field's check refused is not saved by a key that saves
  // without leaving the field.
  if ((flags & kOpApply) != 0) {
    Status check = CurrentFieldCheck(w);
    if (!check.ok()) return check;
  }

  if (ctrl->last_result < 2 && KeysDiffer(w)) {
    {
      AreaMark mark;
      (void)ShowMessageBox(Message(kKeyUpdateCanceled), Slice(), BoxKind::kWarning);
    }
    RestoreKeys(w);
    (void)OverMainFile(w, [&] { return ScreenRefreshFields(kMaskTypedFiles, KeyFields(w, inst.index)); });
    flags = 0;
  }

  // A record typed as new is inserted, so that a key already in the file
  // is refused instead of stored twice; one without a key is refused too.
  const bool is_new = DataFileLoadedRecord(w.main_file) < 0 && RecordChanged(w.main_file);
  if (is_new && (flags & kOpActionMask) == kOpRewriteRecord) {
    if (Key1Blank(w)) {
      Warn(kResultKeyExists);
      SetMode(w, kMantModeComputed);
      return Status::kOk;
    }
    flags = (flags & ~kOpActionMask) | kOpInsertRecord;
  }

  AreaMark mark;
  std::string find_key;
  if ((flags & kOpFindKey) != 0) {
    find_key = code == kOpDel ? DataFileKeyText(w.main_file, 0, 2).str() : ScreenKeyText(w);
  }
  Slice selection = Trim(ScreenOption(kKwRelOpt));
  Status result = OverMainFile(w, [&] {
    return RecordExecute(w.main_file, flags, Slice::Of(find_key), selection, Slice());
  });
  // After a delete the file is placed on the key that followed it; that it
  // is not the deleted key is no news.
  if ((flags & kOpActionMask) == kOpDeleteRecord &&
      (result == Status(kResultNext) || result == Status(kResultEnd))) {
    result = Status::kOk;
  }
  if ((flags & kOpActionMask) != 0) result = RecordCommit(w.main_file, result);
  SetWord(kIer, result.code());
  LogOperation(w, code, result);
  if (result.code() >= 128) return mark.Release(result);
  if (result.code() > 0) Warn(result.code());
  // A save refused before anything was written leaves the screen as it
  // is, so that what was typed can be mended; so does a record another user
  // changed since it was read, so that this user's edits are not lost.
  if ((result == Status(kResultKeyExists) || result == Status(kResultConcurrentChange)) &&
      (flags & kOpActionMask) != 0) {
    SetMode(w, kMantModeComputed);
    return mark.Release(Status::kOk);
  }
  const bool moved = (flags & (kMoveNext | kMoveFirst)) != 0;
  Status refreshed = result.ok() && moved ? ReloadAllFields(w, kMaskReload) : ClearAllFields();
  if (refreshed.code() >= 128) return mark.Release(refreshed);
  if ((flags & kMoveClear) != 0) {
    AreaMark inner;
    Slice after = Trim(ScreenOption(kKwSet, 2));
    if (!after.empty()) {
      Status s = EvaluateForErrors(after);
      if (s.code() >= 128) return mark.Release(s);
    }
  }
  int mode = code == kOpNew ? kMantModeModify : kMantModeIndexSearch;
  if (result.ok() && moved) mode = kMantModeEditing;
  SetMode(w, mode);
  return mark.Release(Status::kOk);
}

// ---- Look-up by key and field search --------------------------------------------------------

Status LookUp(Window& w) {
  if (w.main_file == 0) return Status::kOk;
  ScreenInstance& inst = Instance(w);
  std::string key = ScreenKeyText(w);
  AreaMark mark;
  if (Trim(Slice::Of(key)).empty()) {
    SelectNextIndex(w);
    SetMode(w, kMantModeIndexSearch);
    return mark.Release(Status::kOk);
  }
  // The key as typed, then the first key that starts with it.
  Status found = DataFileFind(w.main_file, inst.index, Slice::Of(key), 0);
  if (found.code() > 0 && found.code() < 128) {
    found = DataFileFind(w.main_file, inst.index, Trim(Slice::Of(key), kTrimRight), 0);
  }
  if (found.code() >= 128) return mark.Release(found);
  if (found.ok()) {
    Status s = ReloadAllFields(w, kMaskTypedFiles);
    if (s.code() >= 128) return mark.Release(s);
    // What the refresh stored into the record is what was read.
    RecordBuffers b = FileRecordBuffers(w.main_file);
    if (b.current != nullptr && b.saved != nullptr) std::memcpy(b.saved, b.current, b.length);
    SetMode(w, kMantModeComputed);
    return mark.Release(Status::kOk);
  }
  // Past the last key is as much not found as before it.
  Warn(kResultNext);
  // Nothing typed as a key stays in the record that is still loaded.
  RecordBuffers b = FileRecordBuffers(w.main_file);
  if (b.current != nullptr && b.saved != nullptr) std::memcpy(b.current, b.saved, b.length);
  (void)ScreenRefreshFields(kMaskClearAll, KeyFields(w, inst.index));
  std::vector<int> keys = KeyFields(w, inst.index);
  if (!keys.empty()) MakeCurrent(w, keys.front());
  SetMode(w, kMantModeIndexSearch);
  return mark.Release(Status::kOk);
}

Status FieldSearch(Window& w) {
  if (w.main_file == 0) return Status::kOk;
  AreaMark mark;
  std::string list;
  std::vector<FieldDesc> fields;
  for (int n = 1; n <= FieldCount(w.main_file); ++n) {
    FieldDesc d;
    if (!FieldInfo(w.main_file, n, &d).ok()) continue;
    fields.push_back(d);
    std::string name(d.name.data(), d.name.size());
    if (!list.empty()) list += ",";
    // An explicit empty default: a search starts from nothing, not from the
    // values of whatever capture ran last. A date is offered as the text it
    // is stored as, since an empty date field would read as today.
    const char type = d.type == 'D' ? 'A' : d.type;
    list += "'" + name + ":':'" + std::string(1, type) + std::to_string(d.width) + "':" + name +
            "{}==:''";
  }
  AcceptResult r = AcceptAndStore(Message(kFieldSearchTitle), Slice::Of(list));
  if (r.status == Status::kUserCanceled) return mark.Release(Status::kOk);
  if (!r.status.ok()) return mark.Release(r.status);
  // Only the fields given take part in the condition.
  std::vector<std::string> values = screens::SplitOutside(r.values, ',');
  std::string condition;
  for (size_t i = 0; i < values.size() && i < fields.size(); ++i) {
    AreaMark item;
    Slice value = Trim(Unquote(Trim(Slice::Of(values[i]))));
    const FieldDesc& d = fields[i];
    const bool numeric = std::string_view("NL123456789").find(d.type) != std::string_view::npos;
    if (value.empty() || (numeric && ParseNumber(value) == 0)) continue;
    if (!condition.empty()) condition += "&&";
    // Stored texts are padded to their fields: a text given is the start of
    // the field's (a pattern of the comparison, which ignores the case).
    std::string given = value.str();
    if (!numeric && given.find('*') == std::string::npos) given += '*';
    condition += std::string(d.name.data(), d.name.size()) + "{}==" +
                 (numeric ? given : Quote(Slice::Of(given), '\'').str());
  }
  if (condition.empty()) return mark.Release(Status::kOk);
  Status found = OverMainFile(w, [&] {
    Status first = DataFileMove(w.main_file, kMoveFirst);
    if (first.code() != 0) return first;
    return RecordScan(w.main_file, kMoveNext, Slice::Of(condition), Slice());
  });
  if (found.code() >= 128) return mark.Release(found);
  if (!found.ok()) {
    Warn(found.code());
    return mark.Release(Status::kOk);
  }
  Status s = ReloadAllFields(w, kMaskReload);
  if (s.code() >= 128) return mark.Release(s);
  SetMode(w, kMantModeEditing);
  return mark.Release(Status::kOk);
}

// ---- Esc and closing -------------------------------------------------------------------------

// Whether the current field's control holds something else than its
// value: typed, but not yet taken (Esc takes nothing).
bool TypingPending(const Window& w) {
  const ScreenInstance& inst = Instance(w);
  const ScreenField* f = Definition(w)->field(inst.current_field);
  if (w.window == kNoWindow || f == nullptr || !f->status.ok() || f->hidden ||
      (f->flags & kFieldEditable) == 0) {
    return false;
  }
  AreaMark mark;
  Slice typed = Trim(Windows().FieldControlText(w.window, inst.current_field));
  return typed.view() != Trim(screens::DisplayText(*f, ScreenFieldText(inst.current_field))).view();
}

// Whether unsaved changes may go: nothing changed, or the user said so.
bool MayDropChanges(const Window& w) {
  if (w.main_file == 0 || Instance(w).mode < kMantModeEditing ||
      (!RecordChanged(w.main_file) && !TypingPending(w))) {
    return true;
  }
  AreaMark mark;
  return AskYesNo(Message(kLossOfData));
}

Status Escape(Window& w) {
  const ScreenDefinition* def = Definition(w);
  const int mode = Instance(w).mode;
  if (!MayDropChanges(w)) return Status::kOk;
  if (w.main_file != 0 && mode >= kMantModeEditing && RecordChanged(w.main_file)) {
    Status s = RecordExecute(w.main_file, kMoveClear, Slice(), Slice(), Slice());
    if (s.code() >= 128) return s;
  }
  if (w.main_file == 0 || mode < kMantModeIndexSearch ||
      (mode == kMantModeIndexSearch && def->first_field == 0)) {
    return Status(kResultCloseBit);
  }
  SetMode(w, mode == kMantModeIndexSearch ? kMantModeHeader : kMantModeIndexSearch);
  Status s = ClearAllFields();
  return s.code() >= 128 ? s : Status(Status::kOk);
}

// ---- Walking through the fields -------------------------------------------------------------

Status Walk(Window& w, int direction) {
  ScreenInstance& inst = Instance(w);
  const ScreenDefinition* def = Definition(w);
  const int mode = inst.mode;
  const int start = inst.current_field;
  int n = start;
  for (;;) {
    n = ScreenNextField(n, direction);
    if (n == -1) break;
    // While editing, the key fields and the first field are passed over.
    if (mode == kMantModeEditing &&
        (IsProtectedKeyField(w, n) || (def->first_field > 0 && n == def->first_field))) {
      continue;
    }
    // Back from the key fields of an index search goes nowhere: the hook
    // makes Shift+Tab select the next index.
    if (mode == kMantModeIndexSearch && direction < 0 && !IsCurrentKeyField(w, n)) n = -1;
    break;
  }
  if (n == -1) {
    if (direction < 0) return Status::kOk;
    // The end of the screen: the last field's check, then "Data saved".
    Status check = CurrentFieldCheck(w);
    if (!check.ok()) return check;
    SetMode(w, kMantModeSaved | (mode & kMantModeModify));
    return Status::kOk;
  }
  Status s = ScreenMoveTo(n);
  if (!s.ok()) return s;
  SetMode(w, kMantModeComputed);
  return Status::kOk;
}

// ---- The F1 menu, field windows and applets ---------------------------------------------------

// The entries of a field's window item: every ';' item but the last, which
// is the condition (an item alone is an entry that always opens).
struct FieldWindows {
  std::vector<std::string> entries;
  std::string condition;
};

FieldWindows WindowsOf(const ScreenField& f) {
  FieldWindows out;
  AreaMark mark;
  std::string item = Unquote(Trim(Slice::Of(f.window))).str();
  std::vector<std::string> parts = screens::SplitOutside(item, ';');
  for (std::string& p : parts) p = std::string(TrimView(p));
  if (parts.size() > 1) {
    out.condition = parts.back();
    parts.pop_back();
  }
  for (std::string& p : parts) {
    if (!p.empty()) out.entries.push_back(p);
  }
  return out;
}

std::string EntryTitle(const std::string& entry, int number) {
  AreaMark mark;
  std::vector<std::string> parts = screens::SplitOutside(entry, ',');
  if (parts.size() >= static_cast<size_t>(kTitleItem)) {
    std::string title(TrimView(parts[kTitleItem - 1]));
    if (!title.empty()) return Unquote(Slice::Of(title)).str();
  }
  return FormatMessage(kMessageLimit, Message(kUntitledWindow), number).str();
}

Status ShowHelp(const Window& w) {
  AreaMark mark;
  Slice help = Trim(ScreenOption(kKwHelp));
  if (help.empty()) return mark.Release(Status::kOk);
  const int field = Instance(w).current_field;
  std::string page;
  if (CountItems(help, ',') > 1) {
    std::string number = std::to_string(field);
    if (number.size() < 2) number.insert(0, 1, '0');
    Slice item = Trim(Item(help, ',', field));
    page = (item.empty() ? Trim(Item(help, ',', 1)) : item).str() + "," + number;
  } else {
    page = help.str() + "," + std::to_string(field);
  }
  return mark.Release(ShowScreenHelpPage(Slice::Of(page)));
}

// The value a capture left last: the last item of its values.
std::string LastValue(const AcceptResult& r) {
  std::vector<std::string> values = screens::SplitOutside(r.values, ',');
  if (values.empty()) return std::string();
  AreaMark mark;
  return Unquote(Trim(Slice::Of(values.back()))).str();
}

// A capture whose last value goes into the current field; its WRITE$
// option runs once it is confirmed.
Status RunCaptureEntry(Window& w, Slice title, Slice request) {
  AreaMark mark;
  Slice list = Trim(Rest(request, ' '));
  std::string write;
  {
    std::string fields, options;
    screens::SplitFieldList(list, &fields, &options);
    if (!options.empty() && ParameterSetPush(Slice::Of(options)).ok()) {
      write = Trim(ParameterValue(kKwWrite)).str();
      (void)ParameterSetPop();
    }
  }
  const int field = Instance(w).current_field;
  AcceptResult r = AcceptAndStore(title, list);
  if (r.status == Status::kUserCanceled) return mark.Release(Status::kOk);
  if (!r.status.ok()) return mark.Release(r.status);
  if (!write.empty()) {
    Status s = EvaluateForErrors(Slice::Of(write));
    if (s.code() >= 128) return mark.Release(s);
  }
  if (ScreenCurrentNumber() != w.instance) (void)ScreenSwitchTo(w.instance);
  if (field <= 0) return mark.Release(Status::kOk);
  Status s = ScreenSetField(kMaskTypedFiles, field, Slice::Of(LastValue(r)));
  return mark.Release(s.code() >= 128 ? s : Status(Status::kOk));
}

// Another process in a window of its own. The main file's position and
// buffers are kept across it: the window may open its files as a set of
// its own, which closes and reopens this window's file.
Status RunWindowRequest(Window& w, Slice request) {
  const bool keep = w.main_file != 0 && DataFileSaveState(w.main_file).ok();
  Status s = RunProcess(request);
  if (keep) (void)DataFileRestoreState(w.main_file);
  if (ScreenInstanceAt(w.instance) != nullptr && ScreenCurrentNumber() != w.instance) {
    (void)ScreenSwitchTo(w.instance);
  }
  if (s.code() >= 122) return s;
  return Status(kResultWindowRan);
}

// Runs an entry of the F1 menu or a field window.
Status RunEntry(Window& w, const std::string& entry, const std::string& title) {
  AreaMark mark;
  Slice request = Slice::Of(entry);
  Slice name = Trim(Item(Trim(request), ' ', 1));
  name = Trim(Item(name, ',', 1));
  Status s;
  switch (ItemPosition(Slice(kApplets), name, ',')) {
    case 1:
      s = RunCaptureEntry(w, Slice::Of(title), Slice(kCalculator));
      return mark.Release(s);
    case 2:
      s = RunCaptureEntry(w, Slice::Of(title), Slice(kAddApplet));
      return mark.Release(s);
    default:
      break;
  }
  if (name.view() == "Accept") return mark.Release(RunCaptureEntry(w, Slice::Of(title), request));
  if (name.view() == "Help") return mark.Release(ShowScreenHelpPage(Trim(Rest(Trim(request), ' '))));
  return mark.Release(RunWindowRequest(w, request));
}

Status F1Menu(Window& w) {
  const ScreenInstance& inst = Instance(w);
  const ScreenDefinition* def = Definition(w);
  AreaMark mark;
  std::vector<std::string> choices;
  const bool help = !Trim(ScreenOption(kKwHelp)).empty();
  if (help) choices.push_back(Trim(Message(kHelpChoice)).str());
  FieldWindows windows;
  if (const ScreenField* f = def->field(inst.current_field); f != nullptr && !f->window.empty()) {
    windows = WindowsOf(*f);
  }
  std::vector<std::string> titles;
  for (size_t i = 0; i < windows.entries.size(); ++i) {
    titles.push_back(EntryTitle(windows.entries[i], static_cast<int>(i + 1)));
    choices.push_back(titles.back());
  }
  if (choices.empty()) return mark.Release(Status::kOk);
  int choice = 1;
  if (choices.size() > 1) {
    const int anchor = Word(kLastKey) != kKeyOther ? inst.current_field : 0;
    choice = Windows().PopupMenu(w.window, anchor, choices);
  }
  if (choice < 1 || choice > static_cast<int>(choices.size())) return mark.Release(Status::kOk);
  if (help && choice == 1) return mark.Release(ShowHelp(w));
  const size_t entry = static_cast<size_t>(choice - (help ? 2 : 1));
  Status s = RunEntry(w, windows.entries[entry], titles[entry]);
  return mark.Release(s == Status(kResultWindowRan) ? Status(Status::kOk) : s);
}

// ---- Scanned codes ----------------------------------------------------------------------------

Status ScannedCode(Window& w) {
  AreaMark mark;
  std::string code = strtab::Top(strtab::kProcedureResults).str();
  (void)strtab::Pop(strtab::kProcedureResults);
  if (code.empty() || code.size() > static_cast<size_t>(kMaxScannedCode)) {
    return mark.Release(Status::kOk);
  }
  Status s = AssignText("_SCAN$", Slice::Of(code));
  if (s.failed()) return mark.Release(s);
  const int field = Instance(w).current_field;
  Slice set = Trim(ScreenOption(kKwScanSet, field));
  if (field <= 0 || set.empty()) return mark.Release(Status::kOk);
  Status window = screens::FieldCondition(Trim(ScreenOption(kKwScanWin, field)).str());
  if (window.code() >= 122) return mark.Release(window);
  if (window == Status(1)) {
    (void)ScreenSetField(kMaskStoreEmpty, field, Slice());
    return mark.Release(MantAction(w, kActEditMessage));
  }
  Slice value = EvaluateToText(set);
  if (!value.ok()) return mark.Release(value.status());
  s = ScreenSetField(kMaskTypedFiles, field, value);
  if (s.code() >= 128) return mark.Release(s);
  return mark.Release(ScreenDispatch(kActNext));
}

// The extra text of the loader: its first ':' item becomes the current
// field's value, its second names fields to refresh. Applied once.
Status ApplyExtraText(Window& w) {
  if (!w.extra_pending) return Status::kOk;
  w.extra_pending = false;
  AreaMark mark;
  std::string extra = strtab::Top(strtab::kExtraText).str();
  (void)strtab::Pop(strtab::kExtraText);
  if (extra.empty()) return mark.Release(Status::kOk);
  std::vector<std::string> items = screens::SplitOutside(extra, ':');
  const int field = Instance(w).current_field;
  if (!items.empty() && !TrimView(items[0]).empty() && field > 0) {
    Slice value = EvaluateToText(Slice::Of(items[0]));
    if (!value.ok()) return mark.Release(value.status());
    Status s = ScreenSetField(kMaskTyped, field, value);
    if (s.code() >= 128) return mark.Release(s);
  }
  if (items.size() >= 2) {
    Status s = ScreenRefreshFields(kMaskTyped, ScreenFieldsByNames(Slice::Of(items[1])));
    if (s.code() >= 128) return mark.Release(s);
  }
  return mark.Release(Status::kOk);
}

}  // namespace

Status FieldWindow(Window& w) {
  ScreenInstance& inst = Instance(w);
  const ScreenField* f = Definition(w)->field(inst.current_field);
  if (f == nullptr || f->window.empty()) return Status::kOk;
  FieldWindows windows = WindowsOf(*f);
  if (windows.entries.empty()) return Status::kOk;
  Status holds = screens::FieldCondition(windows.condition);
  if (holds.code() >= 122) return holds;
  const int field = inst.current_field;
  if (holds != Status(1)) {
    Status refused = ReportRefusal();
    (void)ScreenSetField(kMaskStoreEmpty, field, Slice());
    return refused;
  }
  inst.window_field = field;
  return RunEntry(w, windows.entries.front(), EntryTitle(windows.entries.front(), 1));
}

Status ReportRefusal() {
  // The box says what was refused: the current field's value.
  AreaMark mark;
  const ScreenInstance* inst = ScreenCurrentInstance();
  Slice value = inst != nullptr && inst->current_field > 0 ? Trim(ScreenFieldText(inst->current_field))
                                                          : Slice();
  Slice text = value.ok() && !value.empty() ? Concat({Message(kValueRefused), ": ", value})
                                            : Message(kValueRefused);
  (void)ShowError(SetDetail(Status::kBadUserData, text));
  return mark.Release(Status::kBadUserData);
}

Status MantAction(Window& w, int action) {
  const int a = action & 0xFF;
  const int parameter = (action >> 8) & 0xFF;
  ScreenInstance& inst = Instance(w);
  switch (a) {
    case kActEditMessage: {
      Status s = FieldWindow(w);
      return s == Status(kResultWindowRan) ? Status(Status::kOk) : s;
    }
    case kActHelp:
      return F1Menu(w);
    case kActCancel:
      return Escape(w);
    case kActScannerPort:
      // Codes of a scanner on a serial port come with the serial port.
      return Status::kOk;
    case kActScannedCode:
      return ScannedCode(w);
    case kActRecordOp:
      if (parameter == kOpFnd) return FieldSearch(w);
      if (parameter == kIndexButtonParameter) {
        if (inst.mode == kMantModeIndexSearch) SelectNextIndex(w);
        SetMode(w, kMantModeIndexSearch);
        std::vector<int> keys = KeyFields(w, inst.index);
        if (!keys.empty()) MakeCurrent(w, keys.front());
        Status s = ClearAllFields();
        return s.code() >= 128 ? s : Status(Status::kOk);
      }
      return RecordOp(w, parameter);
    case kActNextIndex: {
      SelectNextIndex(w);
      if ((inst.mode & 7) == kMantModeIndexSearch) {
        std::vector<int> keys = KeyFields(w, inst.index);
        if (!keys.empty()) MakeCurrent(w, keys.front());
      }
      SetMode(w, kMantModeComputed);
      return Status::kOk;
    }
    case kActClose:
      if (!MayDropChanges(w)) return Status::kOk;
      return Status(kResultClosed | kResultCloseBit);
    case kActRefused:
      return ReportRefusal();
    case kActLookUp:
      return LookUp(w);
    case kActSave:
      return RecordOp(w, kOpSve);
    case kActFocusField:
    case kActFieldEntered: {
      Status s = ApplyExtraText(w);
      if (s.code() >= 128) return s;
      if (a == kActFieldEntered) SetMode(w, kMantModeComputed);
      return Status::kOk;
    }
    default:
      break;
  }
  // Enter on a field that has a window and a value opens the window; once
  // it is closed, Enter goes on to the next field, so that the field can
  // be left with the key that reached it.
  const ScreenField* f = Definition(w)->field(inst.current_field);
  if (a == kActNext && Word(kLastKey) == kKeyEnter && f != nullptr && !f->window.empty()) {
    bool filled = false;
    {
      AreaMark mark;
      filled = !Trim(ScreenFieldText(inst.current_field)).empty();
    }
    if (filled) {
      Status s = FieldWindow(w);
      if (s != Status(kResultWindowRan) && !s.ok()) return s;
    }
  }
  switch (a) {
    case kActNext:
    case kActNextDown:
      return Walk(w, +1);
    case kActPrevious:
    case kActPreviousUp:
      return Walk(w, -1);
    default: {
      Status s = ScreenDefaultAction(action);
      if (s == Status(kResultEndOfScreen)) {
        Status check = CurrentFieldCheck(w);
        if (!check.ok()) return check;
        SetMode(w, kMantModeSaved | (inst.mode & kMantModeModify));
        return Status::kOk;
      }
      if (s == Status::kBadUserData) return ReportRefusal();
      if (s.ok()) SetMode(w, kMantModeComputed);
      return s;
    }
  }
}

}  // namespace tessaly::mant
