/*
 * Runs the program from entry to exit code: RunEntryPoint prepares the string area, dispatcher and
 * fonts, answers usage and version requests, then calls Start, MainMenuRun and Shutdown in that
 * order. Start builds the environment, calls the application callback for the initialise and start
 * phases, and may load the dictionary. MainMenuRun feeds the INPUT file's lines, then the main
 * menu or the RUN request, to RunProcess. Shutdown runs the end phase and releases core state.
 * Each step returns a Status, and the first failure is carried through to the exit code.
 */
#include "core/startup.h"

#include <string>

#include "core/command_line.h"
#include "core/environment_table.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/hooks.h"
#include "core/memory_blocks.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/runtime_arrays.h"
#include "core/startup_internal.h"
#include "core/startup_services.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "core/user_break.h"

namespace tessaly {
namespace {

// InitialiseEnvironment copies its columns and lines into kDevWid and kDevHig; RunEntryPoint
// resets it to the defaults first.
ScreenSize g_screen;
// "0" is also what a null version restores.
std::string g_version = "0";

Status CallApplication(const StartupParameters& p, int phase) {
  if (p.callback == nullptr) return Status::kOk;
  // A null callback counts as success; for example, flags 0x02 in phase 2 pass 2 x 16 + 2 = 34.
  return p.callback(static_cast<int32_t>(p.flags) * 16 + phase);
}

// Step 11 for start-up, and the main menu run: what a user must see.
Status Shown(Status status) {
  // A failed status is shown, and is still returned unchanged to the caller.
  if (status.failed()) (void)ShowError(status);
  return status;
}


Status LoadDictionaryFromFolders(Slice code) {
  AreaMark mark;
  return mark.Release(
      service::LoadDictionary(code, FirstDefaultFolder(), GetEnvironment(kEnvDefaultFolder)));
}

// Step 6.
Status LoadApplicationDictionary(uint8_t flags) {
  ClearDetail();
  ForceLastError(0, 0);
  AreaMark mark;
  std::string code = ApplicationCode().str();
  Status status;
  // A code shorter than 2 characters is not looked up at all; the application name becomes the
  // detail.
  if (code.size() < 2) {
    status = SetDetail(Status::kLoadStrError, GetEnvironment(kEnvApplicationName));
  } else {
    status = LoadDictionaryFromFolders(Slice::Of(code));
    if (!status.ok()) {
      // The program's folder holds no application: reselect it (DPATH, or
      // ..\APPS beside the current folder) and try once more.
      Status folders = ResolveFolders(kFoldersReselect);
      // A failure to reselect the folders is returned at once, so the optional-dictionary flag
      // below does not excuse it.
      if (!folders.ok()) return mark.Release(folders);
      ClearDetail();
      ForceLastError(0, 0);
      status = LoadDictionaryFromFolders(Slice::Of(code));
    }
  }
  // With the optional flag, only a missing dictionary (load-string error or file not found)
  // becomes success; every other failure stays.
  if ((flags & kStartDictionaryOptional) &&
      (status == Status::kLoadStrError || status == Status::kFileNotFound)) {
    ClearDetail();
    status = Status::kOk;
  }
  // File variables are defined only after a load that succeeded or was excused.
  if (status.ok()) status = service::DefineFileVariables();
  return mark.Release(status);
}

Status ReleaseCore() {
  Status status = service::CloseDataFiles();
  // A close failure is shown, but the variables and arrays are still released.
  if (status.failed()) (void)ShowError(status);
  service::ReleaseVariables();
  rtarray::FreeAll();
  int leaks = BlocksInUse();
  if (leaks > 0) {
    AreaMark mark;
    // For example, 3 blocks left give the detail "<message 3>: 3 blocks".
    Slice detail = Concat({Message(3), ": ", FormatMessage(kMessageLimit, "%d", leaks), " blocks"});
    Status leak = SetDetail(Status::kMemoryLeaks, detail);
    (void)ShowError(leak);
    // The leak becomes the result only when the data files closed without failure.
    if (status.ok()) status = leak;
  }
  return status;
}

}  // namespace

// ---- Screen size and version ------------------------------------------------------

void SetDefaultScreenSize() { g_screen = ScreenSize(); }
const ScreenSize& DefaultScreenSize() { return g_screen; }

void SetProgramVersion(const char* version) { g_version = version != nullptr ? version : "0"; }
const char* ProgramVersion() { return g_version.c_str(); }

// ---- Step 3 ---------------------------------------------------------------------------

Status StoreLocaleTexts() {
  AreaMark mark;
  // The explicit length keeps the NUL byte, which a C string would drop.
  const Slice nul("\0", 1);
  Slice text = Concat({Message(19), nul, Message(117), nul, " "});
  return mark.Release(SetEnvironment(kEnvLocale, text));
}

Status InitialiseEnvironment(Slice command_line) {
  strtab::ClearAll();
  rtarray::FreeAll();
  ResetLanguage();
  ClearDetail();
  ForceLastError(0, 0);
  service::CreateVariables();
  SetWord(kDevWid, static_cast<uint16_t>(g_screen.columns));
  SetWord(kDevHig, static_cast<uint16_t>(g_screen.lines));
  if (HookFn hook = InstalledStartupServices().screen_field_hook) {
    (void)RegisterHook(kHookScreenField, hook);
  }
  Status status = StoreLocaleTexts();
  if (!status.ok()) return status;
  // The raw line is checked before normalising: an unreadable or overlong line never reaches slot
  // 1.
  if (!command_line.ok() || command_line.size() > kCommandLineLimit) {
    return SetDetail(Status::kBadCommandLine, "the command line is longer than 8191 characters");
  }
  AreaMark mark;
  Slice normal = NormaliseCommandLine(command_line);
  if (!normal.ok()) return mark.Release(SetDetail(Status::kBadCommandLine, "command line"));
  return mark.Release(SetEnvironment(kEnvCommandLine, normal));
}

// ---- Steps 2-11 ------------------------------------------------------------------------

Status Start(const StartupParameters& p) {
  AreaMark mark;
  Status status = InitialiseEnvironment(Slice::Of(p.command_line));
  if (!status.ok()) return mark.Release(Shown(status));

  status = CallApplication(p, kPhaseInitialise);
  if (!status.ok()) return mark.Release(Shown(status));
  // An empty language code takes the second item of kLanguageCodes.
  if (LanguageCode().empty()) {
    status = SetEnvironment(kEnvLanguage, Item(Slice(kLanguageCodes), ',', 2));
    if (!status.ok()) return mark.Release(Shown(status));
  }

  // Bit 1 of `_TRACE` is always set, whatever the TRACE option holds.
  SetWord(kTrace, static_cast<uint16_t>(OptionNumber(kOptTrace)) | 1);
  std::string name = Option(kOptApName).str();
  // The APNAME option wins over the application identifier. A non-empty second item is kept after
  // ':', so name ABC with item X is stored as "ABC:X".
  if (name.empty()) name = p.application_id;
  if (!name.empty()) {
    std::string second = ApplicationSecondItem().str();
    if (!second.empty()) name += ":" + second;
    status = SetEnvironment(kEnvApplicationName, Slice::Of(name));
  }
  if (status.ok() && !p.title.empty()) status = SetEnvironment(kEnvDescription, Slice::Of(p.title));
  if (status.ok()) status = ResolveFolders(kFoldersAtStart);
  if (!status.ok()) return mark.Release(Shown(status));

  // With only the "if other" flag, the dictionary is loaded when the identifier differs from the
  // name just stored in slot 2.
  if ((p.flags & kStartLoadDictionary) ||
      ((p.flags & kStartDictionaryIfOther) &&
       Slice::Of(p.application_id) != GetEnvironment(kEnvApplicationName))) {
    status = LoadApplicationDictionary(p.flags);
  }
  // The language and the folders are settled now: the locale texts follow
  // the language file, when one was found.
  if (status.ok() || status == Status::kLoadStrError) {
    Status locale = StoreLocaleTexts();
    if (!locale.ok()) status = locale;
  }

  if (status.ok()) status = LoadWindowFont();

  Status trace = TraceDiagnostics();
  // A diagnostics status replaces only 0 or a load-string error, so an earlier, worse failure is
  // kept.
  if (!trace.ok() && (status.ok() || status == Status::kLoadStrError)) status = trace;

  if (status.ok() || status == Status::kLoadStrError) status = CallApplication(p, kPhaseStart);

  // Detail is cleared only on success, so that Shown can still report a failure's detail.
  if (status.ok()) {
    ClearDetail();
    ForceLastError(0, 0);
  }
  return mark.Release(Shown(status));
}

// ---- Steps 12-13 ------------------------------------------------------------------------

Slice MainMenuFile(Slice name) {
  AreaMark mark;
  // An empty name falls back to APSTART, then to the code mask "\\\\MENU".
  if (!name.ok() || name.empty()) name = Option(kOptApStart);
  if (name.empty()) name = FillCodeMask("\\\\MENU");
  if (!name.ok() || name.empty()) return mark.Keep(Slice());
  Slice folders = Folder(kFolderDefault);
  // A name with an extension is returned even when no folder holds it. Without one, only a found
  // .PMT or .PPN is returned.
  if (HasExtension(name)) {
    Slice found = FindFile(folders, name);
    return mark.Keep(found.empty() ? name : found);
  }
  for (const char* extension : {".PMT", ".PPN"}) {
    Slice found = FindFile(folders, Concat(name, extension));
    if (!found.empty()) return mark.Keep(found);
  }
  return mark.Keep(Slice());
}

bool IsBatchRun() { return !Option(kOptRun).empty(); }

Status MainMenuRun(Slice menu_file) {
  AreaMark mark;
  // A copy: the requests may change the environment table while they run.
  std::string run_request = Option(kOptRun).str();
  Slice run = Slice::Of(run_request);
  if ((!menu_file.ok() || menu_file.empty()) && run.empty()) {
    return mark.Release(
        Shown(SetDetail(Status::kBadInputData, "no main menu file and no RUN option")));
  }
  // Set before the INPUT file runs: the captures it answers write their
  // results to the OUTPUT file.
  if (!Option(kOptOutput).empty()) SetWord(kOutHnd, 1);
  Status status;
  Slice input = Option(kOptInput);
  if (!input.empty()) {
    Slice path = ExpandNames(input);
    int stream = service::OpenInput(path, &status);
    // When the file cannot be opened, OpenInput has set `status`, and the menu or RUN step below
    // is skipped.
    if (stream >= 0) {
      SetWord(kInHnd, static_cast<uint16_t>(stream));
      for (;;) {
        AreaMark line_mark;
        Slice line = service::ReadInputLine(stream);
        if (!line.ok()) {
          // The end of the file, or a line that cannot be read whole: the
          // run fails rather than skip it and the lines after it.
          if (line.status() != Status::kDiskIo) status = line.status();
          break;
        }
        // Blank lines are skipped without reaching the dispatcher.
        if (Trim(line).empty()) continue;
        status = RunProcess(line);
        if (!status.ok()) break;
        // A request the user broke, whatever status it passed on, ends the
        // file: the lines after it expect its work done.
        if (UserBreakTaken()) {
          status = Status::kUserCanceled;
          break;
        }
      }
      // Reached after every exit from the loop, so the input handle word never outlives the
      // stream.
      service::CloseInput(stream);
      SetWord(kInHnd, 0);
    }
  }
  if (status.ok()) {
    if (run.empty()) {
      SetBits(kScrStat, kScrStatMainMenu);
      // A window refusal applies only when a main menu service is installed; otherwise RunMainMenu
      // is called even without a display.
      if (InstalledStartupServices().run_main_menu != nullptr && !service::DisplayAvailable()) {
        status =
            SetDetail(Status::kScreenEnviron, "main menu window: no display (DISPLAY is not set)");
      } else {
        status = service::RunMainMenu(menu_file);
      }
    } else {
      SetBits(kScrStat, kScrStatRunOption);
      status = RunProcess(run);
    }
  }
  return mark.Release(Shown(status));
}

// ---- Steps 14-15 ---------------------------------------------------------------------------

Status Shutdown(const StartupParameters& p, Status run_status) {
  // The end phase and the release both run even after a failed start or run.
  Status end = CallApplication(p, kPhaseEnd);
  Status release = ReleaseCore();
  Status final_status = run_status;
  // A failed run status always wins; otherwise the end phase's failure, and failing that the
  // release status.
  if (final_status.ok()) final_status = !end.ok() ? end : release;
  return final_status;
}

int ExitCodeOf(Status final_status) {
  // For example, 122 gives 0, 156 gives 156 and 300 gives 255.
  if (final_status.code() < 128) return 0;
  return final_status.code() > 255 ? 255 : final_status.code();
}

int RunEntryPoint(const StartupParameters& p) {
  ResizeArea(kRuntimeStringSlots);
  SetProcessDispatcher(p.dispatcher);
  SetDefaultScreenSize();
  ClearFonts();
  (void)RegisterFont(FontEntry{24, 12, 400, false, "Lucida Console"});

  // Usage and version are looked for only in a line within the limit; an overlong line goes on to
  // Start, which rejects it.
  if (p.command_line.size() <= kCommandLineLimit) {
    AreaMark mark;
    Slice line = NormaliseCommandLine(Slice::Of(p.command_line));
    if (AsksForUsage(line)) {
      startup_internal::WriteStandard(1, UsageText());
      return 0;
    }
    if (AsksForVersion(line)) {
      startup_internal::WriteStandard(1, std::string("tessaly ") + ProgramVersion() + "\n");
      return 0;
    }
  }

  // Cleared here so that the later UserBreakTaken checks see only breaks taken during this run.
  ForgetUserBreakTaken();
  Status started = Start(p);
  if (!started.ok()) {
    // The session status file keeps its '1': the next start offers recovery.
    (void)Shutdown(p, started);
    // Unlike ExitCodeOf, a failed start below 128 (such as the silent status of the TRACE
    // diagnostics) is returned as the code itself.
    return started.code() > 255 ? 255 : started.code();
  }
  Status run;
  {
    AreaMark mark;
    run = MainMenuRun(MainMenuFile(Slice::Of(p.main_menu)));
  }
  // The session is marked ended whatever the run returned; this status replaces only a run status
  // of 0.
  Status ended = SessionStatus(kSessionEnd);
  if (ended.failed()) (void)ShowError(ended);
  if (run.ok()) run = ended;
  // A batch run the user broke did not do its work, whatever status the
  // broken request passed on: it must not end as if it had.
  bool broken = UserBreakTaken() && !Option(kOptRun).empty();
  int code = ExitCodeOf(Shutdown(p, run));
  // A batch run that would exit with 0 after a user break exits with the user-cancel status code
  // instead.
  return code == 0 && broken ? Status::kUserCanceled : code;
}

}  // namespace tessaly
