// The ways a report starts: the Report process, the report from a capture
// screen (hook 5), and the procedure commands REPORT, DOCPRINT, BOUNDS and
// WINPROG.

#include <string>
#include <vector>

#include "core/flags.h"
#include "core/hooks.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/definitions/definitions.h"
#include "data/definitions/parameters.h"
#include "data/engine/datafile.h"
#include "data/io/choices.h"
#include "output/device_commands.h"
#include "output/device_dialogs.h"
#include "output/report.h"
#include "proc/command_arguments.h"
#include "proc/commands.h"

namespace tessaly {
namespace {

constexpr uint16_t kCloseCapture = 8;
constexpr int kReportSelectionMessage = 114;  // "Report Selection"
constexpr int kLimitsTitleMessage = 81;       // "Report Limits Capture"

// The document whose limits BOUNDS asked for the next REPORT.
std::string g_bounded_document;

// A report that printed nothing because the user cancelled or found no data
// has said so already: the request ends without a second message.
Status Quietly(Status s) {
  if (s == Status::kUserCanceled || s == Status::kOutOfData) return Status::kSilent;
  return s;
}

// The parameter sets of a ".PPN" file, in file order, with a title each.
Status ReportList(Slice file, std::vector<int>* numbers, std::string* titles) {
  AreaMark mark;
  int count = DefinitionLines(file, 0, 0);
  if (count < 0) return mark.Release(SetDetail(Status::kFileNotFound, file));
  for (int i = 0; i < count; ++i) {
    AreaMark line_mark;
    int n = DefinitionLineNumber(strtab::Top(strtab::kLineQueue), 1);
    (void)strtab::Pop(strtab::kLineQueue);
    if (n <= 0) continue;
    bool known = false;
    for (int m : *numbers) known = known || m == n;
    if (!known) numbers->push_back(n);
  }
  for (int n : *numbers) {
    AreaMark item_mark;
    Status s = ParameterSetLoad(file, 1, n);
    if (!s.ok()) return mark.Release(s);
    Slice title;
    for (const char* key : {"WINNAME$", "TITLE$", "DOCNAME$"}) {
      if (ParameterPresent(key)) {
        title = Trim(ParameterValueByName(key));
        if (title.ok() && !title.empty()) break;
      }
    }
    std::string item = title.ok() && !title.empty() ? title.str() : std::to_string(n);
    for (char& c : item) {
      if (c == ',' || c == '\'' || c == '"') c = ' ';
    }
    (void)ParameterSetPop();
    if (!titles->empty()) *titles += ',';
    *titles += item;
  }
  return mark.Release(Status::kOk);
}

// The parameters a procedure gives a report: its variables (DEVICE$,
// DOCSETS$, PROG_MODE$ ...), read through an empty parameter set.
Status ParametersOfProcedure(ReportParameters* p) {
  Status s = ParameterSetPush("");
  if (!s.ok()) return s;
  s = ReadReportParameters(p);
  (void)ParameterSetPop();
  return s;
}

// A report's outcome for a procedure: nothing found goes to `_STAT` (127)
// and the run goes on; a cancel or a failure ends it.
Status CommandOutcome(Status s) {
  if (s == Status::kOutOfData) {
    SetWord(kStat, Status::kOutOfData);
    return Status::kOk;
  }
  if (s.ok()) SetWord(kStat, 0);
  return s;
}

Status ReportCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 1, 3);
  if (!s.ok()) return s;
  AreaMark mark;
  ReportParameters p;
  s = ParametersOfProcedure(&p);
  if (!s.ok()) return mark.Release(s);
  p.document = Trim(args[0].text).str();
  Slice limits = Trim(proc::TextArgument(count, args, 1));
  if (!limits.empty()) p.limits = limits.str();
  Slice device = Trim(proc::TextArgument(count, args, 2));
  if (!device.empty()) p.device = device.str();
  ReportRunOptions options;
  AreaMark document_mark;
  if (!g_bounded_document.empty() &&
      Upper(Trim(Item(Slice::Of(p.document), ';', 1))) == Slice::Of(g_bounded_document)) {
    // BOUNDS asked the limits already: its capture is the limits window.
    options.ask_limits = false;
    g_bounded_document.clear();
  }
  if (Trim(Slice::Of(p.device)).empty()) options.device = ProcedureDevice();
  return mark.Release(CommandOutcome(RunReport(p, options)));
}

Status DocPrintCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 2, 3);
  if (!s.ok()) return s;
  const int file = Word(kCurFil);
  if (file <= 0 || !DataFileIsOpen(file)) return SetDetail(Status::kFileNotInit, CommandName(command));
  AreaMark mark;
  ReportParameters p;
  s = ParametersOfProcedure(&p);
  if (!s.ok()) return mark.Release(s);
  Slice device = Trim(proc::TextArgument(count, args, 2));
  if (!device.empty()) p.device = device.str();
  Slice key = args[1].text;
  Status found = DataFileFind(file, 0, key, kFindNearest);
  if (found.code() >= 122) return mark.Release(found);
  PrintRequest request;
  std::string spec = ReportDeviceSpec(Slice::Of(p.device));
  if (Trim(Slice::Of(spec)).empty()) request.device = ProcedureDevice();
  if (request.device == nullptr && Trim(Slice::Of(spec)).empty()) {
    Slice chosen = SelectDevice(Area().Push(SelectedDevice()));
    if (!chosen.ok() || Trim(chosen).empty()) return mark.Release(Status::kUserCanceled);
    spec = chosen.str();
  }
  request.device_spec = Slice::Of(spec);
  request.document = Trim(args[0].text);
  request.settings = Slice::Of(p.settings);
  request.condition = Slice::Of(p.condition);
  request.upper_limit = key;
  request.progress_mode = Slice::Of(p.progress);
  request.counter = Slice::Of(p.counter);
  if (found.code() >= 2) return mark.Release(CommandOutcome(Status::kOutOfData));
  return mark.Release(CommandOutcome(PrintDocument(request)));
}

Status BoundsCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 1, 2);
  if (!s.ok()) return s;
  AreaMark mark;
  g_bounded_document.clear();
  Slice fields = Trim(proc::TextArgument(count, args, 1));
  if (fields.empty()) {
    SetWord(kStat, 0);
    return mark.Release(Status::kOk);
  }
  LimitsCapture capture = CurrentLimitsCapture();
  if (capture == nullptr) return mark.Release(SetDetail(Status::kFeatureRemoved, CommandName(command)));
  s = capture(Message(kLimitsTitleMessage), fields);
  if (s == Status::kUserCanceled) {
    SetWord(kStat, Status::kUserCanceled);
    return mark.Release(Status::kOk);
  }
  if (!s.ok()) return mark.Release(s);
  g_bounded_document = Upper(Trim(Item(args[0].text, ';', 1))).str();
  SetWord(kStat, 0);
  return mark.Release(Status::kOk);
}

// WINPROG title,total: the progress that STATSTEPS advances.
Status WinProgCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 2, 2);
  if (!s.ok()) return s;
  CommandHandler steps = GetCommandHandler(kCmdStatSteps);
  if (steps == nullptr) return SetDetail(Status::kFeatureRemoved, CommandName(command));
  CommandArgument swapped[2] = {args[1], args[0]};
  return steps(kCmdStatSteps, 2, swapped);
}

}  // namespace

Status ReportProcess(int process, Slice parameters) {
  (void)process;
  AreaMark mark;
  Slice file = Trim(Item(parameters, ',', 1));
  if (file.empty()) return mark.Release(SetDetail(Status::kBadInputData, "Report"));
  int number = Integer(Trim(Item(parameters, ',', 2)));
  Slice device = Trim(Item(parameters, ',', 3));
  Slice ppn = FindChar(file, '.', true) == kNotFound ? DefinitionFileName(file, kDefMenu) : file;
  if (number <= 0) {
    std::vector<int> numbers;
    std::string titles;
    Status s = ReportList(ppn, &numbers, &titles);
    if (!s.ok()) return mark.Release(s);
    if (numbers.empty()) return mark.Release(SetDetail(Status::kOutOfData, ppn));
    int chosen = CurrentChoices().ChooseItem(Message(kReportSelectionMessage), Slice::Of(titles));
    if (chosen <= 0 || chosen > static_cast<int>(numbers.size())) {
      return mark.Release(Status::kSilent);
    }
    number = numbers[chosen - 1];
  }
  Status s = ParameterSetLoad(ppn, 1, number);
  if (!s.ok()) return mark.Release(s);
  ReportParameters p;
  s = ReadReportParameters(&p);
  if (s.ok()) {
    if (!device.empty()) p.device = device.str();
    s = RunReport(p);
  }
  (void)ParameterSetPop();
  return mark.Release(Quietly(s));
}

Slice ReportFromScreenHook(int event, Slice argument, void* object) {
  (void)argument;
  if (event != kConfirmEvent) return Slice();
  AreaMark mark;
  ReportParameters p;
  Status s = ReadReportParameters(&p);
  if (s.ok()) {
    ReportRunOptions options;
    options.ask_limits = false;
    s = RunReport(p, options);
  }
  if (s.code() >= 128) (void)ShowError(s);
  (void)mark.Release(s);
  // A capture read from a parameter file is closed already and hands the
  // outcome on (a failure has been shown); a capture window closes now.
  if (object != nullptr) return s.ok() ? Slice() : Slice::Error(Status(Status::kSilent));
  return Slice::Error(Status(kCloseCapture));
}

void InstallReports() {
  SetProcessHandler(kProcReport, &ReportProcess, /*needs_window=*/false);
  (void)SetCommandHandler(kCmdReport, &ReportCommand);
  (void)SetCommandHandler(kCmdDocPrint, &DocPrintCommand);
  (void)SetCommandHandler(kCmdBounds, &BoundsCommand);
  (void)SetCommandHandler(kCmdWinProg, &WinProgCommand);
}

}  // namespace tessaly
