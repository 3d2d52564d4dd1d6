// The payments window (see app/payments.h).

#include "app/payments.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/app_hooks.h"
#include "core/flags.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/values/masks.h"
#include "expr/evaluator.h"
#include "ui/accept.h"
#include "ui/line_pad.h"
#include "ui/screen.h"

namespace tessaly {
namespace {

enum Section : int { kCreate = 1, kEdit = 2, kFileSection = 3 };
// RunPayments saves this slot before overwriting it and restores it in its finish path.
constexpr int kAuxPrefixSlot = 8;  // string table 9: the prefixes `_AUX` selects
constexpr int kDefaultParameterRecord = 1;
constexpr int kAmountsDiffer = 1050;  // "The payments add up to %s ..."

// The compiled-in defaults of the keywords the record leaves out.
constexpr char kDefaultTitle[] = "Payments";
constexpr char kDefaultColumns[] = "'Pay Date':'D8','Amount':'29'";
// The question stores the first date in IDATE$, the number of payments in VNE, and the day and
// month steps in VCD and VCM.
constexpr char kDefaultQuestion[] =
    "'1st Date:':'D8':IDATE$,'Pays#:':'N2':VNE:VNE,'Days Range:':'N2':VCD:VCD,"
    "'Mounths Range:':'N2':VCM:VCM";
// The schedule is asked again while this holds, here for more than 36 payments.
constexpr char kDefaultAlarm[] = "VNE>36";
constexpr char kDefaultStart[] = "VNEX=1";
// Each line takes the VNEX-th pay date and the amount IMP#/VNE, and the last line takes the
// remainder. With IMP# 100 and VNE 3 the lines are C#, C# and 100 - 2*C#, so any rounding lands on
// the last line.
constexpr char kDefaultLine[] =
    "PayDate$(IDATE$;0;VCD;VCM;VNEX),C#=IMP#/VNE;CHK#(VNE==VNEX;IMP#-(VNE-1)*C#;C#)";
constexpr char kDefaultEnd[] = "(VNEX=VNEX+1)>VNE";
constexpr int kDefaultMaxLines = 100;

// A keyword of a section as written, or `fallback` when it is left out.
std::string Option(int section, int keyword, const char* fallback = "") {
  // Setting `_AUX` makes ParameterValue read "SECTION.KEYWORD". It is reset to 0 before returning.
  // A failed or blank value gives the fallback.
  SetWord(kAux, static_cast<uint16_t>(section));
  AreaMark mark;
  Slice value = Trim(ParameterValue(keyword));
  SetWord(kAux, 0);
  if (!value.ok() || value.empty()) return fallback;
  return value.str();
}

// Runs `fn` with `file` as the current file.
template <typename Fn>
auto OverFile(int file, Fn fn) {
  // The previous current file is restored after fn, so the expressions run by fn see the payment
  // file's fields.
  const uint16_t current = Word(kCurFil);
  SetWord(kCurFil, static_cast<uint16_t>(file));
  auto result = fn();
  SetWord(kCurFil, current);
  return result;
}

struct Payments {
  int file = 0;
  std::string key;
  // key_fields is the highest field number in key 1. The payment's two value fields are therefore
  // key_fields + 1 and key_fields + 2.
  int key_fields = 0;  // fields of key 1 (the document key and the line number)
  int line_field = 0;  // the line number's field (the last of key 1)
};

// Evaluates the comma list `list` item by item into the cells of `row`.
Status FillCells(LineTable& lines, int row, const std::string& list) {
  AreaMark mark;
  Slice items = Slice::Of(list);
  // Column c takes item c of the list. A missing item leaves the cell empty, and the first failing
  // evaluation or store stops the row.
  for (int c = 1; c <= lines.columns(); ++c) {
    AreaMark step;
    Slice expression = Trim(Item(items, ',', c));
    Slice value = expression.empty() ? Slice() : EvaluateToText(expression);
    if (!value.ok()) return mark.Release(value.status());
    Status s = lines.SetCell(row, c, Trim(value));
    if (!s.ok()) return mark.Release(s);
  }
  return mark.Release(Status::kOk);
}

// The record numbers of the stored payments of the document.
Status StoredRecords(const Payments& p, std::vector<int64_t>* records) {
  // The file's position is saved before the scan and restored after it, so reading the payments
  // does not move a caller's place in the file.
  Status s = DataFileSaveState(p.file);
  if (!s.ok()) return s;
  AreaMark mark;
  for (s = DataFileFind(p.file, 1, Slice::Of(p.key), 0); s == Status(kResultFound);
       s = DataFileMove(p.file, kMoveNext)) {
    AreaMark step;
    // The scan stops at the first record whose key 1 text no longer starts with the document key.
    // Ending on not-found is no error; only a failed status is returned.
    if (DataFileKeyText(p.file, 1, 1).view().substr(0, p.key.size()) != p.key) break;
    records->push_back(DataFileLoadedRecord(p.file));
  }
  (void)DataFileRestoreState(p.file);
  return mark.Release(s.failed() ? s : Status(Status::kOk));
}

// The default reading of a payment: the two fields after the key.
std::string DefaultReading(const Payments& p) {
  std::string out;
  for (int n = p.key_fields + 1; n <= p.key_fields + 2; ++n) {
    FieldDesc desc;
    if (!FieldInfo(p.file, n, &desc).ok()) continue;
    if (!out.empty()) out += ",";
    // Each name is qualified with "{file}", giving "NAME{n}", so the fields are read from the
    // payment file.
    out += desc.name.str() + "{" + std::to_string(p.file) + "}";
  }
  return out;
}

// The stored payments, one line each.
Status ReadStored(const Payments& p, const std::vector<int64_t>& records, LineTable& lines) {
  const std::string reading = Option(kEdit, kKwRdExp, DefaultReading(p).c_str());
  for (int64_t record : records) {
    Status s = DataFileReadRecord(p.file, record);
    if (s.failed()) return s;
    const int row = lines.AppendRow();
    // A full table returns 0, and the remaining stored payments are left out of the window.
    if (row == 0) break;
    // kLNum carries the row, so expressions can refer to the line being filled.
    SetWord(kLNum, static_cast<uint16_t>(row));
    s = OverFile(p.file, [&] { return FillCells(lines, row, reading); });
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

// Asks the schedule (again while ALARM$ holds) and fills the lines.
Status Generate(LineTable& lines) {
  // The title is CREATE's window name, else EDIT's, else "Payments".
  const std::string title = Option(kCreate, kKwWinName, Option(kEdit, kKwWinName, kDefaultTitle).c_str());
  const std::string question = Option(kCreate, kKwAcBound, kDefaultQuestion);
  const std::string alarm = Option(kCreate, kKwAlarm, kDefaultAlarm);
  for (;;) {
    AcceptResult asked = AcceptAndStore(Slice::Of(title), Slice::Of(question));
    if (!asked.status.ok()) return asked.status;
    Status again = Condition(Slice::Of(alarm));
    // Bad user data is shown and the question asked again. Any other failure ends the run. The
    // loop goes on only while the alarm is true.
    if (again == Status::kBadUserData) {
      (void)ShowError(again);
      continue;
    }
    if (again.failed()) return again;
    if (again != Status(1)) break;
  }
  AreaMark mark;
  // Only an error status stops here, so a start expression that merely yields a value goes on.
  Status s = EvaluateForErrors(Slice::Of(Option(kCreate, kKwSet, kDefaultStart)));
  if (s.is_error()) return mark.Release(s);
  const std::string line = Option(kCreate, kKwWrExp, kDefaultLine);
  const std::string end = Option(kCreate, kKwEotExp, kDefaultEnd);
  for (;;) {
    const int row = lines.AppendRow();
    // The loop stops when the end condition is true or the table is full, whichever comes first.
    if (row == 0) break;  // as many as the window holds
    SetWord(kLNum, static_cast<uint16_t>(row));
    s = FillCells(lines, row, line);
    if (!s.ok()) return mark.Release(s);
    Status stop = Condition(Slice::Of(end));
    if (stop.failed()) return mark.Release(stop);
    if (stop == Status(1)) break;
  }
  return mark.Release(Status::kOk);
}

// Whether the amounts add up to IMP#, or the user keeps them all the same.
bool AmountsAccepted(const LineTable& lines) {
  AreaMark mark;
  Slice total_text = Trim(EvaluateToText("IMP#"));
  // Without IMP# or a second column there is nothing to compare, so the lines are accepted.
  if (!total_text.ok() || lines.columns() < 2) return true;
  const int64_t total = ParseNumber(total_text);
  int64_t sum = 0;
  for (int row = 1; row <= lines.used_rows(); ++row) {
    AreaMark step;
    // Saturating the addition keeps a very large list of amounts from wrapping into a match.
    sum = AddSaturated(sum, ParseNumber(Trim(lines.Cell(row, 2))));
  }
  if (sum == total) return true;
  // Money as the amounts' column shows it: two decimals.
  auto money = [](int64_t v) { return Trim(StoreValue('2', FormatCurrent(v), 16)); };
  Slice text = FormatMessage(kMessageLimit, Message(kAmountsDiffer), money(sum), money(total));
  // Yes keeps lines whose sum differs from the total.
  return AskYesNo(text);
}

// Replaces the stored payments with the lines, all or nothing.
Status Store(const Payments& p, const LineTable& lines) {
  const std::string start = Option(kFileSection, kKwSet);
  const std::string condition = Option(kFileSection, kKwRdCond);
  const std::string assignments = Option(kFileSection, kKwWrExp);
  const std::string end = Option(kFileSection, kKwEotExp);
  std::vector<int64_t> records;
  // The records to delete are collected before the transaction, using the same scan as the
  // window's fill.
  Status s = StoredRecords(p, &records);
  if (!s.ok()) return s;
  // Inside a caller's transaction this joins it and leaves the abort or commit to the caller. Only
  // a transaction opened here is aborted or committed here.
  const bool own = !DataFileInTransaction();
  if (own) {
    s = DataFileTransactionBegin();
    if (!s.ok()) return s;
  }
  auto fail = [&](Status why) {
    if (own) DataFileTransactionAbort();
    return why;
  };
  for (int64_t record : records) {
    s = DataFileReadRecord(p.file, record);
    if (s.failed()) return fail(s);
    s = DataFileDelete(p.file, 0);
    // A concurrent change on delete also aborts, so the old payments are never half removed.
    if (s.failed() || s == Status(kResultConcurrentChange)) return fail(s);
  }
  AreaMark mark;
  if (!start.empty()) {
    s = OverFile(p.file, [&] { return EvaluateForErrors(Slice::Of(start)); });
    if (s.is_error()) return fail(mark.Release(s));
  }
  int written = 0;
  for (int row = 1; row <= lines.used_rows(); ++row) {
    AreaMark step;
    SetWord(kLNum, static_cast<uint16_t>(row));
    if (!condition.empty()) {
      Status holds = OverFile(p.file, [&] { return Condition(Slice::Of(condition)); });
      if (holds.failed()) return fail(mark.Release(holds));
      if (holds != Status(1)) continue;
    }
    // Clearing first means fields that no step below sets are stored empty, not left from the last
    // record read.
    ClearRecordBuffers(p.file);
    // The document key along key 1's fields, then the payment's number.
    KeyLayout layout;
    s = KeySegments(p.file, 1, &layout);
    if (!s.ok()) return fail(mark.Release(s));
    size_t at = 0;
    for (int i = 0; i < layout.count; ++i) {
      const int field = layout.fields[i];
      if (field == p.line_field) continue;
      FieldDesc desc;
      s = FieldInfo(p.file, field, &desc);
      if (!s.ok()) return fail(mark.Release(s));
      // The document key is cut by field widths in key order, skipping the line field. Key
      // "AB00012" over fields 2 and 5 wide gives "AB" and "00012". A short key leaves later fields
      // empty.
      std::string part = at < p.key.size() ? p.key.substr(at, desc.width) : std::string();
      at += desc.width;
      s = FieldStore(p.file, field, Slice::Of(part));
      if (s.is_error()) return fail(mark.Release(s));
    }
    // Numbers count only the rows written, so rows skipped by the condition leave no gaps: 1, 2,
    // 3.
    s = FieldStore(p.file, p.line_field, Slice::Of(std::to_string(++written)));
    if (s.is_error()) return fail(mark.Release(s));
    // Only the first two columns are stored, in the two fields after the key. Other fields come
    // from the FILE section's WR_EXP$.
    for (int c = 1; c <= std::min(lines.columns(), 2); ++c) {
      s = FieldStore(p.file, p.key_fields + c, lines.Cell(row, c));
      if (s.is_error()) return fail(mark.Release(s));
    }
    if (!assignments.empty()) {
      s = OverFile(p.file, [&] { return EvaluateForErrors(Slice::Of(assignments)); });
      if (s.is_error()) return fail(mark.Release(s));
    }
    s = DataFileInsert(p.file);
    // A key already present aborts the whole replacement.
    if (s.failed() || s == Status(kResultKeyExists)) return fail(mark.Release(s));
    if (!end.empty()) {
      Status stop = OverFile(p.file, [&] { return Condition(Slice::Of(end)); });
      if (stop.failed()) return fail(mark.Release(stop));
      if (stop == Status(1)) break;
    }
  }
  // The file's own commit comes before the transaction's, and only a transaction opened here is
  // committed.
  s = DataFileCommit(p.file);
  if (s.failed()) return fail(mark.Release(s));
  if (own) s = DataFileTransactionCommit();
  return mark.Release(s);
}

}  // namespace

Status RunPayments(const PaymentsRequest& r) {
  AreaMark mark;
  // A blank key means there is no document yet, so there is nothing to show and the result is
  // success.
  if (!r.key.ok() || TrimView(r.key.view()).empty()) return mark.Release(Status::kOk);
  Payments p;
  p.key = r.key.str();
  // The payment file may be given by number or by name.
  p.file = IsNumberText(Trim(r.payment_file)) ? Integer(Trim(r.payment_file)) : FileByName(Trim(r.payment_file));
  if (p.file <= 0 || FileName(p.file).empty()) {
    return mark.Release(SetDetail(Status::kBadInputData, r.payment_file));
  }
  KeyLayout layout;
  Status s = KeySegments(p.file, 1, &layout);
  if (!s.ok()) return mark.Release(s);
  for (int i = 0; i < layout.count; ++i) p.key_fields = std::max<int>(p.key_fields, layout.fields[i]);
  p.line_field = layout.count > 0 ? layout.fields[layout.count - 1] : 0;
  // Key 1 must end in a line field and be followed by two fields for date and amount.
  if (p.line_field == 0 || p.key_fields + 2 > FieldCount(p.file)) {
    return mark.Release(SetDetail(Status::kBadInputData, FileName(p.file)));
  }

  std::string file = r.parameters_file.ok() ? Trim(r.parameters_file).str() : std::string();
  // Without a parameter file, the current screen definition's name is used, and ".PPN" is added
  // below.
  if (file.empty() && ScreenCurrentDefinition() != nullptr) file = ScreenCurrentDefinition()->name;
  const int record = r.parameters_record > 0 ? r.parameters_record : kDefaultParameterRecord;
  s = ParameterSetLoad(Slice::Of(file + ".PPN"), 1, record);
  if (!s.ok()) return mark.Release(s);
  const std::string prefixes = strtab::Get(strtab::kLanguage, kAuxPrefixSlot).str();
  // The third section prefix is the payment file's name in upper case, matching kFileSection.
  std::string sections = "CREATE,EDIT," + Upper(FileName(p.file)).str();
  (void)strtab::Set(strtab::kLanguage, kAuxPrefixSlot, Slice::Of(sections));
  bool opened = false;
  // Every return after the parameter set is loaded goes through here. It closes the file only if
  // it was opened here, pops the set, restores the prefixes and clears `_AUX`.
  auto finish = [&](Status why) {
    if (opened) (void)DataFileClose(p.file);
    (void)ParameterSetPop();
    (void)strtab::Set(strtab::kLanguage, kAuxPrefixSlot, Slice::Of(prefixes));
    SetWord(kAux, 0);
    return mark.Release(why);
  };
  if (!DataFileIsOpen(p.file)) {
    s = DataFileOpen(p.file, 0);
    if (s.failed()) return finish(s);
    opened = true;
  }

  std::vector<int64_t> records;
  s = StoredRecords(p, &records);
  if (!s.ok()) return finish(s);
  const int most = [] {
    AreaMark inner;
    // MAXLIN of zero, a negative number or no number falls back to 100.
    int n = Integer(Slice::Of(Option(kEdit, kKwMaxLin)));
    return n > 0 ? n : kDefaultMaxLines;
  }();
  const std::string title = Option(kEdit, kKwWinName, kDefaultTitle);
  const std::string columns = Option(kEdit, kKwAcBound, kDefaultColumns);
  LinePadRequest pad;
  pad.title = Slice::Of(title);
  pad.field_list = Slice::Of(columns);
  pad.max_lines = most;
  pad.fill = [&](LineTable& lines) {
    // A document with no stored payments gets a generated schedule. Otherwise its stored payments
    // are shown.
    return records.empty() ? Generate(lines) : ReadStored(p, records, lines);
  };
  pad.accept = [](const LineTable& lines) { return AmountsAccepted(lines); };
  pad.save = [&](const LineTable& lines) { return Store(p, lines); };
  s = RunLinePad(pad);
  // Statuses with codes 1 to 121 are shown to the user here. They are still returned.
  if (s.code() > 0 && s.code() < 122) {
    // The file refused the write (another till changed the payments).
    AreaMark inner;
    (void)ShowError(s);
  }
  return finish(s);
}

Slice PaymentsHook(int event, Slice argument, void* object) {
  (void)object;
  if (event != kConfirmEvent) return Slice();
  AreaMark mark;
  // Items 1 to 3 are plain words, so their quotes are removed.
  auto word = [&](int n) { return Trim(Unquote(Trim(Item(argument, ',', n)))); };
  // The key and the closing expression are expressions: their quotes are theirs.
  Slice key_expression = Trim(Item(argument, ',', 9));
  Slice key = key_expression.empty() ? Slice() : EvaluateToText(key_expression);
  if (!key.ok()) return Slice::Error(mark.Release(key.status()));
  // Item 4 runs before the window, and its error stops before anything opens. Item 8 runs after it
  // even when the run failed, but its error replaces only a status that has not failed.
  Slice before = Trim(Item(argument, ',', 4));
  if (!before.empty()) {
    Status s = EvaluateForErrors(before);
    if (s.is_error()) return Slice::Error(mark.Release(s));
  }
  PaymentsRequest r;
  r.parameters_file = word(1);
  r.parameters_record = Integer(word(2));
  r.payment_file = word(3);
  r.key = key;
  Status s = RunPayments(r);
  Slice after = Trim(Item(argument, ',', 8));
  if (!after.empty()) {
    Status done = EvaluateForErrors(after);
    if (done.is_error() && !s.failed()) s = done;
  }
  // A cancelled window stores nothing and reports success.
  if (s == Status::kUserCanceled) s = Status::kOk;  // nothing to store is no failure
  return s.ok() ? Slice() : Slice::Error(mark.Release(s));
}

}  // namespace tessaly
