/*
 * Turns process requests, each a process name followed by parameters, into calls. SplitRequest
 * finds the request's number in kProcessNames. The current dispatcher, RuntimeDispatch unless
 * another was set, then either handles that number itself or passes it to RunProcessHandler.
 * Higher layers register handlers by number into g_handlers. A number with no handler, or one that
 * needs a window when there is no display, gives a status whose detail names the process and what
 * it lacks. The rest serves the main window: menu and close events, help pages, the About box and
 * the choice of window font.
 */
#include <algorithm>
#include "core/process.h"

#include <optional>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/runtime_arrays.h"
#include "core/startup.h"
#include "core/startup_services.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "platform/env.h"
#include "platform/files.h"

namespace tessaly {
namespace {

// When set, this replaces RuntimeDispatch for RunProcess and RunRequestList; nullptr means
// RuntimeDispatch.
ProcessDispatcher g_dispatcher = nullptr;

struct HandlerEntry {
  ProcessHandler handler = nullptr;
  bool needs_window = false;
};
// Indexed directly by process number, 1 to kProcessCount, so entry 0 is never set.
HandlerEntry g_handlers[kProcessCount + 1];

// What each process owned by a higher layer needs, for the detail of a run
// in which that layer is missing.
struct ProcessNeed {
  int number;
  const char* needs;
};
// Used only for detail text; numbers not listed fall back to "runtime layer".
constexpr ProcessNeed kProcessNeeds[] = {
    {kProcAcceptRun, "data capture window"},    {kProcMantAux, "file maintenance window"},
    {kProcMantMain, "file maintenance window"}, {kProcLnManMain, "document window"},
    {kProcPrcExec, "procedure runner"},         {kProcReport, "report engine"},
    {kProcReorg, "reorganisation window"},      {kProcCopy, "backup window"},
};
static_assert(sizeof kProcessNeeds / sizeof kProcessNeeds[0] == 8);

const char* NeedOf(int number) {
  for (const ProcessNeed& n : kProcessNeeds) {
    if (n.number == number) return n.needs;
  }
  return "runtime layer";
}

Status WithProcessDetail(Status code, int number, const std::string& what) {
  std::string detail = ProcessName(number).str() + " (" + what + ")";
  return SetDetail(code, Slice::Of(detail));
}

// The detail is Message 31 alone, or Message 31 followed by ": " and the name when a name is
// given.
Status NotDefined(Slice name) {
  AreaMark mark;
  Slice detail = name.empty() ? Message(31) : Concat({Message(31), ": ", name});
  return mark.Release(SetDetail(Status::kBadInputData, detail));
}

// Runs the procedures of the files chosen from a selection: a PrcExec whose
// parameters hold '*'.
Status RunSelectedProcedures(Slice parameters) {
  AreaMark mark;
  // Only the first blank-separated item of the parameters is the file pattern. Its folder part is
  // kept so that each listed name can be joined back to it.
  Slice pattern = ExpandNames(Trim(Item(parameters, ' ', 1)));
  std::vector<std::string> names;
  std::string folder = FolderPart(pattern).str();
  // A bad pattern, a failed listing and a listing with no files all give the same not-defined
  // detail.
  if (!pattern.ok() || platform::ListFiles(pattern.view(), &names) != 0 || names.empty()) {
    return mark.Release(SetDetail(Status::kBadInputData, Message(31)));
  }
  std::string items;
  for (const std::string& n : names) items += (items.empty() ? "" : ",") + n;
  if (items.size() > kMaxTextLength)
    return mark.Release(SetDetail(Status::kStringTooLong, pattern));
  Slice chosen = service::ChooseItems(Message(88), Slice::Of(items));
  if (!chosen.ok()) return mark.Release(chosen.status());
  Status status;
  // The choice comes back as 1-based positions separated by commas, and positions outside the list
  // are skipped. Each file goes straight to the PrcExec handler rather than the dispatcher, so a
  // '*' in a path is not taken as another selection. The first failing run ends the loop.
  for (Slice number : Split(chosen, ',')) {
    int n = Integer(Trim(number));
    if (n < 1 || n > static_cast<int>(names.size())) continue;
    AreaMark item_mark;
    Slice path = JoinPath(Slice::Of(folder), Slice::Of(names[n - 1]));
    status = RunProcessHandler(kProcPrcExec, path);
    if (!status.ok()) break;
  }
  return mark.Release(status);
}

}  // namespace

Slice ProcessName(int n) {
  if (n < 1 || n > kProcessCount) return Slice();
  return Item(Slice(kProcessNames), ',', n);
}

Status SplitRequest(Slice request, ProcessRequest* out) {
  *out = ProcessRequest();
  if (!request.ok()) return request.status();
  Slice text = Trim(request);
  // A blank separates name and parameters if the trimmed request has one, otherwise a comma: "X
  // 1,2" gives name X and parameters "1,2", while "X,1" gives X and "1".
  char sep = FindChar(text, ' ') != kNotFound ? ' ' : ',';
  out->name = Item(text, sep, 1);
  out->parameters = Rest(text, sep);
  // ItemPosition gives 0 for a name not in the list, which becomes kBadInputData.
  out->number = ItemPosition(Slice(kProcessNames), out->name, ',');
  return out->number == 0 ? Status(Status::kBadInputData) : Status(Status::kOk);
}

void SetProcessDispatcher(ProcessDispatcher dispatcher) { g_dispatcher = dispatcher; }

ProcessDispatcher CurrentProcessDispatcher() {
  return g_dispatcher != nullptr ? g_dispatcher : &RuntimeDispatch;
}

void SetProcessHandler(int number, ProcessHandler handler, bool needs_window) {
  if (number < 1 || number > kProcessCount) return;
  g_handlers[number] = {handler, needs_window};
}

void ClearProcessHandlers() {
  for (HandlerEntry& e : g_handlers) e = HandlerEntry();
}

// Checks, in order, a valid number, a registered handler, and a display for handlers registered as
// needing a window; only then is the handler called with its own number.
Status RunProcessHandler(int number, Slice parameters) {
  if (number < 1 || number > kProcessCount) return NotDefined(Slice());
  const HandlerEntry& entry = g_handlers[number];
  if (entry.handler == nullptr) {
    return WithProcessDetail(Status::kFeatureRemoved, number,
                             std::string(NeedOf(number)) + " not available in this build");
  }
  if (entry.needs_window && !service::DisplayAvailable()) {
    return WithProcessDetail(Status::kScreenEnviron, number,
                             "needs a window; no display: DISPLAY is not set");
  }
  return entry.handler(number, parameters);
}

// Numbers not listed here give NotDefined even when a handler is registered for them, such as
// kProcMantMain.
Status RuntimeDispatch(uint32_t code, Slice parameters) {
  int number = ProcessNumberOf(code);
  switch (number) {
    case kProcAcceptRun:
    case kProcMantAux:
    case kProcReport:
    case kProcReorg:
    case kProcCopy:
      return RunProcessHandler(number, parameters);
    case kProcPrcExec:
      if (FindChar(parameters, '*', true) != kNotFound) return RunSelectedProcedures(parameters);
      return RunProcessHandler(number, parameters);
    case kProcFileTrans:
      return SetDetail(Status::kFeatureRemoved, "FileTransWizzard");
    case kProcHelp:
      return HelpProcess(parameters);
    case kProcFontSet:
      return FontSetProcess();
    case kProcExpEval: {
      // Only a status for which is_error() holds is passed on; anything else reports kOk.
      Status status = service::EvaluateForErrors(parameters);
      return status.is_error() ? status : Status(Status::kOk);
    }
    default:
      return NotDefined(ProcessName(number));
  }
}

Status RunProcess(Slice request) {
  ProcessRequest r;
  // An error slice keeps its own status; a text that names no process gives NotDefined with the
  // name that was read.
  if (!SplitRequest(request, &r).ok()) {
    if (!request.ok()) return request.status();
    return NotDefined(r.name);
  }
  return CurrentProcessDispatcher()(ProcessCode(r.number), r.parameters);
}

// Each comma-separated item is evaluated to the text of a request; items run in order and the
// first failure stops the rest.
Status RunRequestList(Slice list, Slice exclusions) {
  if (!list.ok()) return list.status();
  AreaMark mark;
  Status status;
  for (Slice item : Split(list, ',')) {
    // This catches a failed dispatch from the previous item.
    if (!status.ok()) break;
    AreaMark item_mark;
    Slice request = service::EvaluateToText(item);
    if (!request.ok()) {
      status = request.status();
      break;
    }
    ProcessRequest r;
    if (!SplitRequest(request, &r).ok()) {
      status = NotDefined(r.name);
      break;
    }
    // The character codes in exclusions are process numbers; a match stops the list with
    // kUndefWarning before that process runs.
    if (exclusions.ok() && FindChar(exclusions, static_cast<char>(r.number), true) != kNotFound) {
      status = Status::kUndefWarning;
      break;
    }
    status = CurrentProcessDispatcher()(ProcessCode(r.number), r.parameters);
  }
  return mark.Release(status);
}

// ---- Main window events --------------------------------------------------------------

Status MainWindowEvent(int event, bool* close) {
  if (close != nullptr) *close = false;
  Status status;
  // The low byte is the event kind; for a menu action, the next byte indexes the menu-actions
  // string table.
  switch (event & 0xFF) {
    case kEventMenuAction: {
      // Copied: the request may change the menu actions while it runs.
      std::string request = strtab::Get(strtab::kMenuActions, (event >> 8) & 0xFF).str();
      if (IsCloseCommand(Slice::Of(request))) {
        // The menu's way out asks what the window's close button asks.
        if (CloseRequest() && close != nullptr) *close = true;
        break;
      }
      status = RunProcess(Slice::Of(request));
      break;
    }
    case kEventClose:
      if (CloseRequest() && close != nullptr) *close = true;
      break;
    case kEventHelp:
      status = HelpProcess(Slice());
      break;
    default:
      break;
  }
  // The user's own cancel needs no box.
  if (status.failed() && status != Status::kUserCanceled) (void)ShowError(status);
  return status;
}

bool IsCloseCommand(Slice request) {
  ProcessRequest r;
  if (!SplitRequest(request, &r).ok() || r.number != kProcMenu) return false;
  AreaMark mark;
  // The close command is recognized only as the parameters of kProcMenu, trimmed and compared in
  // upper case.
  return Upper(Trim(r.parameters)) == Slice(kCloseCommand);
}

bool CloseRequest() {
  int screens = rtarray::Count(rtarray::kScreens);
  int windows = rtarray::Count(rtarray::kWindows);
  AreaMark mark;
  // With more than one screen or window open, the close is refused after a warning that shows both
  // counts.
  if (screens > 1 || windows > 1) {
    (void)ShowMessageBox(FormatMessage(kMessageLimit, Message(32), screens, windows),
                         BoxKind::kWarning);
    return false;
  }
  if (TestBits(kAuxStat, kAuxCloseWithoutAsking)) return true;
  return AskYesNo(FormatMessage(kMessageLimit, Message(33), screens, windows));
}

// ---- Help and About ------------------------------------------------------------------

Status ShowAboutBox() {
  AreaMark mark;
  // The folders as the user's system writes them.
  const std::string program = platform::ShownPath(Folder(kFolderRunPath).view());
  const std::string application = platform::ShownPath(Folder(kFolderDefault).view());
  const std::string data = platform::ShownPath(Folder(kFolderData).view());
  Slice text =
      FormatMessage(kAboutBoxLimit, Message(76), "2017", GetEnvironment(kEnvDescription), "2.20",
                    "0", LanguageCode(), static_cast<int>(SignedWord(kPrecis)), "1700",
                    Slice::Of(program), Slice::Of(application), Slice::Of(data));
  if (!text.ok()) return mark.Release(text.status());
  (void)ShowMessageBox(text, Message(75), BoxKind::kInformation);
  return mark.Release(Status::kOk);
}

Slice HelpFileName(Slice name) {
  // A given name is copied onto the string area; an empty or error name gives the application code
  // followed by HELP.HLP.
  if (name.ok() && !name.empty()) return Area().Push(name);
  return Concat(ApplicationCode(), "HELP.HLP");
}

Slice FindHelpFile(Slice name) {
  AreaMark mark;
  if (!name.ok() || name.empty()) return mark.Keep(Slice());
  // The folder list is the default folder, then the help folder; the name as given is tried before
  // its language variant.
  Slice folders = Join(GetEnvironment(kEnvDefaultFolder), ",", GetEnvironment(kEnvHelpFolder));
  for (Slice candidate : {name, LanguageVariant(name)}) {
    Slice found = FindFile(folders, candidate);
    if (found.empty()) continue;
    // A result with no folder part is joined to the current folder path, so the viewer receives a
    // full path.
    if (FolderPart(found).empty()) found = JoinPath(CurrentFolderPath(), found);
    return mark.Keep(found);
  }
  return mark.Keep(Slice());
}

Slice FindHelpPage() {
  AreaMark mark;
  for (Slice name : {Concat(ApplicationCode(), "index.html"), Slice("index.html")}) {
    Slice found = FindHelpFile(name);
    if (!found.empty()) return mark.Keep(found);
  }
  return mark.Keep(Slice());
}

Status OpenWithViewer(Slice path) {
  if (!path.ok() || path.empty()) return Status::kBadInputData;
  std::string target = path.str();
  // A page on disk is handed over by its Linux path; a location as it is.
  if (target.find("://") == std::string::npos) target = platform::NativePath(target);
  // The viewer is spawned without waiting, so only a failure to start xdg-open is reported.
  int error = platform::CurrentEnv().Spawn({"xdg-open", target}, /*wait=*/false, nullptr);
  if (error != 0) return SetDetail(Status::kChildExecError, "xdg-open");
  return Status::kOk;
}

namespace {
HelpPageShower g_help_page_shower = nullptr;
}  // namespace

void SetHelpPageShower(HelpPageShower shower) { g_help_page_shower = shower; }

Status ShowHelpPage(Slice path) {
  if (g_help_page_shower != nullptr) return g_help_page_shower(path);
  return OpenWithViewer(path);
}

Status HelpProcess(Slice parameters) {
  AreaMark mark;
  if (!Trim(parameters).empty()) return mark.Release(ShowAboutBox());
  Slice second = ApplicationSecondItem();
  std::optional<std::string> location = platform::CurrentEnv().GetVariable("TESSALY_HELP_URL");
  // Web help needs both the application's second item and a non-empty TESSALY_HELP_URL; the page
  // is that location, a slash, then the item.
  if (!second.empty() && location && !location->empty()) {
    std::string url = *location + "/" + second.str();
    return mark.Release(OpenWithViewer(Slice::Of(url)));
  }
  Slice page = FindHelpPage();
  if (!page.empty()) return mark.Release(ShowHelpPage(page));
  // When no page is found, a warning names the expected index file and the process still returns
  // kOk.
  Slice text = Concat({Message(72), "\r\n", Concat(ApplicationCode(), "index.html")});
  (void)ShowMessageBox(text, Message(71), BoxKind::kWarning);
  return mark.Release(Status::kOk);
}

// ---- FontSet ---------------------------------------------------------------------------

Status FontSetProcess() {
  std::vector<std::string> items;
  std::string path;
  Status status = ReadFontItems(&items, &path);
  if (!status.ok()) return status;
  // Offered by name and size; the file keeps its own lines.
  std::string offered;
  for (const std::string& item : items) {
    std::string shown = FontItemText(Slice::Of(item));
    // Commas become blanks so that each font stays a single entry of the comma-separated choice
    // list.
    std::replace(shown.begin(), shown.end(), ',', ' ');
    offered += (offered.empty() ? "" : ",") + shown;
  }
  if (offered.size() > kMaxTextLength) return SetDetail(Status::kStringTooLong, Slice::Of(path));
  int chosen = 0;
  {
    AreaMark mark;
    chosen = service::ChooseItem(Message(kFontChoiceMessage), Slice::Of(offered));
  }
  // A negative value means no selection window exists, 0 means cancel, and any other value is a
  // 1-based position.
  if (chosen < 0) {
    return SetDetail(Status::kFeatureRemoved,
                     "FontSet (selection window not available in this build)");
  }
  if (chosen == 0 || chosen > static_cast<int>(items.size())) return Status::kUserCanceled;
  // The line is copied before the erase, which shifts the vector; it then moves to the front, so
  // choosing 3 of A,B,C writes C,A,B.
  std::string first = items[chosen - 1];
  items.erase(items.begin() + (chosen - 1));
  items.insert(items.begin(), first);
  std::string contents;
  // One font a line, each line ended, as the file is written by hand.
  for (const std::string& item : items) contents += item + "\r\n";
  int64_t written = 0;
  // The font is applied only after the file is rewritten, so a write failure leaves the window
  // font unchanged.
  if (platform::ReplaceFile(path, contents, 512, &written) != 0) {
    return SetDetail(Status::kDiskWriteError, Slice::Of(path));
  }
  SetWindowFont(Slice::Of(first));
  return Status::kOk;
}

}  // namespace tessaly
