// Running a report from its parameters: the procedure and files of the
// run, the limits, the selection of the records, the device, the settings
// loaded beside; and the progress display and the PDF header image.

#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "data/engine/datafile.h"
#include "data/io/choices.h"
#include "data/io/streams.h"
#include "data/records/record_ops.h"
#include "data/values/conditions.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "output/device_dialogs.h"
#include "output/report.h"
#include "output/report_internal.h"
#include "proc/procedures.h"

namespace tessaly {
namespace {

constexpr int kNoDataMessage = 7;         // "No data Found"
constexpr int kInProgressMessage = 16;    // "Process in progress....."
constexpr int kLimitsTitleMessage = 81;   // "Report Limits Capture"
// A bit of kUpStat: while it is set, RunOnce builds no selection condition at all, so records are
// chosen by the limits alone and PrintDocument gets an empty condition.
constexpr uint16_t kUpStatSql = 0x04;
// Two-letter codes that mark a device option when they follow a comma in the device text;
// ReportDeviceSpec turns such a comma into " /".
constexpr char kOptionKeys[] = "LP,WD,ST,VW";

// The limits window installed through SetLimitsCapture; while it is null, RunReport never asks for
// limits and runs once.
LimitsCapture g_limits = nullptr;

// The value of a variable that `value` names, when it names one of the
// kinds given; else `value` itself. On the string area.
Slice Substituted(Slice value, bool numbers) {
  AreaMark mark;
  Slice name = Trim(value);
  // A blank value is returned as it is, without looking up a variable.
  if (name.empty()) return mark.Keep(value);
  VariableRef ref = FindVariable(name);
  if (ref.index == kNotFound) return mark.Keep(value);
  bool text = ref.kind == kTextVariable;
  bool number = ref.kind == kNumberVariable || ref.kind == kIntegerVariable;
  // Text variables are always substituted; number and integer variables only when `numbers` is
  // set, so COUNTER$ and INDEX$ may name a numeric variable while other keywords keep such a name
  // as literal text.
  if (!text && !(numbers && number)) return mark.Keep(value);
  Status kind = ReadVariable(name);
  // ReadVariable leaves the value on top of the area; a number is formatted with FormatCurrent,
  // and any other result keeps the original text.
  if (kind == kTextValue) return mark.Keep(Area().Top());
  if (kind == kNumberValue) return mark.Keep(FormatCurrent(Area().TopNumber()));
  return mark.Keep(value);
}

// Reads one keyword of the parameter set in use into `out`; on a failed read the status is
// returned and `out` is left untouched.
Status ReadParameter(int keyword, bool substitute, bool numbers, std::string* out) {
  AreaMark mark;
  Slice v = ParameterValue(keyword);
  if (!v.ok()) return mark.Release(v.status());
  // Only the condition is trimmed here; other values keep their blanks, although Substituted trims
  // its own copy for the variable lookup.
  if (keyword == kKwCond) v = Trim(v);
  if (substitute) v = Substituted(v, numbers);
  *out = v.str();
  return mark.Release(Status::kOk);
}

// The two limit expressions of LIMITS$.
void SplitLimits(const std::string& limits, std::string* lower, std::string* upper) {
  // A single expression gives only a lower limit, an empty list gives neither, and expressions
  // past the second are ignored.
  std::vector<std::string> items = report::SplitExpressions(limits);
  *lower = !items.empty() ? items[0] : std::string();
  *upper = items.size() > 1 ? items[1] : std::string();
}

// A nonzero kInHnd counts as batch input, which makes RunReport stop after one run.
bool BatchInputRunning() { return Word(kInHnd) != 0; }

// Loads the parameter sets of AUXLOAD$ and pushes them joined behind the
// set in use; `pushed` says whether a set was pushed.
Status LoadAuxiliary(const std::string& list, bool* pushed) {
  *pushed = false;
  // A blank list leaves the parameter sets untouched and `pushed` false.
  if (list.find_first_not_of(" \t") == std::string::npos) return Status::kOk;
  AreaMark mark;
  // The merged set starts with the set in use, so the pushed set holds the current parameters
  // followed by each loaded set, joined by ':'.
  std::string merged = ParameterSet().str();
  for (Slice item : Split(Slice::Of(list), ',')) {
    AreaMark item_mark;
    Slice file = Trim(Item(item, ';', 1));
    // Each item reads "file;type;number", and items with no file are skipped.
    int type = Integer(Trim(Item(item, ';', 2)));
    int number = Integer(Trim(Item(item, ';', 3)));
    if (file.empty()) continue;
    // ParameterSetLoad makes the loaded set current; it is copied and popped at once, so the stack
    // is as before when the merged set is pushed. A failed load returns before that push, leaving
    // `pushed` false.
    Status s = ParameterSetLoad(file, type, number);
    if (!s.ok()) return mark.Release(s);
    std::string set = ParameterSet().str();
    (void)ParameterSetPop();
    // An empty loaded set adds nothing, so no stray ':' is written.
    if (set.empty()) continue;
    if (!merged.empty()) merged += ':';
    merged += set;
  }
  // The push happens even when no item added anything; the pushed set is then a copy of the
  // current one.
  Status s = ParameterSetPush(Slice::Of(merged));
  if (!s.ok()) return mark.Release(s);
  *pushed = true;
  return mark.Release(Status::kOk);
}

// Positions the main file at the lower limit and on the first record up to
// the upper limit that meets the condition. 0 on it, 2 when there is none,
// 122 when the user stopped, or a status.
Status SelectRecords(int file, int index, Slice lower, Slice upper, Slice condition,
                     Slice progress_mode) {
  // Codes from 2 up to 121 from the find mean nothing at or past the lower key, and all are
  // reported as 2.
  Status found = DataFileFind(file, index, lower, kFindNearest);
  if (found.code() >= 122) return found;
  if (found.code() >= 2) return Status(2);
  RunProgress progress;
  // NONE shows nothing, PROGRESS shows a bar sized by the record count, and any other mode shows a
  // text display that follows the current key.
  const bool show = Trim(progress_mode) != Slice("NONE");
  const bool bar = Trim(progress_mode) == Slice("PROGRESS");
  if (show) {
    progress.Open(Message(kInProgressMessage), bar ? DataFileRecordCount(file) : 0, !bar);
  }
  // The "~" makes the bound sort after keys that extend the upper limit with letters or digits:
  // for upper "B12", keys "B12" and "B1299" pass, while "B13" ends the scan.
  std::string bound = upper.empty() ? std::string() : upper.str() + "~";
  int64_t count = 0;
  for (;;) {
    const DataFileCtrl* ctrl = DataFileControl(file);
    // A missing control, or a last result of 2 or more from the previous find or move, means the
    // file is at its end.
    if (ctrl == nullptr || ctrl->last_result >= 2) return Status(2);
    AreaMark mark;
    Slice key = DataFileKeyText(file, 0, 1);
    if (!bound.empty() && key.ok() && key.view() > std::string_view(bound)) return Status(2);
    if (show) {
      // In text mode the key is shown when count is 0, 64, 128 and so on, so the first record is
      // always shown.
      if (!bar && (count & 63) == 0 && key.ok()) (void)progress.Text(key);
      Status p = progress.Step(++count);
      if (!p.ok()) return p;
    }
    Status c = Condition(condition);
    if (c.code() >= 122) return c;
    // Code 1 means the record meets the condition; the file stays positioned on it. Lower codes
    // other than 1 move on to the next record.
    if (c.code() == 1) return Status::kOk;
    Status moved = DataFileMove(file, kMoveNext);
    if (moved.code() >= 122) return moved;
  }
}

// Undoes RunReport's setup on every return path: RESTORE is sent only if this run added an
// open-set level, and the procedure is unloaded only if one was loaded.
struct RunScope {
  int procedure = -1;
  bool opened = false;
  ~RunScope() {
    if (opened) (void)OpenSet("RESTORE");
    if (procedure >= 0) (void)ProcedureUnload(procedure);
  }
};

// One run, from the limits to the printed document.
Status RunOnce(const ReportParameters& p, const ReportRunOptions& options, Slice document,
               bool limits_asked) {
  AreaMark mark;
  Slice limits_condition;
  // The global condition from the report settings is used only when limits were asked for this run
  // or when asking is off.
  if (limits_asked || !options.ask_limits) {
    limits_condition = strtab::Get(kReportSettingsTable, kGlobalConditionItem);
  }
  // The selection.
  Slice condition;
  if (!TestBits(kUpStat, kUpStatSql)) {
    condition = JoinConditions(limits_condition, Slice::Of(p.condition));
    condition = JoinConditions(condition, options.caller_condition);
    if (!condition.ok()) return mark.Release(condition.status());
  }
  std::string lower_text, upper_text;
  // A blank LIMITS$ falls back to kDefaultLimits.
  SplitLimits(Trim(Slice::Of(p.limits)).empty() ? std::string(kDefaultLimits) : p.limits,
              &lower_text, &upper_text);
  const int current = Word(kCurFil);
  // The main file is the current file only when it is positive and open; otherwise it is 0 and no
  // record selection takes place.
  const int main = current > 0 && DataFileIsOpen(current) ? current : 0;
  DataFileCtrl* ctrl = main > 0 ? DataFileControl(main) : nullptr;
  const int16_t index = ctrl != nullptr ? ctrl->current_key : 0;
  // DataFileSetKey switches the main file to the report's index; this puts back the key it had on
  // entry, whichever way RunOnce returns.
  struct RestoreIndex {
    int file;
    int16_t index;
    ~RestoreIndex() {
      DataFileCtrl* c = file > 0 ? DataFileControl(file) : nullptr;
      if (c != nullptr && c->current_key != index) (void)DataFileSetKey(file, index);
    }
  } restore{main, index};

  Slice upper;
  if (main > 0) {
    Slice lower = Trim(Slice::Of(lower_text)).empty() ? Slice() : EvaluateToText(Slice::Of(lower_text));
    if (!lower.ok()) return mark.Release(lower.status());
    // An index of 0 or less becomes 1, as ReadReportParameters also ensures.
    Status s = DataFileSetKey(main, p.index > 0 ? p.index : 1);
    if (s.code() >= 122) return mark.Release(s);
    upper = Trim(Slice::Of(upper_text)).empty() ? Slice() : EvaluateToText(Slice::Of(upper_text));
    if (!upper.ok()) return mark.Release(upper.status());
    s = SelectRecords(main, p.index > 0 ? p.index : 1, lower, upper, condition,
                      Slice::Of(p.progress));
    // A cancel or any code of 122 and up is returned without a message; status 2 and any other
    // nonzero code show the no-data warning and end as kOutOfData.
    if (s == Status::kUserCanceled) return mark.Release(s);
    if (s.code() >= 122) return mark.Release(s);
    if (s.code() != 0) {
      (void)ShowMessageBox(Message(kNoDataMessage), BoxKind::kWarning);
      return mark.Release(Status::kOutOfData);
    }
  } else if (!Trim(Slice::Of(upper_text)).empty()) {
    upper = EvaluateToText(Slice::Of(upper_text));
    if (!upper.ok()) return mark.Release(upper.status());
  }

  // The device.
  std::string spec = ReportDeviceSpec(Slice::Of(p.device));
  // The device dialog appears only when the caller gave no device and DEVICE$ yields a blank spec;
  // a failed or blank choice ends the run as kUserCanceled.
  if (options.device == nullptr && Trim(Slice::Of(spec)).empty()) {
    Slice chosen = SelectDevice(Area().Push(SelectedDevice()));
    if (!chosen.ok() || Trim(chosen).empty()) return mark.Release(Status::kUserCanceled);
    spec = chosen.str();
  }
  bool aux_pushed = false;
  // The auxiliary sets are loaded after the selection and the device, so they are in force only
  // for PrintDocument and are popped whatever it returns.
  Status s = LoadAuxiliary(p.aux_load, &aux_pushed);
  if (!s.ok()) return mark.Release(s);
  PrintRequest request;
  request.device_spec = Slice::Of(spec);
  request.document = document;
  request.settings = Slice::Of(p.settings);
  request.condition = condition;
  request.upper_limit = upper;
  request.progress_mode = Slice::Of(p.progress);
  request.counter = Slice::Of(p.counter);
  request.device = options.device;
  s = PrintDocument(request);
  if (aux_pushed) (void)ParameterSetPop();
  return mark.Release(s);
}

}  // namespace

// ---- Parameters ---------------------------------------------------------------------

Status ReadReportParameters(ReportParameters* p) {
  *p = ReportParameters();
  // One row per keyword: whether a variable name is substituted, whether numeric variables count,
  // and the member that receives the value.
  struct Entry {
    int keyword;
    bool substitute;
    bool numbers;
    std::string ReportParameters::*field;
  };
  const Entry entries[] = {
      {kKwDevice, true, false, &ReportParameters::device},
      {kKwDocName, true, false, &ReportParameters::document},
      {kKwAcBound, false, false, &ReportParameters::bounds},
      {kKwLimits, false, false, &ReportParameters::limits},
      {kKwAuxLoad, true, false, &ReportParameters::aux_load},
      {kKwProgMode, false, false, &ReportParameters::progress},
      {kKwCond, true, false, &ReportParameters::condition},
      {kKwCounter, true, true, &ReportParameters::counter},
      {kKwOpen, true, false, &ReportParameters::open},
      {kKwDocSets, false, false, &ReportParameters::settings},
  };
  // The first failed read ends the loop, leaving the earlier fields filled and the rest at their
  // defaults.
  for (const Entry& e : entries) {
    Status s = ReadParameter(e.keyword, e.substitute, e.numbers, &(p->*e.field));
    if (!s.ok()) return s;
  }
  std::string index;
  Status s = ReadParameter(kKwIndex, true, true, &index);
  if (!s.ok()) return s;
  AreaMark mark;
  p->index = Integer(Trim(Slice::Of(index)));
  // An INDEX$ that is not a positive number, even one taken from a variable, becomes 1.
  if (p->index <= 0) p->index = 1;
  return Status::kOk;
}

std::string ReportDeviceSpec(Slice device) {
  std::string in = device.ok() ? device.str() : std::string();
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == ',') {
      // For "PRN1, WD 132" the comma at 4 is followed by "WD", so the result is "PRN1 / WD 132";
      // the blanks after the comma are kept.
      size_t k = in.find_first_not_of(' ', i + 1);
      bool option = false;
      // Two characters must follow the blanks, so a comma near the end of the text is copied
      // unchanged.
      if (k != std::string::npos && k + 1 < in.size()) {
        AreaMark mark;
        option = ItemPosition(kOptionKeys, Slice::Of(in.substr(k, 2)), ',') > 0;
      }
      if (option) {
        out += " /";
        continue;
      }
    }
    out += in[i];
  }
  return out;
}

// ---- The run --------------------------------------------------------------------------

Status RunReport(const ReportParameters& p) { return RunReport(p, ReportRunOptions()); }

Status RunReport(const ReportParameters& p, const ReportRunOptions& options) {
  AreaMark mark;
  RunScope scope;
  // The document and the procedure that comes with it.
  Slice document = Trim(Item(Slice::Of(p.document), ';', 1));
  Slice procedure = Trim(Item(Slice::Of(p.document), ';', 2));
  if (!procedure.empty()) {
    Status s = ProcedureLoad(procedure, &scope.procedure);
    if (!s.ok()) return mark.Release(s);
  }
  if (!Trim(Slice::Of(p.open)).empty()) {
    const int depth = OpenSetDepth();
    Status s = OpenSet(Slice::Of(p.open));
    // `opened` is set only if the depth grew, so RESTORE undoes only a level this call added, even
    // when OpenSet failed.
    scope.opened = OpenSetDepth() > depth;
    // Codes of 128 and up fail the run, 2 ends it as kOutOfData, and any other code lets the run
    // go on.
    if (s.code() >= 128) return mark.Release(s);
    if (s.code() == 2) return mark.Release(Status::kOutOfData);
  }
  // Limits are asked only when the caller wants it, BOUNDS$ is not blank, and a window is
  // installed.
  const bool ask = options.ask_limits && !Trim(Slice::Of(p.bounds)).empty() && g_limits != nullptr;
  Status s;
  for (;;) {
    if (ask) {
      AreaMark title_mark;
      Status asked = g_limits(Message(kLimitsTitleMessage), Slice::Of(p.bounds));
      // On cancel `s` keeps the last run's result, or its default value if no run took place yet.
      if (asked == Status::kUserCanceled) break;
      if (!asked.ok()) {
        s = asked;
        break;
      }
    }
    s = RunOnce(p, options, document, ask);
    // The limits are asked again after each run, until the user cancels;
    // a batch run answers once.
    if (!ask || s.code() > 2 || BatchInputRunning()) break;
  }
  return mark.Release(s);
}

// ---- The limits window and the progress display -------------------------------------------

LimitsCapture SetLimitsCapture(LimitsCapture capture) {
  LimitsCapture previous = g_limits;
  g_limits = capture;
  return previous;
}

LimitsCapture CurrentLimitsCapture() { return g_limits; }

void RunProgress::Open(Slice text, int64_t total, bool as_text) {
  // Any display already open is closed first; a total of zero or less gives a display without a
  // count.
  Close();
  total_ = total > 0 ? total : 0;
  as_text_ = as_text;
  CurrentChoices().ProgressOpen(text, total_);
  // In text mode the opening text is also shown as the first line of text.
  if (as_text_) CurrentChoices().ProgressText(text);
  open_ = true;
}

Status RunProgress::Step(int64_t done) {
  // A step before Open or after Close is ignored and reports success.
  if (!open_) return Status::kOk;
  return CurrentChoices().ProgressStep(done, total_) ? Status(Status::kOk)
                                                      : Status(Status::kUserCanceled);
}

Status RunProgress::Text(Slice text) {
  if (open_) CurrentChoices().ProgressText(text);
  return Status::kOk;
}

void RunProgress::Close() {
  // Close does nothing a second time, so it may be called whether or not a display is open.
  if (!open_) return;
  open_ = false;
  CurrentChoices().ProgressClose();
}

// ---- The PDF header image ---------------------------------------------------------------

namespace {

// Whether `name` matches `pattern`, '@' standing for any one character,
// without regard to letter case.
bool ImagePatternMatches(std::string_view pattern, std::string_view name) {
  // '@' stands for exactly one character, so the lengths must be equal.
  if (pattern.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char p = pattern[i];
    if (p == '@') continue;
    // Only ASCII letters are folded to upper case; other bytes must match exactly.
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; };
    if (fold(p) != fold(name[i])) return false;
  }
  return true;
}

}  // namespace

std::string ChooseHeaderImage(Slice document) {
  AreaMark mark;
  Slice doc = PathPart(Trim(Item(document, ';', 1)), kPartName);
  Slice database = DatabaseParameter(2);
  std::vector<std::string> names;
  // For database SALES and document INVOICE the names tried are pdf_SALES_INVOICE.png, then
  // pdf_INVOICE.png; with only one of the two, pdf_<that one>.png is tried.
  if (!database.empty() && !doc.empty()) {
    names.push_back("pdf_" + database.str() + "_" + doc.str() + ".png");
  } else if (!database.empty() || !doc.empty()) {
    names.push_back("pdf_" + (database.empty() ? doc : database).str() + ".png");
  }
  if (!doc.empty()) names.push_back("pdf_" + doc.str() + ".png");
  Slice folders = GetEnvironment(kEnvDefaultFolder);
  for (const std::string& n : names) {
    AreaMark item_mark;
    // Each name is searched in the default folder list, and the first file found wins.
    Slice found = FindFile(folders, Slice::Of(n));
    if (found.ok() && !found.empty()) return found.str();
  }
  if (doc.empty()) return std::string();
  // The wildcard fallback lists only the first folder of the list.
  Slice folder = Trim(Item(folders, ',', 1));
  Slice list = FileList(JoinPath(folder, "pdf_*.png"));
  if (!list.ok()) return std::string();
  const std::string wanted = doc.str();
  // FileList returns the names separated by NUL bytes.
  for (Slice entry : Split(list, '\0')) {
    std::string_view name = entry.view();
    if (name.size() < 8) continue;
    // The four characters of "pdf_" and of ".png" are cut off, and the middle is compared with the
    // document name: pdf_INV@@@@.png matches INVOICE.
    std::string_view pattern = name.substr(4, name.size() - 8);
    if (ImagePatternMatches(pattern, wanted)) {
      AreaMark join_mark;
      return JoinPath(folder, entry).str();
    }
  }
  return std::string();
}

}  // namespace tessaly
