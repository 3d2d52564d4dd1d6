#include "app/invoicing.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_hooks.h"
#include "app/invoice_records.h"
#include "app/invoice_registration.h"
#include "core/environment_table.h"
#include "core/flags.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/io/choices.h"
#include "data/records/documents.h"
#include "data/records/record_ops.h"
#include "data/records/relup.h"
#include "expr/evaluator.h"
#include "output/report.h"
#include "ui/screen.h"

namespace tessaly {
namespace {

// Messages of the application.
constexpr int kNumberTakenMessage = 1001;
constexpr int kRegistryNotFoundMessage = 1002;
constexpr int kRedundantRegistryMessage = 1003;
constexpr int kSummaryMessage = 1040;
constexpr int kRefusedMessage = 1041;
constexpr int kConfirmButtonsMessage = 1042;


// String table 9 item holding the section names `_AUX` selects.
constexpr int kSectionListItem = 8;
// The settings stack holding the batch parameters while it runs.
constexpr int kBatchParameterStack = 36;
constexpr char kLineNumberField[] = "N_LINE";

InvoicingSummary g_summary;

Slice Answer(Status status) { return status.ok() ? Slice() : Slice::Error(status); }

// The keyword `number` of the section in use, as text; empty when absent.
// A keyword that fails to evaluate gives its status.
Status Keyword(int number, std::string* value, int item = 0) {
  value->clear();
  AreaMark mark;
  if (!ParameterPresent(KeywordName(number))) return mark.Release(Status::kOk);
  Slice v = ParameterValue(number, item);
  if (!v.ok()) return mark.Release(v.status().code() >= 128 ? v.status() : Status(Status::kOk));
  *value = std::string(TrimView(v.view()));
  return mark.Release(Status::kOk);
}

std::string KeywordText(int number, int item = 0) {
  std::string v;
  (void)Keyword(number, &v, item);
  return v;
}

// Evaluates assignments; nothing to do for an empty text.
Status Run(const std::string& text) {
  if (TrimView(text).empty()) return Status::kOk;
  return EvaluateForErrors(Slice::Of(text));
}

// 1 true, 0 false, or a failure of 122 and more. An empty condition holds.
Status Holds(const std::string& condition) {
  if (TrimView(condition).empty()) return Status(1);
  return Condition(Slice::Of(condition));
}

Status EvaluateText(const std::string& text, std::string* value) {
  AreaMark mark;
  Slice v = EvaluateToText(Slice::Of(text));
  if (!v.ok()) return mark.Release(v.status());
  *value = v.str();
  return mark.Release(Status::kOk);
}

// Enters step `step`: its section is in use and its SET$ runs.
Status EnterStep(int step) {
  SetWord(kAux, static_cast<uint16_t>(step));
  std::string set;
  RETURN_IF_NOT_OK(Keyword(kKwSet, &set));
  return Run(set);
}

// A file named by number or by name; 0 when none.
int FileOf(const std::string& text) {
  const std::string t(TrimView(text));
  if (t.empty()) return 0;
  if (std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int f = std::stoi(t);
    return f >= 1 && f <= FileCount() ? f : 0;
  }
  return FileByName(Slice::Of(t));
}

Status TargetOf(int step, int* file) {
  std::string target;
  RETURN_IF_NOT_OK(Keyword(kKwTarget, &target));
  *file = FileOf(target);
  if (*file == 0) {
    AreaMark mark;
    Slice step_name = Item(Slice(kInvoicingSteps), ',', step);
    return mark.Release(
        SetDetail(Status::kBadInputData, Slice::Of(step_name.str() + ".TARGET$ " + target)));
  }
  return Status::kOk;
}

std::string FieldText(int file, int field) {
  AreaMark mark;
  return FieldFetch(file, field).str();
}

std::string KeyText(int file, int key) {
  AreaMark mark;
  return DataFileKeyText(file, key, 1).str();
}

// A condition term for a field equal to a value as stored.
std::string EqualsTerm(const std::string& field, const std::string& value) {
  const char quote = value.find('\'') == std::string::npos ? '\'' : '"';
  return field + "==" + quote + std::string(TrimView(value)) + quote;
}

std::string Join(const std::string& a, const std::string& b) {
  if (TrimView(a).empty()) return b;
  if (TrimView(b).empty()) return a;
  return "(" + a + ")&&(" + b + ")";
}

// Inserts buffer 1 of `file` as a new record; a refused key (5) or a
// repeated one (6) is a failure here: the batch never writes over anything.
Status InsertRecord(int file, const std::string& selection) {
  Status s = RecordSave(kOpInsertRecord | kOpCheck, file, Slice::Of(selection), Slice());
  if (s.code() == kResultKeyExists || s.code() == kResultRepeated) {
    AreaMark mark;
    return mark.Release(SetDetail(Status::kDataAlreadyExist,
                                  Slice::Of(FileName(file).str() + " " + KeyText(file, 1))));
  }
  return s;
}

Status StoreLineNumber(int file, int64_t n) {
  const int field = FieldByName(file, Slice(kLineNumberField));
  if (field < 1) return Status::kOk;
  return FieldStore(file, field, Slice::Of(std::to_string(n)));
}

// The records of `file` whose key 1 starts with `prefix`, in key order.
Status RecordsWithPrefix(int file, const std::string& prefix, std::vector<int64_t>* records) {
  records->clear();
  Status s = DataFileFind(file, 1, Slice::Of(prefix), kFindNearest);
  while (s.code() <= kResultNext) {
    if (KeyText(file, 1).compare(0, prefix.size(), prefix) != 0) break;
    records->push_back(DataFileLoadedRecord(file));
    s = DataFileMove(file, kMoveNext);
  }
  return s.code() >= 122 ? s : Status(Status::kOk);
}

// ---- One step of the data files -----------------------------------------------------------

// All the writes of an invoice reach the data files together or not at
// all. A commit refused because another till changed a delivery note the
// invoice rewrote (7) wrote nothing: it is a failure here, so that the
// invoice's record is dropped with it and the batch stops; running it again
// issues the invoice from fresh reads.
class InvoiceWrites {
 public:
  Status Begin() { return DataFileTransactionBegin(); }
  Status Commit() {
    Status s = DataFileTransactionCommit();
    if (s.code() != 0 && s.code() < 122) {
      return SetDetail(Status::kNetAccessError, "another user changed a delivery note");
    }
    return s;
  }
  ~InvoiceWrites() {
    if (DataFileInTransaction()) DataFileTransactionAbort();
  }
};

// ---- The batch ---------------------------------------------------------------------------------

struct Batch {
  int main = 0;          // delivery notes
  int index = 1;         // of the main file, on the grouping field
  FieldDesc group{};     // grouping field
  std::string group_field, number_target, switch_var, number_field, series_field;
  FieldDesc number{}, series{};
  int header = 0;        // the invoice file (of the number field)
  std::string lower, upper, rd_cond, usr_cond;
  std::string doc, device;
  RunProgress progress;
  int64_t confirmed = 0;
  // The all-or-nothing step open, the whole invoices it holds, and whether
  // an invoice is being written in it (then it is not whole).
  std::unique_ptr<InvoiceWrites> step;
  std::vector<InvoiceFacts> held;
  int64_t held_notes = 0, held_records = 0;
  bool invoice_open = false;
};

// Invoices issued without confirmation share a step, up to these limits: a
// commit forces every file it writes and rewrites each changed index whole,
// so one per invoice would cost most of the batch's time. Memory holds what
// a step writes until its commit.
constexpr size_t kInvoicesPerStep = 64;
constexpr int64_t kRecordsPerStep = 8192;

// Commits the step with the registration records of its invoices, which
// then count as issued.
Status IssueHeld(Batch& b) {
  if (b.step == nullptr) return Status::kOk;
  Status s = b.held.empty() ? b.step->Commit()
                            : RegisterInvoices(b.held, [&] { return b.step->Commit(); });
  b.step.reset();
  if (s.ok()) {
    g_summary.invoices += static_cast<int64_t>(b.held.size());
    g_summary.notes += b.held_notes;
  }
  b.held.clear();
  b.held_notes = b.held_records = 0;
  return s;
}

std::string GroupValue(const Batch& b) { return FieldText(b.main, b.group.number); }

// Positions the main file on the first record of the next group after
// `previous` (none: from the lower limit) whose record satisfies RD_COND$;
// `key` gets its grouping value. 2 when there is none.
Status NextGroup(Batch& b, const std::string* previous, std::string* key) {
  Status s;
  if (previous == nullptr) {
    s = DataFileFind(b.main, b.index, Slice::Of(b.lower), kFindNearest);
  } else {
    std::string padded = *previous;
    padded.resize(b.group.width, ' ');
    s = DataFileFind(b.main, b.index, Slice::Of(padded), kFindNearest);
    while (s.code() <= kResultNext && GroupValue(b) == padded) s = DataFileMove(b.main, kMoveNext);
  }
  for (; s.code() <= kResultNext; s = DataFileMove(b.main, kMoveNext)) {
    const std::string value = GroupValue(b);
    const std::string trimmed(TrimView(value));
    if (!b.upper.empty() && trimmed > b.upper) return Status(kResultEnd);
    Status h = Holds(b.rd_cond);
    if (h.code() >= 122) return h;
    if (h.code() == 1) {
      *key = value;
      return Status::kOk;
    }
  }
  return s.code() >= 122 ? s : Status(kResultEnd);
}

// The records of group `key` (its value as stored) that satisfy `condition`.
Status GroupRecords(Batch& b, const std::string& key, const std::string& condition,
                    std::vector<int64_t>* records) {
  records->clear();
  Status s = DataFileFind(b.main, b.index, Slice::Of(key), kFindNearest);
  for (; s.code() <= kResultNext && GroupValue(b) == key; s = DataFileMove(b.main, kMoveNext)) {
    Status h = Holds(condition);
    if (h.code() >= 122) return h;
    if (h.code() == 1) records->push_back(DataFileLoadedRecord(b.main));
  }
  return s.code() >= 122 ? s : Status(Status::kOk);
}

// Whether the invoice file holds the key series + number of the header
// being prepared; the header's buffers are left as they were.
Status NumberTaken(Batch& b, bool* taken) {
  AreaMark mark;
  const std::string series = FieldText(b.header, b.series.number);
  const std::string number = FieldText(b.header, b.number.number);
  RecordBuffers buffers = FileRecordBuffers(b.header);
  const std::string one(buffers.current, buffers.length), two(buffers.saved, buffers.length);
  std::string key = series;
  key.resize(b.series.width, ' ');
  std::string n(TrimView(number));
  key += std::string(n.size() < b.number.width ? b.number.width - n.size() : 0, ' ') + n;
  Status s = DataFileFind(b.header, 1, Slice::Of(key), 0);
  *taken = s.code() == kResultFound &&
           std::string(TrimView(FieldText(b.header, b.number.number))) == n;
  std::copy(one.begin(), one.end(), buffers.current);
  std::copy(two.begin(), two.end(), buffers.saved);
  return mark.Release(s.code() >= 122 ? s : Status(Status::kOk));
}

// 2 Confirm, 1 Skip, 0 Cancel: the answer of a batch run's INPUT file.
int BatchConfirmation() {
  AreaMark mark;
  const std::string answer(TrimView(BatchAnswer().view()));
  static const char* const kWords[3][2] = {
      {"cancel", "cancelar"}, {"skip", "saltar"}, {"confirm", "confirmar"}};
  std::string lower = answer;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  for (int i = 0; i < 3; ++i) {
    if (lower == kWords[i][0] || lower == kWords[i][1] || lower == std::to_string(i + 1)) return i;
  }
  return 0;
}

// Prints the confirmation of the invoice of the notes of `key` that
// `selection` picks and answers the button pressed (2 Confirm, 1 Skip,
// 0 Cancel), or a failure.
Status Confirm(Batch& b, const std::string& key, const std::string& selection, int* button) {
  AreaMark mark;
  const std::string labels = GetEnvironment(kEnvButtonLabels).str();
  struct RestoreLabels {
    const std::string& labels;
    ~RestoreLabels() { (void)SetEnvironment(kEnvButtonLabels, Slice::Of(labels)); }
  } restore{labels};
  // The buttons in the user's language when the language file names all
  // three (their order is their meaning).
  std::string buttons = Message(kConfirmButtonsMessage).str();
  if (std::count(buttons.begin(), buttons.end(), ',') != 2) buttons = kConfirmButtons;
  RETURN_IF_NOT_OK(SetEnvironment(kEnvButtonLabels, Slice::Of(buttons)));
  // Esc leaves `_CUREDFLD` alone: closing the window is Cancel.
  SetWord(kCurEdFld, 0);
  struct RestoreCurrent {
    uint16_t file = Word(kCurFil);
    ~RestoreCurrent() { SetWord(kCurFil, file); }
  } current;
  SetWord(kCurFil, static_cast<uint16_t>(b.main));
  Status s = DataFileFind(b.main, b.index, Slice::Of(key), kFindNearest);
  if (s.code() >= 122) return mark.Release(s);
  const std::string device = ReportDeviceSpec(Slice::Of(b.device));
  PrintRequest request;
  request.device_spec = Slice::Of(device);
  const std::string document = b.doc.empty() ? std::string(kDefaultConfirmDocument) : b.doc;
  request.document = Slice::Of(document);
  request.condition = Slice::Of(selection);
  request.upper_limit = Slice::Of(key);
  s = PrintDocument(request);
  if (s.code() >= 122) return mark.Release(s);
  *button = Word(kInHnd) != 0 ? BatchConfirmation() : Word(kCurEdFld);
  return mark.Release(Status::kOk);
}

// The invoice's facts for its registration record, read from the header
// written (FOOT's file) and the registry lines (REG's file).
Status InvoiceFactsOf(Batch& b, int registry, const std::vector<int64_t>& entries,
                      const std::string& name, const std::string& nif, InvoiceFacts* f) {
  AreaMark mark;
  f->series = FieldText(b.header, b.series.number);
  f->number = FieldText(b.header, b.number.number);
  const int date_field = FieldByName(b.header, Slice("DATE"));
  const std::string date = date_field > 0 ? FieldText(b.header, date_field) : std::string();
  f->date = static_cast<int32_t>(std::atoi(date.c_str()));
  f->customer_name = name;
  f->customer_nif = nif;
  f->breakdown.clear();
  f->total_quota = f->total_amount = 0;
  const int rate = FieldByName(registry, Slice("RATE"));
  const int base = FieldByName(registry, Slice("BASE"));
  const int quota = FieldByName(registry, Slice("QUOTA"));
  if (rate < 1 || base < 1 || quota < 1) {
    return mark.Release(SetDetail(Status::kBadInputData,
                                  Slice::Of(FileName(registry).str() + ": RATE, BASE, QUOTA")));
  }
  for (int64_t record : entries) {
    RETURN_IF_NOT_OK(mark.Release(DataFileReadRecord(registry, record)));
    const int64_t r = ParseNumber(Trim(FieldFetch(registry, rate)), 2);
    const int64_t a = ParseNumber(Trim(FieldFetch(registry, base)), 2);
    const int64_t q = ParseNumber(Trim(FieldFetch(registry, quota)), 2);
    auto line = std::find_if(f->breakdown.begin(), f->breakdown.end(),
                             [&](const TaxLine& t) { return t.rate == r; });
    if (line == f->breakdown.end()) {
      f->breakdown.push_back(TaxLine{r, a, q});
    } else {
      line->base += a;
      line->quota += q;
    }
    f->total_quota += q;
    f->total_amount += a + q;
  }
  return mark.Release(Status::kOk);
}

// Loads the header just written (the relational updates of its lines
// changed it); 141 naming it when the step does not hold it.
Status LoadHeader(Batch& b, const std::string& key) {
  Status s = DataFileFind(b.header, 1, Slice::Of(key), 0);
  if (s.code() >= 122) return s;
  if (s.code() != kResultFound) return SetDetail(Status::kInternalError, Slice::Of(key));
  return Status::kOk;
}

// Shows the new values of the fields UPDFIELDS$ names (',' or ';'
// separated) on the screen the batch was started from, when it has one.
Status RefreshScreenFields(const std::string& names) {
  if (names.empty() || ScreenCurrentDefinition() == nullptr) return Status::kOk;
  AreaMark mark;
  std::vector<int> fields;
  std::string list = names;
  std::replace(list.begin(), list.end(), ';', ',');
  for (Slice name : Split(Slice::Of(list), ',')) {
    const int field = ScreenFieldByName(Trim(name));
    if (field > 0) fields.push_back(field);
  }
  return mark.Release(ScreenRefreshFields(kMaskCompute, fields));
}

// One invoice of the notes `notes` of group `key`: `selection` picks them.
Status MakeInvoice(Batch& b, const std::string& key, const std::string& selection,
                   const std::vector<int64_t>& notes, const std::string& mark_notes,
                   const std::string& mark_selection) {
  RETURN_IF_NOT_OK(DataFileReadRecord(b.main, notes.front()));
  ClearRecordBuffers(b.header);
  RETURN_IF_NOT_OK(EnterStep(kStepInvoice));
  int lines_file = 0;
  RETURN_IF_NOT_OK(TargetOf(kStepInvoice, &lines_file));
  const int source = FileOf(KeywordText(kKwSourceFile));
  const std::string line_cond = KeywordText(kKwRdCond), line_exp = KeywordText(kKwWrExp),
                    line_sel = KeywordText(kKwRelOpt);
  // The recipient, checked before anything is written.
  std::string name, nif;
  RETURN_IF_NOT_OK(EvaluateText(KeywordText(kKwRdExp, 1), &name));
  RETURN_IF_NOT_OK(EvaluateText(KeywordText(kKwRdExp, 2), &nif));
  {
    InvoiceFacts f;
    f.customer_nif = nif;
    Status refused = CheckInvoiceRecipient(f);
    if (!refused.ok()) {
      AreaMark mark;
      Slice line = FormatMessage(kMessageLimit, Message(kRefusedMessage),
                                 Slice::Of(std::string(TrimView(key))), GetDetail());
      g_summary.refused.push_back(line.ok() ? line.str() : std::string(TrimView(key)));
      ClearDetail();
      return Status::kOk;
    }
  }
  // Numbering: the next number not taken in the series.
  for (;;) {
    bool taken = false;
    RETURN_IF_NOT_OK(NumberTaken(b, &taken));
    if (!taken) break;
    RETURN_IF_NOT_OK(Run(b.number_field + "=" + b.number_field + "+1"));
    RETURN_IF_NOT_OK(b.progress.Step(b.confirmed));
  }
  if (!b.number_target.empty()) RETURN_IF_NOT_OK(Run(b.number_target + "=" + b.number_field));

  // Confirmation.
  Status on = b.switch_var.empty() ? Status(0) : Holds(b.switch_var);
  if (on.code() >= 122) return on;
  if (on.code() == 1) {
    // The invoices held are issued before the user is asked.
    RETURN_IF_NOT_OK(IssueHeld(b));
    // The printout reads the notes; the header being prepared is kept.
    RecordBuffers buffers = FileRecordBuffers(b.header);
    const std::string one(buffers.current, buffers.length);
    int button = 0;
    RETURN_IF_NOT_OK(Confirm(b, key, selection, &button));
    std::copy(one.begin(), one.end(), buffers.current);
    if (button == 0) return Status::kUserCanceled;
    if (button == 1) {
      ++g_summary.skipped;
      return Status::kOk;
    }
  } else {
    RETURN_IF_NOT_OK(b.progress.Step(b.confirmed));
  }
  const bool shared = on.code() != 1;

  if (b.step == nullptr) {
    auto step = std::make_unique<InvoiceWrites>();
    RETURN_IF_NOT_OK(step->Begin());
    b.step = std::move(step);
  }
  b.invoice_open = true;
  int64_t written = 0, marked = 0;

  // The header first: the lines' relational updates total it.
  RETURN_IF_NOT_OK(EnterStep(kStepFoot));
  int header_file = 0;
  RETURN_IF_NOT_OK(TargetOf(kStepFoot, &header_file));
  if (header_file != b.header) {
    return SetDetail(Status::kBadInputData, "FOOT.TARGET$");
  }
  RETURN_IF_NOT_OK(Run(KeywordText(kKwWrExp)));
  RETURN_IF_NOT_OK(InsertRecord(b.header, KeywordText(kKwRelOpt)));
  const std::string invoice_key = KeyText(b.header, 1);

  // The lines, and the notes marked as invoiced.
  SetWord(kAux, kStepInvoice);
  int64_t n = 0;
  for (int64_t note : notes) {
    RETURN_IF_NOT_OK(DataFileReadRecord(b.main, note));
    Status h = Holds(line_cond);
    if (h.code() >= 122) return h;
    if (h.code() != 1) continue;
    std::vector<int64_t> note_lines;
    if (source > 0) {
      AreaMark mark;
      Slice doc = DocumentKey(b.main);
      if (!doc.ok()) return mark.Release(doc.status());
      RETURN_IF_NOT_OK(mark.Release(RecordsWithPrefix(source, doc.str(), &note_lines)));
    }
    const size_t count = source > 0 ? note_lines.size() : 1;
    for (size_t i = 0; i < count; ++i) {
      if (source > 0) RETURN_IF_NOT_OK(DataFileReadRecord(source, note_lines[i]));
      ClearRecordBuffers(lines_file);
      RETURN_IF_NOT_OK(Run(line_exp));
      RETURN_IF_NOT_OK(StoreLineNumber(lines_file, ++n));
      RETURN_IF_NOT_OK(InsertRecord(lines_file, line_sel));
      ++written;
    }
    RETURN_IF_NOT_OK(DataFileReadRecord(b.main, note));
    RETURN_IF_NOT_OK(Run(mark_notes));
    Status s = RecordSave(kOpRewriteRecord, b.main, Slice::Of(mark_selection), Slice());
    if (s.code() != 0) return s.code() >= 122 ? s : SetDetail(Status::kDataAlreadyExist, "DELNOTES");
    ++marked;
  }

  // The VAT registry: the invoice's lines keyed by the invoice and N_LINE.
  RETURN_IF_NOT_OK(EnterStep(kStepReg));
  int registry = 0;
  RETURN_IF_NOT_OK(TargetOf(kStepReg, &registry));
  const std::string reg_exp = KeywordText(kKwWrExp), reg_sel = KeywordText(kKwRelOpt);
  std::vector<int64_t> invoice_lines, entries;
  RETURN_IF_NOT_OK(RecordsWithPrefix(lines_file, invoice_key, &invoice_lines));
  RETURN_IF_NOT_OK(LoadHeader(b, invoice_key));
  const int line_number = FieldByName(lines_file, Slice(kLineNumberField));
  for (int64_t line : invoice_lines) {
    RETURN_IF_NOT_OK(DataFileReadRecord(lines_file, line));
    ClearRecordBuffers(registry);
    RETURN_IF_NOT_OK(Run(reg_exp));
    if (line_number > 0) {
      AreaMark mark;
      RETURN_IF_NOT_OK(mark.Release(
          FieldStore(registry, FieldByName(registry, Slice(kLineNumberField)),
                     FieldFetch(lines_file, line_number))));
    }
    RETURN_IF_NOT_OK(InsertRecord(registry, reg_sel));
    entries.push_back(DataFileLoadedRecord(registry));
    ++written;
  }

  // The due dates.
  RETURN_IF_NOT_OK(LoadHeader(b, invoice_key));
  RETURN_IF_NOT_OK(EnterStep(kStepPay));
  int payments = 0;
  RETURN_IF_NOT_OK(TargetOf(kStepPay, &payments));
  const std::string pay_exp = KeywordText(kKwRdExp), pay_end = KeywordText(kKwEotExp),
                    pay_sel = KeywordText(kKwRelOpt);
  for (int pass = 0;; ++pass) {
    if (pass > 0) {
      Status end = Holds(pay_end);
      if (end.code() >= 122) return end;
      if (end.code() == 1) break;
    }
    if (pass == kMaxDueDates) return SetDetail(Status::kDataOutBound, "PAY.EOT_EXP$");
    ClearRecordBuffers(payments);
    RETURN_IF_NOT_OK(Run(pay_exp));
    RETURN_IF_NOT_OK(InsertRecord(payments, pay_sel));
    ++written;
  }

  // The registration record goes with the commit of the step.
  RETURN_IF_NOT_OK(LoadHeader(b, invoice_key));
  InvoiceFacts facts;
  RETURN_IF_NOT_OK(InvoiceFactsOf(b, registry, entries, name, nif, &facts));
  b.held.push_back(std::move(facts));
  b.held_notes += marked;
  b.held_records += written + marked + 1;
  b.invoice_open = false;
  if (!shared || b.held.size() >= kInvoicesPerStep || b.held_records >= kRecordsPerStep) {
    RETURN_IF_NOT_OK(IssueHeld(b));
  }
  SetWord(kLNum, static_cast<uint16_t>(++b.confirmed));

  RETURN_IF_NOT_OK(EnterStep(kStepPrepNext));
  RETURN_IF_NOT_OK(EnterStep(kStepScreenUp));
  RETURN_IF_NOT_OK(RefreshScreenFields(KeywordText(kKwUpdFields)));
  return b.progress.Step(b.confirmed);
}

// The invoices of the customer `key` (its grouping value as stored).
Status Customer(Batch& b, const std::string& key) {
  RETURN_IF_NOT_OK(EnterStep(kStepCustomer));
  // The group is found through the index; the term on the grouping field
  // is for the confirmation document, which selects by condition.
  const std::string selection = Join(b.rd_cond, KeywordText(kKwRdCond));
  const std::string key_exp = KeywordText(kKwRdExp);
  std::vector<int64_t> records;
  RETURN_IF_NOT_OK(GroupRecords(b, key, selection, &records));
  std::vector<std::string> keys;
  for (int64_t record : records) {
    RETURN_IF_NOT_OK(DataFileReadRecord(b.main, record));
    std::string k;
    if (!key_exp.empty()) RETURN_IF_NOT_OK(EvaluateText(key_exp, &k));
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  }
  if (keys.empty()) {
    return SetDetail(Status::kInternalError, Slice::Of(std::string(TrimView(key))));
  }
  for (const std::string& k : keys) {
    RETURN_IF_NOT_OK(EnterStep(kStepDelNotes));
    const std::string mark_notes = KeywordText(kKwWrExp), mark_sel = KeywordText(kKwRelOpt);
    const std::string invoice_sel = Join(selection, k);
    std::vector<int64_t> notes;
    RETURN_IF_NOT_OK(GroupRecords(b, key, invoice_sel, &notes));
    if (notes.empty()) continue;
    RETURN_IF_NOT_OK(MakeInvoice(b, key, Join(EqualsTerm(b.group_field, key), invoice_sel), notes,
                                 mark_notes, mark_sel));
  }
  return Status::kOk;
}

Status Begin(Batch& b) {
  RETURN_IF_NOT_OK(EnterStep(kStepBegin));
  RETURN_IF_NOT_OK(TargetOf(kStepBegin, &b.main));
  std::string fd;
  RETURN_IF_NOT_OK(Keyword(kKwFd, &fd));
  RETURN_IF_NOT_OK(strtab::Push(kBatchParameterStack, Slice::Of(fd)));
  auto item = [&](int n) { return KeywordText(kKwFd, n); };
  b.number_target = item(3);
  b.switch_var = item(6);
  b.number_field = item(8);
  b.series_field = item(9);
  b.group_field = item(10);
  if (FieldReference(Slice::Of(b.group_field), &b.group).failed() || b.group.file != b.main) {
    return SetDetail(Status::kBadInputData, Slice::Of("FD$ 10: " + b.group_field));
  }
  if (FieldReference(Slice::Of(b.number_field), &b.number).failed() ||
      FieldReference(Slice::Of(b.series_field), &b.series).failed() ||
      b.number.file != b.series.file) {
    return SetDetail(Status::kBadInputData,
                     Slice::Of("FD$ 8, 9: " + b.number_field + ", " + b.series_field));
  }
  b.header = b.number.file;
  RETURN_IF_NOT_OK(EvaluateText(item(4), &b.lower));
  RETURN_IF_NOT_OK(EvaluateText(item(5), &b.upper));
  b.upper = std::string(TrimView(b.upper));
  b.rd_cond = KeywordText(kKwRdCond);
  b.usr_cond = KeywordText(kKwUsrCond);
  b.doc = KeywordText(kKwDoc);
  b.device = KeywordText(kKwDevice);
  // The index on the grouping field.
  const std::string index = KeywordText(kKwIndex);
  b.index = 0;
  if (!index.empty()) b.index = std::atoi(index.c_str());
  for (int k = 1; b.index == 0 && k <= KeyCount(b.main); ++k) {
    KeyLayout layout;
    if (KeySegments(b.main, k, &layout).ok() && layout.fields[0] == b.group.number) b.index = k;
  }
  if (b.index < 1 || b.index > KeyCount(b.main)) {
    return SetDetail(Status::kBadInputData, Slice::Of("INDEX% " + b.group_field));
  }
  return Status::kOk;
}

Status Groups(Batch& b) {
  std::string previous;
  bool first = true;
  for (;;) {
    std::string key;
    SetWord(kAux, kStepBegin);
    Status s = NextGroup(b, first ? nullptr : &previous, &key);
    if (s.code() == kResultEnd) return Status::kOk;
    RETURN_IF_NOT_OK(s);
    first = false;
    previous = key;
    Status user = Holds(b.usr_cond);
    if (user.code() >= 122) return user;
    {
      AreaMark mark;
      const std::string shown = TrimView(key).empty() ? "NULL" : std::string(TrimView(key));
      RETURN_IF_NOT_OK(mark.Release(b.progress.Text(Slice::Of(shown))));
    }
    RETURN_IF_NOT_OK(b.progress.Step(b.confirmed));
    if (user.code() != 1) continue;
    RETURN_IF_NOT_OK(Customer(b, key));
  }
}

}  // namespace

const InvoicingSummary& LastInvoicingSummary() { return g_summary; }

Status RunInvoicingBatch() {
  g_summary = InvoicingSummary();
  AreaMark mark;
  RETURN_IF_NOT_OK(mark.Release(strtab::Set(strtab::kLanguage, kSectionListItem, kInvoicingSteps)));
  const int stack_depth = strtab::Count(kBatchParameterStack);
  bool opened = false;
  struct Leave {
    int depth;
    bool& opened;
    ~Leave() {
      while (strtab::Count(kBatchParameterStack) > depth) (void)strtab::Pop(kBatchParameterStack);
      if (opened) (void)OpenSet(Slice("RESTORE"));
      SetWord(kAux, 0);
    }
  } leave{stack_depth, opened};

  Batch b;
  // A registration left half-done by a killed run is finished first, while
  // the invoice file still shows only what was committed.
  RETURN_IF_NOT_OK(mark.Release(ApplicationRecordFile().Recover(&InvoiceWritten)));
  // A broken chain of invoice records stops the batch before any invoice.
  {
    std::vector<InvoiceRecord> records;
    RETURN_IF_NOT_OK(mark.Release(InvoiceRecordFile(RecordFilePath()).ReadAll(&records)));
  }
  SetWord(kAux, kStepBegin);
  const std::string open = KeywordText(kKwOpen);
  if (!open.empty()) {
    const int depth = OpenSetDepth();
    Status s = OpenSet(Slice::Of(open));
    opened = OpenSetDepth() > depth;  // a refused set pushes nothing
    if (s.code() >= 128) return mark.Release(s);
  }
  Status s = Begin(b);
  if (s.ok()) {
    b.progress.Open(Message(16), 0, true);
    s = Groups(b);
  }
  // The whole invoices the step holds are issued whatever stopped the
  // batch (a cancel comes between invoices); an invoice half written is
  // dropped with its step.
  if (b.invoice_open) {
    b.step.reset();
  } else {
    Status issued = IssueHeld(b);
    if (s.ok() || s.code() == kResultEnd) s = issued;
  }
  if (s.ok() || s.code() == kResultEnd) s = EnterStep(kStepEnd);
  b.progress.Close();
  if (s.code() == kResultEnd) s = Status::kOk;
  return mark.Release(s);
}

std::string InvoicingSummaryText(const InvoicingSummary& summary) {
  AreaMark mark;
  Slice head = FormatMessage(kMessageLimit, Message(kSummaryMessage), summary.invoices,
                             summary.notes, summary.skipped,
                             static_cast<int64_t>(summary.refused.size()));
  std::string text = head.ok() ? head.str() : std::string();
  for (const std::string& line : summary.refused) text += "\r\n" + line;
  return text;
}

Slice InvoicingBatchHook(int event, Slice argument, void* object) {
  (void)argument;
  (void)object;
  if (event != kConfirmEvent) return Slice();
  Status s = RunInvoicingBatch();
  if (s.ok() || g_summary.invoices > 0 || !g_summary.refused.empty()) {
    AreaMark mark;
    const std::string text = InvoicingSummaryText(g_summary);
    (void)ShowMessageBox(Slice::Of(text), g_summary.refused.empty() ? BoxKind::kInformation
                                                                     : BoxKind::kWarning);
  }
  return Answer(s);
}

// ---- The invoice window's actions ----------------------------------------------------------------

namespace {

constexpr char kActionWords[] = "Registry,Invoice,Payments";
constexpr int kRegistryFile = 6;
constexpr int kInvoiceFile = 14;
enum : int { kWriteApply = 256, kWriteInsert = 1280, kWriteRewrite = 1792 };

// Deletes the registry entries of `key` (an invoice key): several ask first
// (message 1003), one goes at once, none is 127.
Status DeleteRegistryEntries(const std::string& key) {
  std::vector<int64_t> records;
  RETURN_IF_NOT_OK(RecordsWithPrefix(kRegistryFile, key, &records));
  if (records.empty()) return Status::kOutOfData;
  if (records.size() > 1) {
    AreaMark mark;
    Slice question = FormatMessage(kMessageLimit, Message(kRedundantRegistryMessage),
                                   static_cast<int64_t>(records.size()));
    if (!AskYesNo(question)) return mark.Release(Status::kOk);
  }
  for (int64_t record : records) {
    RETURN_IF_NOT_OK(DataFileReadRecord(kRegistryFile, record));
    RETURN_IF_NOT_OK(DataFileDelete(kRegistryFile, 0));
  }
  return DataFileCommit(kRegistryFile);
}

// The registry entries of the current invoice made again from its lines
// (the file `lines`), each through the section's WR_EXP$: the old entries
// and the new ones change together.
Status RebuildRegistry(int lines) {
  AreaMark mark;
  const std::string exp = KeywordText(kKwWrExp);
  const bool own_step = !DataFileInTransaction();
  if (own_step) RETURN_IF_NOT_OK(mark.Release(DataFileTransactionBegin()));
  const std::string key = KeyText(kInvoiceFile, 1);
  std::vector<int64_t> records, invoice_lines;
  // Without WR_EXP$ the entries would be blank: nothing is changed.
  Status s = exp.empty() ? Status(Status::kOutOfData) : RecordsWithPrefix(lines, key, &invoice_lines);
  if (s.ok() && invoice_lines.empty()) s = Status::kOutOfData;
  if (s.ok()) s = RecordsWithPrefix(kRegistryFile, key, &records);
  for (size_t i = 0; s.ok() && i < records.size(); ++i) {
    s = DataFileReadRecord(kRegistryFile, records[i]);
    if (s.ok()) s = DataFileDelete(kRegistryFile, 0);
  }
  const int line_number = FieldByName(lines, Slice(kLineNumberField));
  for (size_t i = 0; s.ok() && i < invoice_lines.size(); ++i) {
    s = DataFileReadRecord(lines, invoice_lines[i]);
    if (s.ok()) {
      ClearRecordBuffers(kRegistryFile);
      s = Run(exp);
    }
    if (s.ok() && line_number > 0) {
      s = FieldStore(kRegistryFile, FieldByName(kRegistryFile, Slice(kLineNumberField)),
                     FieldFetch(lines, line_number));
    }
    if (s.ok()) s = InsertRecord(kRegistryFile, "");
  }
  if (s.ok()) s = own_step ? DataFileTransactionCommit() : DataFileCommit(kRegistryFile);
  if (own_step && DataFileInTransaction()) DataFileTransactionAbort();
  if (!s.ok()) {
    (void)ShowMessageBox(Message(kRegistryNotFoundMessage), BoxKind::kWarning);
    return mark.Release(Status::kSilent);
  }
  return mark.Release(Status::kOk);
}

// The invoice the invoice window deletes, with its registry entries and
// its cancellation record, in one all-or-nothing step registered around its
// commit (the window's own deletion afterwards finds nothing left). The
// entries go with the invoice rather than being made again from lines that
// are about to go. Several entries are deleted only when the user confirms
// (1003); declining answers 127 and the deletion stops with nothing removed.
Status DeleteInvoice(int lines) {
  AreaMark mark;
  const std::string key = KeyText(kInvoiceFile, 1);
  if (TrimView(key).empty()) return mark.Release(Status::kOutOfData);
  std::vector<int64_t> entries;
  RETURN_IF_NOT_OK(mark.Release(RecordsWithPrefix(kRegistryFile, key, &entries)));
  if (entries.size() > 1) {
    Slice question = FormatMessage(kMessageLimit, Message(kRedundantRegistryMessage),
                                   static_cast<int64_t>(entries.size()));
    if (!AskYesNo(question)) return mark.Release(Status::kOutOfData);
  }
  auto field = [](const char* name) {
    AreaMark m;
    const int n = FieldByName(kInvoiceFile, Slice(name));
    return n > 0 ? FieldText(kInvoiceFile, n) : std::string();
  };
  const std::string series = field("SERIES"), number = field("NUMBER");
  const int32_t date = static_cast<int32_t>(std::atoi(std::string(TrimView(field("DATE"))).c_str()));
  auto write = [&]() -> Status {
    RETURN_IF_NOT_OK(DataFileTransactionBegin());
    struct Drop {
      ~Drop() {
        if (DataFileInTransaction()) DataFileTransactionAbort();
      }
    } drop;
    for (int64_t record : entries) {
      RETURN_IF_NOT_OK(DataFileReadRecord(kRegistryFile, record));
      RETURN_IF_NOT_OK(DataFileDelete(kRegistryFile, 0));
    }
    DocumentSpec spec;
    spec.header_file = kInvoiceFile;
    spec.line_file = lines;
    Status s = DocumentDelete(spec, Slice::Of(key));
    if (s.code() != 0) return s.failed() ? s : SetDetail(Status::kInternalError, Slice::Of(key));
    return DataFileTransactionCommit();
  };
  return mark.Release(RegisterCancellation(series, number, date, write));
}

Status LinesFileOf(const std::string& argument, int* file) {
  *file = FileOf(argument.empty() ? KeywordText(kKwTarget) : argument);
  if (*file == 0) return SetDetail(Status::kBadInputData, Slice::Of("TARGET$ " + argument));
  return Status::kOk;
}

Status WriteRecord(int file, int mode) {
  Status s = RecordSave(mode, file, Slice(), Slice());
  if (s.code() >= 122) return s;
  return RecordCommit(file, s);
}

Status PaymentsLines() {
  const std::string set = KeywordText(kKwSet);
  std::string key;
  RETURN_IF_NOT_OK(EvaluateText(set, &key));
  const int index = std::max(1, std::atoi(KeywordText(kKwIndex).c_str()));
  const int main = Word(kCurFil);
  if (main > 0) {
    Status s = DataFileFind(main, index, Slice::Of(key), kFindNearest);
    if (s.code() >= 122) return s;
  }
  const std::string codes = KeywordText(kKwRdCond), exp = KeywordText(kKwWrExp, 1);
  const int lines = Word(kLLst);
  for (int n = 1; n <= lines; ++n) {
    SetWord(kLNum, static_cast<uint16_t>(n));
    AreaMark mark;
    Slice code_text = EvaluateToText(Slice::Of(codes));
    if (!code_text.ok()) return mark.Release(code_text.status());
    const int code = Integer(Trim(code_text));
    std::string line_key;
    if (code >= 1 && code <= 5) RETURN_IF_NOT_OK(mark.Release(EvaluateText(exp, &line_key)));
    if (code == 1 && main > 0) {
      Status s = RecordOperation(main, kOpRld);
      if (s.code() >= 122) return mark.Release(s);
    } else if (code == 2) {
      Status s = DeleteRegistryEntries(line_key);
      if (s.code() >= 122) return mark.Release(s);
    } else if (code >= 3 && code <= 5 && main > 0) {
      Status s = DataFileFind(main, code == 3 ? 1 : 3, Slice::Of(line_key), 0);
      if (s.code() >= 122) return mark.Release(s);
      if (s.code() != kResultFound) {
        (void)ShowMessageBox(Slice::Of(line_key + ": " + StatusText(Status::kBadInputData).str()),
                             BoxKind::kWarning);
      }
    }
  }
  return Status::kOk;
}

Status InvoiceAction(int number, const std::string& argument) {
  switch (number) {
    case 5: {  // Invoice, phase 2: a number already taken
      Status taken = Holds(KeywordText(kKwSet));
      if (taken.code() >= 122) return taken;
      if (taken.code() == 1 && !KeywordText(kKwSet).empty()) {
        AreaMark mark;
        (void)ShowMessageBox(Message(kNumberTakenMessage), BoxKind::kWarning);
        return mark.Release(Status::kBadInputData);
      }
      return Status::kOk;
    }
    case 9:  // Payments, phase 3
      return PaymentsLines();
    case 10: {  // Registry, phase 4
      // With a lines file named, the invoice just saved gets its entries
      // made again from its lines.
      if (!argument.empty()) {
        int lines = 0;
        RETURN_IF_NOT_OK(LinesFileOf(argument, &lines));
        return RebuildRegistry(lines);
      }
      const std::string set = KeywordText(kKwSet);
      std::string n;
      if (!set.empty()) RETURN_IF_NOT_OK(EvaluateText(set, &n));
      RETURN_IF_NOT_OK(Run(KeywordText(kKwWrExp)));
      if (set.empty()) return Status::kOk;
      AreaMark mark;
      const bool zero = ParseNumber(Trim(Slice::Of(n)), 0) == 0;
      return mark.Release(WriteRecord(kRegistryFile, zero ? kWriteRewrite : kWriteInsert));
    }
    case 11: {  // Invoice, phase 4
      const std::string set = KeywordText(kKwSet);
      std::string value;
      RETURN_IF_NOT_OK(EvaluateText(set.empty() ? std::string("1") : set, &value));
      AreaMark mark;
      const int64_t v = ParseNumber(Trim(Slice::Of(value)), 0);
      if (v == 0) {
        (void)ShowMessageBox(Message(kNumberTakenMessage), BoxKind::kWarning);
        return mark.Release(Status::kOk);
      }
      const int mode = v == 1 ? kWriteApply : kWriteInsert;
      RETURN_IF_NOT_OK(mark.Release(Run(KeywordText(kKwWriteCab0))));
      RETURN_IF_NOT_OK(WriteRecord(kInvoiceFile, mode));
      RETURN_IF_NOT_OK(Run(KeywordText(kKwWriteLins)));
      return WriteRecord(kInvoiceFile, mode);
    }
    case 13: {  // Registry, phase 5
      int lines = 0;
      RETURN_IF_NOT_OK(LinesFileOf(argument, &lines));
      // The invoice window deleting an invoice: its entries go with it.
      if (Word(kCurFil) == kInvoiceFile) return DeleteInvoice(lines);
      return RebuildRegistry(lines);
    }
    case 14: {  // Invoice, phase 5
      Status s = RecordSave(kOpRewriteRecord, kInvoiceFile, Slice(kRelUpdateNone), Slice());
      if (s.code() >= 122) return s;
      RETURN_IF_NOT_OK(RecordCommit(kInvoiceFile, Status::kOk));
      int lines = 0;
      RETURN_IF_NOT_OK(LinesFileOf("", &lines));
      return RebuildRegistry(lines);
    }
    case 15: {  // Payments, phase 5
      int lines = 0;
      RETURN_IF_NOT_OK(LinesFileOf(argument, &lines));
      return RebuildRegistry(lines);
    }
    default:
      return Status::kBadInputData;
  }
}

}  // namespace

Status RunInvoiceActions(Slice actions) {
  AreaMark mark;
  const int phase = Word(kAux);
  for (Slice action : Split(actions, ',')) {
    const std::string text(TrimView(action.view()));
    if (text.empty()) continue;
    const size_t blank = text.find(' ');
    const std::string word = text.substr(0, blank);
    const std::string argument =
        blank == std::string::npos ? std::string() : std::string(TrimView(text.substr(blank + 1)));
    const int position = ItemPosition(Slice(kActionWords), Slice::Of(word), ',');
    if (position == 0 || phase < 1) {
      return mark.Release(SetDetail(Status::kBadInputData, Slice::Of(text)));
    }
    Status s = InvoiceAction(position + 3 * (phase - 1), argument);
    if (s.code() == Status::kBadInputData && GetDetail().empty()) {
      s = SetDetail(Status::kBadInputData, Slice::Of(text));
    }
    if (s.code() != 0) return mark.Release(s);
  }
  return mark.Release(Status::kOk);
}

Slice InvoiceActionsHook(int event, Slice argument, void* object) {
  (void)object;
  if (event != kConfirmEvent) return Slice();
  return Answer(RunInvoiceActions(argument));
}

}  // namespace tessaly
