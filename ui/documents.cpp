// The document window: opening it from a request, its phases, loading,
// line editing over the grid, recalculating, saving and deleting documents.
// It is a maintenance window (ui/maintenance_internal.h) with a line grid
// and the document toolbars; the storage of header and lines is
// data/records/documents.h.

#include "ui/documents.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/hooks.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/process.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/documents.h"
#include "data/records/record_ops.h"
#include "data/records/relup.h"
#include "data/values/masks.h"
#include "expr/evaluator.h"
#include "output/device_dialogs.h"
#include "output/report.h"
#include "ui/accept.h"
#include "ui/choose.h"
#include "ui/grid.h"
#include "ui/maintenance.h"
#include "ui/maintenance_internal.h"
#include "ui/screen.h"
#include "ui/screen_internal.h"

namespace tessaly {
namespace {

// The phases of a document window: `_AUX` selects the phase's section of
// the parameter set while it runs.
// IMPORT is the section of the keywords that import lines (ACBOUND$, SET$,
// RD_COND$, WR_EXP$, EOT_EXP$), so that they do not mix with the window's
// own SET$.
constexpr char kPhaseNames[] = "INIT,LOAD,CHECK,SAVE,DELETE,IMPORT";
enum Phase : int { kPhaseInit = 1, kPhaseLoad, kPhaseCheck, kPhaseSave, kPhaseDelete, kPhaseImport };
constexpr int kAuxPrefixSlot = 8;  // string table 9: the prefixes `_AUX` selects

// Messages.
constexpr int kTitleMessage = 22;
constexpr int kOutcomeMessage = 23;
constexpr int kDeleteQuestion = 25;
constexpr int kGridChoices = 26;  // "View,Insert,Delete,Seek"
constexpr int kStatusTexts = 27;
constexpr int kLossOfData = 18;
constexpr int kNotDefined = 10;
constexpr int kNothingSelected = 7;
constexpr size_t kQuickSearchMost = 500;
constexpr int kInformationTitle = 12;
constexpr int kImportTitle = 58;  // "Import Window"
// Items of message 0027.
constexpr int kTextNew = 8;
constexpr int kTextModify = 9;
constexpr int kTextInsert = 10;
constexpr int kTextMaintenance = 11;
constexpr int kTextPrintOff = 12;
constexpr int kTextPrintOn = 13;
constexpr int kTextReadOnly = 14;
// The right click's choices mapped to the record operations they stand for
// (0: view the chosen line).
constexpr int kGridChoiceOps[] = {0, kOpIns, kOpDel, kOpFnd};

constexpr uint16_t kDocStHeader = 1;    // `_DOCST`: a header was read
constexpr uint16_t kDocStComplete = 2;  // a complete document is shown
constexpr int kVoidReadOnly = 0x400;    // VOIDMODE%: a loaded document is read-only
constexpr int kKeptByNewDocument = kDocPrintAfterSave | kDocLoadedOnce;

struct Document {
  mant::Window w;  // its owner is the document
  int flags = 0;
  int line_file = 0;
  int grid = 0;             // the level of the line grid
  bool insert_mode = true;  // MDE: lines inserted (insert) or edited in place
  std::vector<int> column_fields;
  std::string header_as_loaded;  // the header record as it was read
  std::string loaded_key;
  std::string found_key;  // the quick search's choice, to be loaded
};

// The document window open now (the quick search lists its documents).
Document* g_document = nullptr;

Document& Doc(mant::Window& w) { return *static_cast<Document*>(w.owner); }
const Document& Doc(const mant::Window& w) { return *static_cast<const Document*>(w.owner); }

const ScreenDefinition* Definition(const Document& d) {
  const ScreenInstance* inst = ScreenInstanceAt(d.w.instance);
  return inst == nullptr ? nullptr : ScreenDefinitionAt(inst->definition);
}
ScreenInstance& Instance(Document& d) { return *ScreenInstanceAt(d.w.instance); }

LineTable* Lines(const Document& d) { return d.grid > 0 ? GridRows(d.grid) : nullptr; }

bool InLines(Document& d) { return (Instance(d).mode & 7) == kMantModeLines; }

// Runs `fn` with `file` as the current file.
template <typename Fn>
auto OverFile(int file, Fn fn) {
  const uint16_t current = Word(kCurFil);
  SetWord(kCurFil, static_cast<uint16_t>(file));
  auto result = fn();
  SetWord(kCurFil, current);
  return result;
}

// ---- Status box and buttons -------------------------------------------------------------

std::string StatusItem(int item) {
  AreaMark mark;
  return Trim(Item(Message(kStatusTexts), ',', item)).str();
}

std::string DocumentStatusText(const mant::Window& w) {
  const Document& d = Doc(w);
  const ScreenInstance* inst = ScreenInstanceAt(w.instance);
  if (inst != nullptr && (inst->mode & 7) == kMantModeLines) {
    return StatusItem(d.insert_mode ? kTextInsert : kTextMaintenance);
  }
  int state = (d.flags & kDocReadOnly) != 0 ? kTextReadOnly
              : (d.flags & kDocExisting) != 0 ? kTextModify
                                              : kTextNew;
  return StatusItem(state) + "/" +
         StatusItem((d.flags & kDocPrintAfterSave) != 0 ? kTextPrintOn : kTextPrintOff);
}

// Whether the screen says how lines are imported: a record condition or
// a write condition in its IMPORT section.
bool ImportDefined() {
  AreaMark mark;
  SetWord(kAux, kPhaseImport);
  const bool defined = !Trim(ScreenOption(kKwRdCond)).empty() || !Trim(ScreenOption(kKwWrExp)).empty();
  SetWord(kAux, 0);
  return defined;
}

bool DocumentButtonOff(const mant::Window& w, int op) {
  const Document& d = Doc(w);
  AreaMark mark;
  switch (op) {
    case kOpFnd:
      return Trim(ScreenOption(kKwFastFind)).empty();
    case kOpDde:
      return (d.flags & kDocExisting) == 0 || (d.flags & kDocReadOnly) != 0;
    case kOpSve:
      return (d.flags & kDocReadOnly) != 0;
    case kOpImp:
      return (d.flags & kDocReadOnly) != 0 || !ImportDefined();
    case kOpPrn:
      return Trim(ScreenOption(kKwDoc)).empty();
    default:
      return false;
  }
}

bool DocumentReadOnly(const mant::Window& w) { return (Doc(w).flags & kDocReadOnly) != 0; }

constexpr mant::WindowHooks kHooks{&DocumentStatusText, &DocumentButtonOff, &DocumentReadOnly};

// The toolbar of the header (2) or of the lines (3).
void UseToolbar(Document& d, int toolbar) {
  if (d.w.toolbar == toolbar) return;
  d.w.toolbar = toolbar;
  (void)mant::CreateToolbar(d.w);
}

// ---- Phases ---------------------------------------------------------------------------

// Enters phase `phase`: its section of the parameter set is in use, and the
// hook PRCNAME$ names is called when USR_COND$ holds, the window's main file
// being the current file and its parameter set the set in use. The hook's
// status.
Status RunPhase(const Document& d, int phase) {
  const uint16_t current = Word(kCurFil);
  SetWord(kCurFil, static_cast<uint16_t>(d.w.main_file));
  SetWord(kAux, static_cast<uint16_t>(phase));
  AreaMark mark;
  Status result = Status::kOk;
  Slice procedure = Trim(ScreenOption(kKwPrcName));
  if (procedure.ok() && !procedure.empty()) {
    Slice condition = Trim(ScreenOption(kKwUsrCond));
    Status holds = condition.empty() ? Status(1) : Condition(condition);
    if (holds.failed()) {
      result = holds;
    } else if (holds == 1) {
      const int hook = Integer(Trim(Item(procedure, ':', 1)));
      Slice argument = Trim(Rest(procedure, ':'));
      // The hook reads its keywords (SET$, WR_EXP$ ...) from the window's
      // parameter set, in the phase's section.
      const ScreenDefinition* def = Definition(d);
      const bool pushed = def != nullptr && ParameterSetPush(Slice::Of(def->parameters)).ok();
      Slice answer = CallHook(hook, kActRecordOp, argument);
      if (pushed) (void)ParameterSetPop();
      if (!answer.ok()) result = answer.status();
    }
  } else if (!procedure.ok() && procedure.status().code() >= 128) {
    // An absent keyword reads as a variable that does not exist: no hook.
    result = procedure.status();
  }
  SetWord(kAux, 0);
  SetWord(kCurFil, current);
  return mark.Release(result);
}

// ---- Lines ------------------------------------------------------------------------------

// The line file's field a line field's variable stands for: "_QTY#" holds
// QTY; a field bound to the line file holds its own.
int LineFileField(const Document& d, const ScreenField& f) {
  if (f.file == d.line_file && f.file_field > 0) return f.file_field;
  std::string name = f.name;
  if (!name.empty() && name.front() == '_') name.erase(0, 1);
  if (!name.empty() && (name.back() == '$' || name.back() == '#')) name.pop_back();
  if (name.empty() || name.find('{') != std::string::npos) return 0;
  AreaMark mark;
  return std::max(0, FieldByName(d.line_file, Slice::Of(name)));
}

// The screen's options are the parameter set in use while the document
// storage reads its keywords (WRITECAB0$, WRITELINS$, LNASSIGN$ ...).
class ScreenSetInUse {
 public:
  explicit ScreenSetInUse(const ScreenDefinition* def)
      : pushed_(def != nullptr && ParameterSetPush(Slice::Of(def->parameters)).ok()) {}
  ~ScreenSetInUse() {
    if (pushed_) (void)ParameterSetPop();
  }
  ScreenSetInUse(const ScreenSetInUse&) = delete;
  ScreenSetInUse& operator=(const ScreenSetInUse&) = delete;

 private:
  bool pushed_;
};

DocumentSpec Spec(Document& d) {
  DocumentSpec spec;
  spec.header_file = d.w.main_file;
  spec.line_file = d.line_file;
  spec.header_key = 1;
  spec.lines = Lines(d);
  spec.column_fields = d.column_fields;
  return spec;
}

// The first editable line field, the last one.
int FirstLineField(const Document& d) {
  const ScreenDefinition* def = Definition(d);
  for (int n = def->bounds_first; n <= def->bounds_last; ++n) {
    const ScreenField* f = def->field(n);
    if (f->status.ok() && !f->hidden && f->edit_order > 0 && (f->flags & kFieldEditable) != 0) {
      return n;
    }
  }
  return def->bounds_first;
}

int LastLineField(const Document& d) {
  const ScreenDefinition* def = Definition(d);
  for (int n = def->bounds_last; n >= def->bounds_first; --n) {
    const ScreenField* f = def->field(n);
    if (f->status.ok() && !f->hidden && f->edit_order > 0 && (f->flags & kFieldEditable) != 0) {
      return n;
    }
  }
  return def->bounds_last;
}

// Whether row `row` holds no line: its first editable column is blank.
bool RowBlank(const Document& d, int row) {
  const LineTable* lines = Lines(d);
  if (lines == nullptr || row < 1 || row > lines->used_rows()) return true;
  const ScreenDefinition* def = Definition(d);
  int column = FirstLineField(d) - def->bounds_first + 1;
  return TrimView(lines->Cell(row, column).view()).empty();
}

// Each numeric column's sum over the lines goes into `_#(column)`, then the
// total assignments of FTCLC$ run over the header, and the fields of
// FLDUPDATE$ and the summary show the result.
Status Recalculate(Document& d) {
  AreaMark mark;
  Status s = EvaluateForErrors("_#('CLS')");
  if (s.code() >= 128) return mark.Release(s);
  LineTable* lines = Lines(d);
  const std::vector<GridColumn>* columns = GridColumns(d.grid);
  if (lines != nullptr && columns != nullptr) {
    for (size_t i = 0; i < columns->size(); ++i) {
      char type = (*columns)[i].type;
      if (std::string_view("NL123456789").find(type) == std::string_view::npos) continue;
      int64_t sum = 0;
      const int column = static_cast<int>(i) + 1;
      for (int row = 1; row <= lines->used_rows(); ++row) {
        AreaMark cell;
        sum = AddSaturated(sum, ParseNumber(Trim(lines->Cell(row, column))));
      }
      AreaMark step;
      Slice assignment =
          Concat({"_#(", Slice::Of(std::to_string(column)), ")=", FormatCurrent(sum)});
      s = EvaluateForErrors(assignment);
      if (s.code() >= 128) return mark.Release(s);
    }
  }
  Slice totals = Trim(ScreenOption(kKwFtClc));
  if (totals.ok() && !totals.empty()) {
    s = OverFile(d.w.main_file, [&] { return EvaluateForErrors(totals); });
    if (s.code() >= 128) return mark.Release(s);
  }
  std::vector<int> refresh = ScreenFieldsByNames(Trim(ScreenOption(kKwFldUpdate)));
  const ScreenDefinition* def = Definition(d);
  for (int n = def->bounds_last + 1; n <= def->field_count(); ++n) refresh.push_back(n);
  s = OverFile(d.w.main_file, [&] { return ScreenRefreshFields(kMaskCompute, refresh); });
  return mark.Release(s.code() >= 128 ? s : Status(Status::kOk));
}

// The row being edited goes back into its line: the editors' values (and
// what depends on them) into the cells. 0, 126 when a field's check
// refuses, or a status of 128 and more.
// Whether the editors of the edited row hold nothing.
bool EditorsBlank(const Document& d) {
  const ScreenDefinition* def = Definition(d);
  AreaMark mark;
  for (int n = def->bounds_first; n <= def->bounds_last; ++n) {
    const ScreenField* f = def->field(n);
    if (f->hidden || (f->flags & kFieldEditable) == 0 || f->edit_order == 0) continue;
    Slice typed = Trim(Windows().FieldControlText(d.w.window, n));
    if (!typed.empty() && !(IsNumberText(typed) && ParseNumber(typed) == 0)) return false;
  }
  return true;
}

Status StoreLine(Document& d) {
  if (GridEditedRow(d.grid) == 0) return Status::kOk;
  // A line with nothing typed in it is no line: its checks do not apply.
  if (RowBlank(d, GridEditedRow(d.grid)) && EditorsBlank(d)) return Status::kOk;
  const int field = Instance(d).current_field;
  const ScreenField* f = Definition(d)->field(field);
  if (f != nullptr && f->status.ok() && !f->alarm.empty()) {
    AreaMark mark;
    // The value still in the editor is what the check must see.
    Slice typed = Windows().FieldControlText(d.w.window, field);
    Status s = ScreenSetField(kMaskTyped, field, typed);
    if (s.code() >= 128) return mark.Release(s);
    Status check = screens::FieldCondition(f->alarm);
    if (check.is_error()) return mark.Release(check);
    if (check != Status(1)) return mark.Release(mant::ReportRefusal());
  }
  return GridStoreRow(d.grid);
}

// ---- Lines written as they are left (NAVIGATION) --------------------------------------------

bool Navigation(const Document& d) {
  const LineTable* lines = Lines(d);
  return lines != nullptr && lines->mode() == kLinesNavigation && (d.flags & kDocReadOnly) == 0;
}

// The cells of row `row` as one text, to tell whether storing changed it.
std::string RowText(const Document& d, int row) {
  std::string out;
  const LineTable* lines = Lines(d);
  if (lines == nullptr || row < 1 || row > lines->used_rows()) return out;
  for (int c = 1; c <= lines->columns(); ++c) {
    AreaMark mark;
    out += lines->Cell(row, c).str();
    out += '\x01';
  }
  return out;
}

// The key of the document on screen: as loaded, or as typed for a new one.
std::string CurrentDocumentKey(const Document& d) {
  if (!d.loaded_key.empty()) return d.loaded_key;
  AreaMark mark;
  Slice key = DocumentKey(d.w.main_file);
  return key.ok() ? key.str() : std::string();
}

Status RewriteLines(Document& d, int first, int from);

// Writes line `row` as stored line `row` (item 1 of WRITELINS$ runs over
// it first) and keeps it only when item 2 holds over the line as written:
// else the line goes from the file and from the lines, and those after it
// move up one number. 0, or a status of 128 and more; a refusal of the
// storage is shown.
Status WriteLine(Document& d, int row) {
  const std::string key = CurrentDocumentKey(d);
  if (TrimView(key).empty() || RowBlank(d, row)) return Status::kOk;
  AreaMark mark;
  DocumentSpec spec = Spec(d);
  Status s = OverFile(d.line_file, [&] {
    ScreenSetInUse set(Definition(d));
    return DocumentLineStore(spec, Slice::Of(key), row, Trim(ScreenOption(kKwWriteLins, 1)),
                             Trim(ScreenOption(kKwWriteLins, 2)));
  });
  if (s.code() >= 128) return mark.Release(s);
  if (s == Status::kBadUserData) {
    LineTable* lines = Lines(d);
    lines->SetCurrentRow(row);
    s = lines->DeleteWithExpression(Slice());
    if (s.code() >= 128) return mark.Release(s);
    (void)GridShowAll(d.grid);
    return mark.Release(RewriteLines(d, row, row));
  }
  if (s.code() > 0) mant::Warn(s.code());
  return mark.Release(Status::kOk);
}

// The stored lines from `first` on go and the lines from `from` on are
// written again: after a line was inserted or deleted the numbers moved.
Status RewriteLines(Document& d, int first, int from) {
  const std::string key = CurrentDocumentKey(d);
  if (TrimView(key).empty()) return Status::kOk;
  DocumentSpec spec = Spec(d);
  Status s = OverFile(d.line_file, [&] {
    ScreenSetInUse set(Definition(d));
    return DocumentLinesDeleteFrom(spec, Slice::Of(key), first);
  });
  if (s.code() >= 128) return s;
  LineTable* lines = Lines(d);
  for (int row = from; row <= lines->used_rows(); ++row) {
    AreaMark mark;
    s = OverFile(d.line_file, [&] {
      ScreenSetInUse set(Definition(d));
      return RowBlank(d, row) ? Status(Status::kOk)
                              : DocumentLineStore(spec, Slice::Of(key), row, Trim(ScreenOption(kKwWriteLins, 1)));
    });
    if (s.code() >= 128) return mark.Release(s);
  }
  return Status::kOk;
}

// Stores the edited line; in NAVIGATION mode a line that changed from
// `before` (its cells when the caller began; null: now) is written at once.
Status StoreAndWriteLine(Document& d, const std::string* before = nullptr) {
  const int row = GridEditedRow(d.grid);
  if (row == 0) return Status::kOk;
  const bool navigation = Navigation(d);
  const std::string now = navigation && before == nullptr ? RowText(d, row) : std::string();
  Status s = StoreLine(d);
  if (!s.ok() || !navigation || RowText(d, row) == (before != nullptr ? *before : now)) return s;
  return WriteLine(d, row);
}

// Ends line editing: the row is stored, its editors go, and a blank last
// line is dropped.
Status EndLines(Document& d) {
  if (GridEditedRow(d.grid) == 0) return Status::kOk;
  Status s = StoreAndWriteLine(d);
  if (!s.ok()) return s;
  (void)GridRemoveEditors();
  LineTable* lines = Lines(d);
  if (lines != nullptr && lines->used_rows() > 0 && RowBlank(d, lines->used_rows())) {
    lines->SetUsedRows(lines->used_rows() - 1);
    (void)GridShowAll(d.grid);
  }
  return Status::kOk;
}

// Edits line `row` (one past the last: a new line) with the input on
// `field` (0: the first line field).
Status EditLine(Document& d, int row, int field = 0) {
  LineTable* lines = Lines(d);
  if (lines == nullptr) return Status::kOk;
  row = std::clamp(row, 1, std::min(lines->used_rows() + 1, lines->row_capacity()));
  // A read-only document's lines are looked at, not edited.
  if ((d.flags & kDocReadOnly) != 0) return GridScrollTo(d.grid, std::min(row, lines->used_rows()));
  Status s = GridEditRow(d.grid, row);
  if (!s.ok()) return s;
  SetWord(kLNum, static_cast<uint16_t>(row));
  UseToolbar(d, 3);
  mant::MakeCurrent(d.w, field > 0 ? field : FirstLineField(d));
  mant::SetMode(d.w, kMantModeLines);
  return Status::kOk;
}

// Leaves the current line for the one `delta` rows away: stored first; a
// blank new line is not left downwards, and dropped upwards.
Status MoveLine(Document& d, int delta, int field = 0) {
  LineTable* lines = Lines(d);
  const int row = GridEditedRow(d.grid);
  if (lines == nullptr || row == 0) return Status::kOk;
  const std::string before = RowText(d, row);
  if (delta > 0 && RowBlank(d, row) && row >= lines->used_rows()) {
    // Nothing typed on the new line yet: it stays where it is.
    Status s = StoreLine(d);
    if (!s.ok()) return s;
    if (RowBlank(d, row)) return Status::kOk;
  }
  Status s = StoreAndWriteLine(d, &before);
  if (!s.ok()) return s;
  (void)GridRemoveEditors();
  int to = row + delta;
  if (delta < 0 && row == lines->used_rows() && RowBlank(d, row)) {
    lines->SetUsedRows(row - 1);
    (void)GridShowAll(d.grid);
  }
  if (to < 1) to = 1;
  if (to > lines->row_capacity()) to = lines->row_capacity();
  s = Recalculate(d);
  if (s.code() >= 128) return s;
  return EditLine(d, to, field);
}

// The line grid's events.
int GridEventHandler(void* context, WindowId window, int level, int event);

// ---- New document, loading ------------------------------------------------------------------

std::vector<int> HeaderFields(const Document& d) {
  std::vector<int> out;
  const ScreenDefinition* def = Definition(d);
  for (int n = 1; n <= def->field_count(); ++n) {
    if (!def->in_line_part(n)) out.push_back(n);
  }
  return out;
}

Status NewDocument(Document& d) {
  AreaMark mark;
  Status s = EvaluateForErrors("_#('CLS')");
  if (s.code() >= 128) return mark.Release(s);
  (void)GridRemoveEditors();
  s = RecordExecute(d.w.main_file, kMoveClear, Slice(), Slice(), Slice());
  if (s.code() >= 128) return mark.Release(s);
  d.flags &= kKeptByNewDocument;
  d.header_as_loaded.clear();
  d.loaded_key.clear();
  if (LineTable* lines = Lines(d)) {
    lines->Clear();
    lines->ClearChanged();
  }
  SetWord(kDocSt, 0);
  (void)ClearBits(kScrStat, kScrStatGridEvents);
  s = ScreenRefreshFields(kMaskClearAll, HeaderFields(d));
  if (s.code() >= 128) return mark.Release(s);
  (void)GridShowAll(d.grid);
  s = mant::ApplySetItem(2);
  if (s.code() >= 128) return mark.Release(s);
  (void)ScreenTakeSaved();
  UseToolbar(d, 2);
  Instance(d).mode = kMantModeIndexSearch;
  mant::FirstFocus(d.w);
  mant::SetMode(d.w, kMantModeIndexSearch);
  return mark.Release(Status::kOk);
}

// The header as stored now, read again (empty when it is no longer there).
std::string StoredHeader(const Document& d) {
  std::string out;
  if (DataFileSaveState(d.w.main_file) != Status::kOk) return out;
  if (DataFileFind(d.w.main_file, 1, Slice::Of(d.loaded_key), 0) == Status(kResultFound) &&
      DataFileKeyText(d.w.main_file, 1, 1).view().substr(0, d.loaded_key.size()) ==
          d.loaded_key) {
    RecordBuffers b = FileRecordBuffers(d.w.main_file);
    if (b.current != nullptr) out.assign(b.current, b.length);
  }
  (void)DataFileRestoreState(d.w.main_file);
  return out;
}

// A number left blank (or 0) in the last key field starts the next
// document of the series the other key fields give: the number after the
// highest one stored under them.
Status NumberNewDocument(Document& d) {
  ScreenInstance& inst = Instance(d);
  std::vector<int> keys = mant::KeyFields(d.w, inst.index);
  if (keys.size() < 2) return Status::kOk;
  const ScreenField* last = Definition(d)->field(keys.back());
  if (std::string_view("N123456789").find(last->type) == std::string_view::npos) return Status::kOk;
  AreaMark mark;
  if (ParseNumber(Trim(ScreenFieldText(keys.back()))) != 0) return mark.Release(Status::kOk);
  FieldDesc number;
  Status s = FieldInfo(d.w.main_file, last->file_field, &number);
  if (!s.ok()) return mark.Release(s);
  std::string key = mant::ScreenKeyText(d.w);
  if (key.size() < number.width) return mark.Release(Status::kOk);
  const std::string series = key.substr(0, key.size() - number.width);
  if (TrimView(series).empty()) return mark.Release(Status::kOk);
  int64_t highest = 0;
  s = DataFileSaveState(d.w.main_file);
  if (!s.ok()) return mark.Release(s);
  for (Status found = DataFileFind(d.w.main_file, inst.index, Slice::Of(series), 0);
       found == Status(kResultFound); found = DataFileMove(d.w.main_file, kMoveNext)) {
    AreaMark step;
    Slice stored = DataFileKeyText(d.w.main_file, inst.index, 1);
    if (stored.view().substr(0, series.size()) != series) break;
    highest = std::max(highest, ParseNumber(Trim(FieldFetch(d.w.main_file, last->file_field))));
  }
  (void)DataFileRestoreState(d.w.main_file);
  const std::string next = std::to_string(IntegerOf(highest) + 1);
  return mark.Release(ScreenSetField(kMaskTyped | kMaskForce, keys.back(), Slice::Of(next)));
}

Status LoadDocument(Document& d) {
  AreaMark mark;
  ScreenInstance& inst = Instance(d);
  d.flags &= ~(kDocExisting | kDocReadOnly);
  Status numbered = NumberNewDocument(d);
  if (numbered.code() >= 128) return mark.Release(numbered);
  std::string key = mant::ScreenKeyText(d.w);
  if (TrimView(key).empty()) return mark.Release(Status::kOk);
  Status s = RunPhase(d, kPhaseLoad);
  if (s != Status::kOk) return mark.Release(s.code() >= 128 ? s : Status(Status::kOk));
  Status found = OverFile(d.w.main_file, [&] {
    ScreenSetInUse set(Definition(d));
    return DocumentHeadersRead(d.w.main_file, inst.index, Slice::Of(key));
  });
  if (found == Status::kBadInputData) {
    ClearDetail();
    found = Status(kResultEnd);
  }
  if (found.code() >= 128) return mark.Release(found);
  LineTable* lines = Lines(d);
  if (lines != nullptr) lines->Clear();
  if (found != Status(kResultFound)) {
    // A new document under the key typed: the rest of the header is
    // cleared, the key stays.
    std::vector<int> keys = mant::KeyFields(d.w, inst.index);
    std::vector<int> others;
    for (int n : HeaderFields(d)) {
      if (std::find(keys.begin(), keys.end(), n) == keys.end()) others.push_back(n);
    }
    RecordBuffers b = FileRecordBuffers(d.w.main_file);
    std::string typed = b.current != nullptr ? std::string(b.current, b.length) : std::string();
    (void)RecordExecute(d.w.main_file, kMoveClear, Slice(), Slice(), Slice());
    // The key typed goes back into the cleared record.
    for (int n : keys) {
      AreaMark field;
      s = ScreenSetField(kMaskTyped | kMaskForce, n, screens::DisplayText(*Definition(d)->field(n), ScreenFieldText(n)));
      if (s.code() >= 128) return mark.Release(s);
    }
    (void)typed;
    s = OverFile(d.w.main_file, [&] { return ScreenRefreshFields(kMaskClearAll, others); });
    if (s.code() >= 128) return mark.Release(s);
    s = mant::ApplySetItem(2);
    if (s.code() >= 128) return mark.Release(s);
    (void)GridShowAll(d.grid);
    (void)ScreenTakeSaved();
    s = Recalculate(d);
    if (s.code() >= 128) return mark.Release(s);
    inst.mode = kMantModeEditing | kMantModeModify;
    mant::SetMode(d.w, kMantModeComputed);
    return mark.Release(Status::kOk);
  }
  (void)SetBits(kDocSt, kDocStHeader);
  s = OverFile(d.w.main_file, [&] { return ScreenRefreshFields(kMaskReload, HeaderFields(d)); });
  if (s.code() >= 128) return mark.Release(s);
  RecordBuffers b = FileRecordBuffers(d.w.main_file);
  if (b.current != nullptr && b.saved != nullptr) std::memcpy(b.saved, b.current, b.length);
  d.header_as_loaded = b.current != nullptr ? std::string(b.saved, b.length) : std::string();
  d.loaded_key = DocumentKey(d.w.main_file).str();
  if (lines != nullptr) {
    DocumentSpec spec = Spec(d);
    s = OverFile(d.line_file, [&] {
      ScreenSetInUse set(Definition(d));
      return DocumentLinesRead(spec, Slice::Of(d.loaded_key));
    });
    if (s.code() >= 128) return mark.Release(s);
    lines->ClearChanged();
    (void)GridShowAll(d.grid);
  }
  s = Recalculate(d);
  if (s.code() >= 128) return mark.Release(s);
  (void)ScreenTakeSaved();
  (void)SetBits(kDocSt, kDocStComplete);
  (void)SetBits(kScrStat, kScrStatGridEvents);
  d.flags |= kDocLoadedOnce | kDocExisting;
  if ((Integer(ScreenOption(kKwVoidMode)) & kVoidReadOnly) != 0) d.flags |= kDocReadOnly;
  if ((d.flags & kDocReadOnly) != 0) {
    // Only another key may be typed: the input stays on the key fields.
    inst.mode = kMantModeIndexSearch;
    mant::FirstFocus(d.w);
    mant::SetMode(d.w, kMantModeIndexSearch);
    return mark.Release(Status::kOk);
  }
  inst.mode = kMantModeEditing;
  mant::SetMode(d.w, kMantModeComputed);
  return mark.Release(Status::kOk);
}

// Whether what is on screen differs from the document as loaded (or, for
// a new one, from nothing).
bool Changed(Document& d) {
  LineTable* lines = Lines(d);
  if (lines != nullptr && lines->changed() != 0) return true;
  if (GridEditedRow(d.grid) != 0 && !RowBlank(d, GridEditedRow(d.grid))) {
    // A row being typed counts once it holds anything.
    AreaMark mark;
    for (int n = Definition(d)->bounds_first; n <= Definition(d)->bounds_last; ++n) {
      if (!Trim(Windows().FieldControlText(d.w.window, n)).empty()) return true;
    }
  }
  return RecordChanged(d.w.main_file) && Instance(d).mode >= kMantModeEditing;
}

bool MayDropChanges(Document& d) {
  if ((d.flags & kDocReadOnly) != 0 || !Changed(d)) return true;
  AreaMark mark;
  return AskYesNo(Message(kLossOfData));
}

// ---- Saving, deleting, printing ---------------------------------------------------------------

void ShowOutcome(int outcome) { mant::Warn(outcome); }

// DOC$ "device,document" (or the document alone, the device chosen by the
// user) printed over the document just saved, read again as stored.
Status PrintSaved(Document& d) {
  AreaMark mark;
  Slice doc = Trim(ScreenOption(kKwDoc));
  if (!doc.ok() || doc.empty()) return mark.Release(Status::kOk);
  const bool device_given = CountItems(doc, ',') >= 2;
  Slice device = device_given ? Trim(Item(doc, ',', 1)) : SelectDevice(Slice());
  if (!device.ok()) return mark.Release(device.status());
  if (device.empty()) return mark.Release(Status::kOk);  // no device chosen: nothing printed
  Status s = OverFile(d.w.main_file, [&] {
    ScreenSetInUse set(Definition(d));
    return DocumentHeadersRead(d.w.main_file, 1, Slice::Of(d.loaded_key));
  });
  if (s.code() >= 128) return mark.Release(s);
  if (s != Status(kResultFound)) return mark.Release(Status::kOk);
  PrintRequest request;
  request.device_spec = device;
  request.document = device_given ? Trim(Item(doc, ',', 2)) : doc;
  request.settings = ScreenOption(kKwDocSets);
  s = OverFile(d.w.main_file, [&] { return PrintDocument(request); });
  return mark.Release(s == Status::kOutOfData ? Status(Status::kOk) : s);
}

Status Save(Document& d) {
  AreaMark mark;
  if ((d.flags & kDocReadOnly) != 0) return mark.Release(NewDocument(d));
  Status s = EndLines(d);
  if (!s.ok()) return mark.Release(s);
  LineTable* lines = Lines(d);
  if (lines == nullptr || lines->used_rows() == 0) {
    (void)ShowMessageBox(StatusText(Status::kOutOfData), Slice(), BoxKind::kWarning);
    mant::SetMode(d.w, kMantModeComputed);
    return mark.Release(Status::kOk);
  }
  const bool existing = (d.flags & kDocExisting) != 0;
  // Lines written as they were left are stored already: they are replaced.
  const bool replace = existing || Navigation(d);
  if (existing && StoredHeader(d) != d.header_as_loaded) {
    ShowOutcome(kResultConcurrentChange);
    mant::SetMode(d.w, kMantModeComputed);
    return mark.Release(Status::kOk);
  }
  s = Recalculate(d);
  if (s.code() >= 128) return mark.Release(s);
  s = RunPhase(d, kPhaseCheck);
  if (s != Status::kOk) return mark.Release(s.code() >= 128 ? s : Status(Status::kOk));
  Slice key = DocumentKey(d.w.main_file);
  if (!key.ok()) return mark.Release(key.status());
  std::string document = key.str();
  if (existing && document != d.loaded_key) document = d.loaded_key;
  DocumentSpec spec = Spec(d);
  Status written = OverFile(d.w.main_file, [&] {
    ScreenSetInUse set(Definition(d));
    return DocumentSave(spec, Slice::Of(document), replace);
  });
  SetWord(kIer, written.code());
  if (written.code() >= 128) return mark.Release(written);
  if (written.code() > 0) {
    ShowOutcome(written.code());
    mant::SetMode(d.w, kMantModeComputed);
    return mark.Release(Status::kOk);
  }
  d.loaded_key = document;
  s = RunPhase(d, kPhaseSave);
  if (s.code() >= 128) return mark.Release(s);
  if ((d.flags & kDocPrintAfterSave) != 0) {
    s = PrintSaved(d);
    if (s.code() >= 128) return mark.Release(s);
  }
  return mark.Release(NewDocument(d));
}

Status DeleteDocument(Document& d) {
  if ((d.flags & kDocExisting) == 0 || (d.flags & kDocReadOnly) != 0) return Status::kOutOfData;
  {
    AreaMark mark;
    if (!AskYesNo(Message(kDeleteQuestion))) return Status::kOk;
  }
  (void)GridRemoveEditors();
  if (StoredHeader(d) != d.header_as_loaded) {
    ShowOutcome(kResultConcurrentChange);
    return Status::kOk;
  }
  Status s = RunPhase(d, kPhaseDelete);
  if (s != Status::kOk) return s.code() >= 128 ? s : Status(Status::kOk);
  DocumentSpec spec = Spec(d);
  s = OverFile(d.w.main_file, [&] {
    ScreenSetInUse set(Definition(d));
    return DocumentDelete(spec, Slice::Of(d.loaded_key));
  });
  SetWord(kIer, s.code());
  if (s.code() >= 128) return s;
  if (s.code() > 0) ShowOutcome(s.code());
  return NewDocument(d);
}

// Shows the header record `key` of the current index and loads it.
Status LoadByKey(Document& d, const std::string& key) {
  ScreenInstance& inst = Instance(d);
  (void)GridRemoveEditors();
  Status s = DataFileFind(d.w.main_file, inst.index, Slice::Of(key), 0);
  if (s.code() >= 128) return s;
  if (s != Status(kResultFound)) return Status::kOk;
  s = OverFile(d.w.main_file, [&] {
    return ScreenRefreshFields(kMaskReload, mant::KeyFields(d.w, inst.index));
  });
  if (s.code() >= 128) return s;
  s = LoadDocument(d);
  // The input goes on after the key, as when the key was typed.
  if (s.ok()) mant::SetMode(d.w, kMantModeEditing);
  return s;
}

// Another document of the main file, in the order of the current index.
Status MoveDocument(Document& d, int op) {
  if (!MayDropChanges(d)) return Status::kOk;
  (void)GridRemoveEditors();
  ScreenInstance& inst = Instance(d);
  int code = op == kOpTop ? kMoveFirst : op == kOpBot ? kMoveLast : op == kOpPrv ? kMovePrevious : kMoveNext;
  if (d.loaded_key.empty() && (op == kOpPrv || op == kOpNxt)) code = op == kOpPrv ? kMoveLast : kMoveFirst;
  Status s = Status::kOk;
  if (!d.loaded_key.empty() && (op == kOpPrv || op == kOpNxt)) {
    s = DataFileFind(d.w.main_file, inst.index, Slice::Of(d.loaded_key), 0);
    if (s.code() >= 128) return s;
  }
  s = DataFileMove(d.w.main_file, code);
  if (s.code() >= 128) return s;
  if (s != Status(kResultFound)) return Status::kOk;  // the end of the file: the document stays
  AreaMark mark;
  const std::string key = DataFileKeyText(d.w.main_file, inst.index, 1).str();
  return mark.Release(LoadByKey(d, key));
}

// ---- Walking ---------------------------------------------------------------------------------

Status Walk(Document& d, int direction) {
  ScreenInstance& inst = Instance(d);
  const ScreenDefinition* def = Definition(d);
  const int start = inst.current_field;
  if (def->in_line_part(start)) {
    (void)ClearBits(kScrStat, kScrStatWrapped);
    int n = ScreenNextField(start, direction);
    if (TestBits(kScrStat, kScrStatWrapped) || n <= 0) {
      (void)ClearBits(kScrStat, kScrStatWrapped);
      if (direction < 0 && GridEditedRow(d.grid) <= 1) return Status::kOk;
      return MoveLine(d, direction, direction < 0 ? LastLineField(d) : 0);
    }
    Status s = ScreenMoveTo(n);
    return s;
  }
  int n = start;
  const int mode = inst.mode;
  for (;;) {
    n = ScreenNextField(n, direction);
    if (n == -1) break;
    if ((mode & 7) == kMantModeEditing && (mode & kMantModeModify) == 0 &&
        mant::IsProtectedKeyField(d.w, n)) {
      continue;
    }
    if ((mode & 7) == kMantModeIndexSearch && direction < 0 && !mant::IsCurrentKeyField(d.w, n)) {
      n = -1;
    }
    break;
  }
  if (n == -1) {
    if (direction < 0) return Status::kOk;
    mant::SetMode(d.w, kMantModeSaved | (mode & kMantModeModify));
    return Status::kOk;
  }
  if (def->in_line_part(n)) {
    Status s = ScreenMoveTo(n);
    if (!s.ok()) return s;
    LineTable* lines = Lines(d);
    int row = direction < 0 || (d.flags & kDocExisting) == 0 ? (lines != nullptr ? lines->used_rows() + (direction < 0 ? 0 : 1) : 1) : 1;
    if (row < 1) row = 1;
    return EditLine(d, row, direction < 0 ? LastLineField(d) : 0);
  }
  Status s = ScreenMoveTo(n);
  if (!s.ok()) return s;
  mant::SetMode(d.w, kMantModeComputed);
  return Status::kOk;
}

// Leaves the lines for the summary (the first field after the line part),
// or saves when there is none.
Status EndOfLines(Document& d) {
  Status s = EndLines(d);
  if (!s.ok()) return s;
  UseToolbar(d, 2);
  s = Recalculate(d);
  if (s.code() >= 128) return s;
  const ScreenDefinition* def = Definition(d);
  for (int n = def->bounds_last + 1; n <= def->field_count(); ++n) {
    const ScreenField* f = def->field(n);
    if (!f->status.ok() || f->hidden || f->edit_order == 0 || (f->flags & kFieldEditable) == 0) {
      continue;
    }
    mant::MakeCurrent(d.w, n);
    mant::SetMode(d.w, kMantModeComputed);
    return Status::kOk;
  }
  mant::SetMode(d.w, kMantModeSaved | (Instance(d).mode & kMantModeModify));
  return Status::kOk;
}

// ---- Line operations ---------------------------------------------------------------------------

Status InsertLine(Document& d) {
  if (!InLines(d) || (d.flags & kDocReadOnly) != 0) return Status::kOutOfData;
  LineTable* lines = Lines(d);
  int row = GridEditedRow(d.grid);
  if (lines == nullptr || row == 0) return Status::kOutOfData;
  Status s = StoreAndWriteLine(d);
  if (!s.ok()) return s;
  (void)GridRemoveEditors();
  if (row > lines->used_rows()) return EditLine(d, row);
  lines->SetCurrentRow(row);
  AreaMark mark;
  Slice expression = ScreenOption(kKwLnIns);
  const int before = lines->used_rows();
  s = lines->InsertWithExpression(expression.ok() ? expression : Slice());
  if (s.code() >= 128) return mark.Release(s);
  (void)GridShowAll(d.grid);
  if (Navigation(d) && lines->used_rows() > before) {
    // The new line is written once it holds something.
    s = RewriteLines(d, row, row + 1);
    if (s.code() >= 128) return mark.Release(s);
  }
  return mark.Release(EditLine(d, row));
}

Status DeleteLine(Document& d) {
  if (!InLines(d) || (d.flags & kDocReadOnly) != 0) return Status::kOutOfData;
  LineTable* lines = Lines(d);
  int row = GridEditedRow(d.grid);
  if (lines == nullptr || row == 0) return Status::kOutOfData;
  (void)GridRemoveEditors();
  if (row <= lines->used_rows()) {
    lines->SetCurrentRow(row);
    AreaMark mark;
    Slice expression = ScreenOption(kKwLnDel);
    Status s = lines->DeleteWithExpression(expression.ok() ? expression : Slice());
    if (s.code() >= 128) return mark.Release(s);
    (void)GridShowAll(d.grid);
    if (Navigation(d)) {
      s = RewriteLines(d, row, row);
      if (s.code() >= 128) return mark.Release(s);
    }
    row = std::max(1, std::min(row, lines->used_rows()));
  }
  Status s = Recalculate(d);
  if (s.code() >= 128) return s;
  return EditLine(d, row);
}

// IMP: lines made from other records (an order's lines into a delivery
// note). The IMPORT section's ACBOUND$ asks which (a window titled by
// message 0058); its SET$ is the start condition (it positions the source
// records, false imports nothing), RD_COND$ the condition of a record,
// WR_EXP$ the write condition (its assignments fill the line record) and
// EOT_EXP$ the end, tested before each further record. Each line record
// made becomes a line of the document, stored when the document is saved,
// so that an import left unsaved moves no stock. A progress window shows
// the lines made and its Cancel stops the import.
Status ImportLines(Document& d) {
  if (!InLines(d) || (d.flags & kDocReadOnly) != 0) return Status::kOutOfData;
  LineTable* lines = Lines(d);
  if (lines == nullptr) return Status::kOutOfData;
  Status s = StoreAndWriteLine(d);
  if (!s.ok()) return s;
  const int row = GridEditedRow(d.grid);
  (void)GridRemoveEditors();
  // A blank line being typed is dropped: the imported lines follow the others.
  if (row > 0 && row == lines->used_rows() && RowBlank(d, row)) lines->SetUsedRows(row - 1);
  const int held = lines->used_rows();
  AreaMark mark;
  struct AuxBack {
    ~AuxBack() { SetWord(kAux, 0); }
  } aux_back;
  SetWord(kAux, kPhaseImport);
  Slice fields = Trim(ScreenOption(kKwAcBound));
  if (fields.ok() && !fields.empty()) {
    const std::string list = fields.str();
    AcceptResult asked = AcceptAndStore(Trim(Item(Message(kImportTitle), ',', 1)), Slice::Of(list));
    if (ScreenCurrentNumber() != d.w.instance) (void)ScreenSwitchTo(d.w.instance);
    SetWord(kAux, kPhaseImport);
    if (asked.status == Status::kUserCanceled) return mark.Release(EditLine(d, lines->used_rows() + 1));
    if (asked.status.code() >= 128) return mark.Release(asked.status);
  }
  const std::string start = Trim(ScreenOption(kKwSet)).str();
  const std::string record = Trim(ScreenOption(kKwRdCond)).str();
  const std::string write = Trim(ScreenOption(kKwWrExp)).str();
  const std::string stop = Trim(ScreenOption(kKwEotExp)).str();
  DocumentSpec spec = Spec(d);
  RunProgress progress;
  progress.Open(Trim(Item(Message(kImportTitle), ',', 1)), 0, /*as_text=*/true);
  GenerateRequest g;
  g.target = d.line_file;
  g.start_condition = start.empty() ? Slice("1") : Slice::Of(start);
  g.record_condition = record.empty() ? Slice("1") : Slice::Of(record);
  g.write_condition = write.empty() ? Slice("1") : Slice::Of(write);
  g.stop_condition = stop.empty() ? Slice("1") : Slice::Of(stop);
  g.write = [&]() -> Status {
    const int line = lines->AppendRow();
    if (line == 0) return SetDetail(Status::kDataOutBound, "MAXLIN%");
    SetWord(kLNum, static_cast<uint16_t>(line));
    return DocumentLineFromRecord(spec, line);
  };
  g.progress = [&](int64_t made) {
    AreaMark step;
    return progress.Text(Slice::Of(std::to_string(made)));
  };
  // The line record is the import's scratch: what the window holds in it
  // goes back afterwards.
  RecordBuffers b = FileRecordBuffers(d.line_file);
  const std::string kept[2] = {b.current != nullptr ? std::string(b.current, b.length) : std::string(),
                               b.saved != nullptr ? std::string(b.saved, b.length) : std::string()};
  ClearRecordBuffers(d.line_file);
  int64_t made = 0;
  s = OverFile(d.line_file, [&] {
    ScreenSetInUse set(Definition(d));  // LNASSIGN$ fills the columns without a field
    return RecordGenerate(g, &made);
  });
  progress.Close();
  b = FileRecordBuffers(d.line_file);
  if (b.current != nullptr && kept[0].size() == b.length) std::memcpy(b.current, kept[0].data(), b.length);
  if (b.saved != nullptr && kept[1].size() == b.length) std::memcpy(b.saved, kept[1].data(), b.length);
  SetWord(kAux, 0);
  if (lines->used_rows() > held) (void)GridFillRows(d.grid, held + 1, lines->used_rows());
  (void)GridShowAll(d.grid);
  if (s.code() >= 128 && s != Status::kDataOutBound) return mark.Release(s);
  if (s == Status::kDataOutBound) (void)ShowError(s);  // the lines that fitted stay
  s = Recalculate(d);
  if (s.code() >= 128) return mark.Release(s);
  return mark.Release(EditLine(d, lines->used_rows() + 1));
}

// FASTFIND$: a capture whose confirm (hook 8) lists the documents and keeps
// the one chosen; the window then loads it.
Status QuickSearch(Document& d) {
  AreaMark mark;
  Slice request = Trim(ScreenOption(kKwFastFind));
  if (!request.ok() || request.empty()) {
    (void)ShowMessageBox(Message(kNotDefined), Message(kInformationTitle), BoxKind::kInformation);
    return mark.Release(Status::kOk);
  }
  if (!MayDropChanges(d)) return mark.Release(Status::kOk);
  std::string text = request.str();
  d.found_key.clear();
  Status s = RunProcess(Slice::Of(text));
  if (ScreenCurrentNumber() != d.w.instance) (void)ScreenSwitchTo(d.w.instance);
  if (s.code() >= 128) return mark.Release(s);
  std::string key;
  key.swap(d.found_key);
  if (key.empty()) return mark.Release(Status::kOk);
  s = NewDocument(d);
  if (s.code() >= 128) return mark.Release(s);
  return mark.Release(LoadByKey(d, key));
}

// ---- The action handler ---------------------------------------------------------------------

Status RecordOp(Document& d, int op) {
  Status s;
  switch (op) {
    case kOpNew:
      if (!MayDropChanges(d)) return Status::kOk;
      return NewDocument(d);
    case kOpTop:
    case kOpPrv:
    case kOpNxt:
    case kOpBot:
      if (InLines(d)) {
        // PgUp and PgDn in the lines page the grid.
        return MoveLine(d, op == kOpPrv || op == kOpTop ? -10 : 10);
      }
      return MoveDocument(d, op);
    case kOpFnd:
      return QuickSearch(d);
    case kOpSve:
      return Save(d);
    case kOpIns:
      return InsertLine(d);
    case kOpDel:
      return DeleteLine(d);
    case kOpNls:
    case kOpBls:
      if (!InLines(d)) return Status::kOutOfData;
      return MoveLine(d, op == kOpNls ? 10 : -10);
    case kOpMde:
      d.insert_mode = !d.insert_mode;
      return Status::kOk;
    case kOpDde:
      return DeleteDocument(d);
    case kOpPrn:
      d.flags ^= kDocPrintAfterSave;
      return Status::kOk;
    case kOpImp:
      return ImportLines(d);
    default:
      return Status::kOk;
  }
}

Status Escape(Document& d) {
  if (InLines(d)) {
    // Esc in a line drops what was typed in it and leaves the lines.
    const int row = GridEditedRow(d.grid);
    (void)GridRemoveEditors();
    (void)GridFillRows(d.grid, row, row);
    LineTable* lines = Lines(d);
    if (lines != nullptr && lines->used_rows() > 0 && RowBlank(d, lines->used_rows())) {
      lines->SetUsedRows(lines->used_rows() - 1);
      (void)GridShowAll(d.grid);
    }
    UseToolbar(d, 2);
    return EndOfLines(d);
  }
  const bool empty = (d.flags & kDocExisting) == 0 && !Changed(d) &&
                     TrimView(mant::ScreenKeyText(d.w)).empty();
  if (empty) return Status(kResultCloseBit);
  if (!MayDropChanges(d)) return Status::kOk;
  return NewDocument(d);
}

Status DocumentAction(void* context, int action) {
  auto* w = static_cast<mant::Window*>(context);
  if (w == nullptr || ScreenInstanceAt(w->instance) == nullptr) return Status::kScreenEnviron;
  Document& d = Doc(*w);
  if (ScreenCurrentNumber() != w->instance) {
    Status s = ScreenSwitchTo(w->instance);
    if (!s.ok()) return s;
  }
  const int a = action & 0xFF;
  const int parameter = (action >> 8) & 0xFF;
  Status s = Status::kOk;
  switch (a) {
    case kActCloseWindow:
      if (w->window != kNoWindow) (void)Windows().CloseWindow(w->window, Status::kOk);
      return Status::kOk;
    case kActClose:
      if (!MayDropChanges(d)) return Status::kOk;
      return Status(kResultClosed | kResultCloseBit);
    case kActCancel:
      s = Escape(d);
      break;
    case kActRecordOp:
      s = RecordOp(d, parameter);
      // An operation with no use where the window is (a line deleted
      // outside the lines) says nothing.
      if (s == Status::kOutOfData) s = Status::kOk;
      break;
    case kActLookUp:
      s = LoadDocument(d);
      break;
    case kActSave:
      s = Save(d);
      break;
    case kActEndOfHeader:
      if (InLines(d)) {
        s = EndOfLines(d);
      } else {
        s = Save(d);
      }
      break;
    case kActNext:
    case kActPrevious:
      s = Walk(d, a == kActNext ? +1 : -1);
      break;
    case kActNextDown:
    case kActPreviousUp:
      s = InLines(d) ? MoveLine(d, a == kActNextDown ? +1 : -1, Instance(d).current_field)
                     : Walk(d, a == kActNextDown ? +1 : -1);
      break;
    case kActFocusField:
    case kActFieldEntered: {
      const int n = Instance(d).current_field;
      if (!Definition(d)->in_line_part(n) && InLines(d)) {
        s = EndLines(d);
        if (s.ok()) UseToolbar(d, 2);
      }
      if (s.ok()) mant::SetMode(d.w, kMantModeComputed);
      break;
    }
    case kActFirstFocus:
      mant::FirstFocus(d.w);
      break;
    default:
      s = mant::MantAction(d.w, action);
      break;
  }
  if (ScreenInstanceAt(w->instance) != nullptr) mant::RefreshMode(*w);
  return s;
}

int DocumentModeHook(void* context, int mode_before, int mode_after, int action) {
  return MantModeHook(context, mode_before, mode_after, action);
}

// The grid's events: a right click offers "View,Insert,Delete,Seek", a
// double click or Enter on a row edits it, Up and Down move the edited row.
int GridEventHandler(void* context, WindowId window, int level, int event) {
  (void)window;
  (void)level;
  auto* d = static_cast<Document*>(context);
  LineTable* lines = Lines(*d);
  if (lines == nullptr) return 0;
  const int row = GridSelectedRow(d->grid);
  Status s = Status::kOk;
  switch (event) {
    case kGridRightClick: {
      AreaMark mark;
      std::vector<std::string> items;
      Slice choices = Message(kGridChoices);
      for (int i = 1; i <= CountItems(choices, ','); ++i) {
        items.push_back(Trim(Item(choices, ',', i)).str());
      }
      const int choice = Windows().PopupMenu(d->w.window, 0, items);
      if (choice < 1 || choice > static_cast<int>(std::size(kGridChoiceOps))) return 0;
      const int op = kGridChoiceOps[choice - 1];
      if (op == 0) {
        if (row > 0) s = InLines(*d) ? MoveLine(*d, row - GridEditedRow(d->grid)) : EditLine(*d, row);
      } else {
        s = RecordOp(*d, op);
      }
      break;
    }
    case kGridConfirm:
    case kGridClick:
      if (row > 0 && row <= lines->used_rows() + 1 && row != GridEditedRow(d->grid)) {
        s = InLines(*d) ? MoveLine(*d, row - GridEditedRow(d->grid)) : EditLine(*d, row);
      }
      break;
    default:
      break;
  }
  if (s.code() >= 128) (void)ShowError(s);
  mant::RefreshMode(d->w);
  return 0;
}

// ---- Opening ---------------------------------------------------------------------------------

// The text of the label row `row` laid out on 384 columns.
std::string LabelRow(const ScreenDefinition& def, int row) {
  std::string line(384, ' ');
  for (const ScreenLabel& label : def.labels) {
    if (label.row != row || label.column < 1) continue;
    for (size_t i = 0; i < label.text.size(); ++i) {
      size_t at = static_cast<size_t>(label.column - 1) + i;
      if (at < line.size()) line[at] = label.text[i];
    }
  }
  return line;
}

}  // namespace

std::string DocumentGridTitles() {
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (def == nullptr || !def->has_line_part()) return std::string();
  const ScreenField* first = def->field(def->bounds_first);
  const std::string row = LabelRow(*def, first->row - 2);
  std::string titles;
  for (int n = def->bounds_first; n <= def->bounds_last; ++n) {
    const ScreenField* f = def->field(n);
    const ScreenField* next = n < def->bounds_last ? def->field(n + 1) : nullptr;
    size_t from = static_cast<size_t>(std::max(f->column - 1, 0));
    size_t to = next != nullptr && next->column > f->column ? static_cast<size_t>(next->column - 1)
                                                             : row.size();
    std::string text = from < row.size() ? row.substr(from, to - from) : std::string();
    // The title is the first group of words: it ends at the first blank
    // after it that is followed by another blank (or the end).
    size_t start = text.find_first_not_of(' ');
    std::string title;
    if (start != std::string::npos) {
      size_t end = text.find("  ", start);
      title = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    title = std::string(TrimView(title));
    // A comma would split the list of titles.
    std::replace(title.begin(), title.end(), ',', ' ');
    if (n > def->bounds_first) titles += ",";
    titles += title;
  }
  return titles;
}

Slice DocumentQuickSearchHook(int event, Slice argument, void* object) {
  (void)object;
  if (event != kConfirmEvent || g_document == nullptr) return Slice();
  Document& d = *g_document;
  AreaMark mark;
  const int file = d.w.main_file;
  int index = Integer(Trim(ParameterValue(kKwIndex)));
  if (index < 1 || index > KeyCount(file)) index = 1;
  std::string condition = Trim(ParameterValue(kKwRdCond)).str();
  std::string from = Unquote(Trim(Item(argument, ',', 1))).str();
  std::string to = Unquote(Trim(Item(argument, ',', 2))).str();
  while (!to.empty() && to.back() == ' ') to.pop_back();
  std::vector<std::string> keys;
  std::string items;
  Status s = DataFileFind(file, index, Slice::Of(from), 0);
  while (s.code() <= kResultNext && keys.size() < kQuickSearchMost) {
    AreaMark step;
    std::string key = DataFileKeyText(file, index, 1).str();
    if (!to.empty() && key.compare(0, to.size(), to) > 0) break;
    Status holds = condition.empty() ? Status(1) : Condition(Slice::Of(condition));
    if (holds.code() >= 128) return Slice::Error(mark.Release(holds));
    if (holds == 1) {
      // One row a document: its key, what the header fields show of it
      // and its last summary field (the total). The list is comma
      // separated: amounts keep their stored decimal point, and a comma in
      // a name becomes a blank.
      std::string row = key;
      const ScreenDefinition* def = Definition(d);
      for (int n = 1; n <= def->field_count(); ++n) {
        const ScreenField* f = def->field(n);
        const bool header = n < def->bounds_first;
        if ((!header && n != def->field_count()) || f->file != file ||
            mant::IsProtectedKeyField(d.w, n)) {
          continue;
        }
        Slice stored = FieldFetch(file, f->file_field);
        Slice value = std::string_view("NL123456789").find(f->type) != std::string_view::npos
                          ? stored
                          : FormatValue(f->type, stored, f->display_width);
        if (value.ok() && !Trim(value).empty()) row += "  " + Trim(value).str();
      }
      std::replace(row.begin(), row.end(), ',', ' ');
      if (!items.empty()) items += ",";
      items += row;
      keys.push_back(key);
    }
    s = DataFileMove(file, kMoveNext);
  }
  if (s.code() >= 128) return Slice::Error(mark.Release(s));
  if (keys.empty()) {
    (void)ShowMessageBox(Message(kNothingSelected), Slice(), BoxKind::kInformation);
    return Slice();
  }
  const int chosen = ChooseItem(Trim(ParameterValue(kKwWinName)), Slice::Of(items));
  if (chosen >= 1 && chosen <= static_cast<int>(keys.size())) {
    d.found_key = keys[static_cast<size_t>(chosen - 1)];
  }
  (void)mark.Release(Status::kOk);
  return Slice();
}

Status RunDocumentWindow(Slice parameters) {
  if (!parameters.ok()) return parameters.status();
  AreaMark mark;
  const MaintenanceRequest r = ParseMaintenanceRequest(parameters, kMantDefaultFlags);
  if (r.file.empty()) return mark.Release(SetDetail(Status::kBadInputData, "LnManMain"));
  ScreenGeometrySetMargins(0, 1, 1);
  const int base = ScreenInstanceCount();

  Document d;
  d.w.flags = r.flags;
  d.w.main_file = r.main_file;
  d.w.toolbar = 2;
  d.w.hooks = &kHooks;
  d.w.owner = &d;
  Document* outer = g_document;
  g_document = &d;
  d.line_file = Integer(Trim(Item(parameters, ',', 6)));

  WindowRequest wr;
  wr.kind = 3;
  Slice title = Trim(Item(Message(kTitleMessage), ',', 1));
  wr.title = title;
  wr.columns = r.columns > 0 ? r.columns : -1;
  wr.rows = r.rows > 0 ? r.rows : -1;
  Status opened;
  d.w.window = Windows().OpenWindow(wr, &opened);
  if (d.w.window == kNoWindow) {
    ScreenGeometryReset();
    return mark.Release(opened.ok() ? Status(Status::kWindowsControlError) : opened);
  }

  // What the window changes for its life and puts back when it closes.
  bool set_opened = false;
  int relupdate_mark = -1;
  const uint16_t upstat = Word(kUpStat);
  const uint16_t scrstat = Word(kScrStat);
  const std::string prefixes = strtab::Get(strtab::kLanguage, kAuxPrefixSlot).str();
  auto close = [&](Status why) {
    if (d.grid > 0 && GridLevel() == d.grid) (void)GridClose(d.grid);
    if (d.w.window != kNoWindow) (void)Windows().CloseWindow(d.w.window, why);
    if (set_opened) (void)OpenSet("RESTORE");
    if (relupdate_mark >= 0) (void)RelUpdateUnload(d.w.main_file, relupdate_mark);
    if (d.w.extra_pending) (void)strtab::Pop(strtab::kExtraText);
    while (ScreenInstanceCount() > base) (void)ScreenCloseInstance(ScreenInstanceCount() - 1);
    (void)strtab::Set(strtab::kLanguage, kAuxPrefixSlot, Slice::Of(prefixes));
    SetWord(kUpStat, upstat);
    SetWord(kScrStat, scrstat);
    SetWord(kAux, 0);
    ScreenGeometryReset();
    g_document = outer;
    return mark.Release(why);
  };

  Status s = mant::LoadRequestedScreen(r);
  if (!s.ok()) return close(s);
  d.w.instance = ScreenCurrentNumber();
  d.w.extra_pending = true;
  ScreenInstance* inst = ScreenCurrentInstance();
  inst->window = d.w.window;
  const ScreenDefinition* def = ScreenCurrentDefinition();
  if (d.w.main_file == 0) d.w.main_file = def->main_file;
  if (d.line_file == 0) d.line_file = d.w.main_file;
  if (d.w.main_file == 0 || !def->has_line_part()) {
    return close(SetDetail(Status::kBadInputData, Concat({r.file, ": BOUNDS$"})));
  }
  s = mant::UnusableField(r);
  if (!s.ok()) return close(s);
  (void)strtab::Set(strtab::kLanguage, kAuxPrefixSlot, kPhaseNames);
  {
    AreaMark inner;
    int most = Integer(Trim(ScreenOption(kKwMaxLin)));
    SetWord(kLMax, static_cast<uint16_t>(most > 0 ? std::min(most, 65535) : LineTable::kDefaultRowCapacity));
  }
  s = ScreenSetWin(r.flags);
  if (!s.ok()) return close(s);

  {
    AreaMark inner;
    const int depth = OpenSetDepth();
    std::string set = mant::OpenSetText(d.w.main_file);
    if (d.line_file != d.w.main_file && set.find(std::to_string(d.line_file)) == std::string::npos) {
      // The lines are written too: the line file is opened for update.
      set = std::to_string(d.line_file) + ";0," + set;
    }
    s = OpenSet(Slice::Of(set));
    SetWord(kIer, s.code());
    set_opened = OpenSetDepth() > depth;
    if (s.code() >= 128) return close(s);
    Slice relopt = Trim(ScreenOption(kKwRelOpt));
    if (!relopt.ok()) relopt = Slice();  // absent: the default selection
    if (relopt.view() != kRelUpdateNone) {
      relupdate_mark = RelUpdateMark();
      for (int file : {d.w.main_file, d.line_file}) {
        if (RelUpdateLoaded(file)) continue;
        s = RelUpdateLoad(file, relopt);
        if (s.code() >= 128) return close(s);
      }
    }
  }
  // The stock and the totals the lines move follow every save.
  SetWord(kUpStat, static_cast<uint16_t>(upstat | kUpStatRelUpdates));
  s = mant::ApplySetItem(1);
  if (s.code() >= 128) return close(s);
  inst = ScreenCurrentInstance();
  if (inst->index < 1 || inst->index > KeyCount(d.w.main_file)) inst->index = 1;
  (void)DataFileSetKey(d.w.main_file, inst->index);

  for (int n = def->bounds_first; n <= def->bounds_last; ++n) {
    if (d.column_fields.empty()) d.column_fields.push_back(0);
    d.column_fields.push_back(LineFileField(d, *def->field(n)));
  }
  s = mant::CreateToolbar(d.w);
  if (s.ok()) s = mant::CreateBottomLine(d.w, ScreenGeometryInForce().columns);
  if (!s.ok()) return close(s);

  {
    AreaMark inner;
    std::string titles = DocumentGridTitles();
    GridRequest g;
    g.titles = Slice::Of(titles);
    g.fetch = Word(kLMax);
    g.mode = Trim(ScreenOption(kKwMode));
    g.flags = kGridOverLines;
    g.callback = &GridEventHandler;
    g.context = &d;
    d.grid = GridOpen(g, &s);
    if (d.grid == 0) return close(s);
  }
  ScreenActionSet(ScreenCallbacks{&DocumentAction, &DocumentModeHook, nullptr, &d.w});
  s = RunPhase(d, kPhaseInit);
  if (s.code() >= 128) return close(s);
  s = NewDocument(d);
  if (s.code() >= 128) return close(s);
  SetWord(kLastKey, kKeyOther);
  (void)Windows().RunWindow(d.w.window);
  d.w.window = kNoWindow;
  (void)close(Status::kOk);
  return Status::kOk;
}

Status DocumentProcess(int process, Slice parameters) {
  (void)process;
  return RunDocumentWindow(parameters);
}

void InstallDocumentWindows() { SetProcessHandler(kProcLnManMain, &DocumentProcess, /*needs_window=*/true); }

}  // namespace tessaly
