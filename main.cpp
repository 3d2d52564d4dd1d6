// The tessaly executable: the one place that wires every layer together.
//
// It installs what the layers above the core provide to start-up (variables
// and expressions, the dictionary and data files, stream files, the line
// reader of the language files), builds the command line from the program's
// arguments, and runs the start-up sequence with the embedded application's
// callback and process dispatcher (app/tessaly_app.h). An installed program
// started without an application works on the user's own copy of it
// (app/working_copy.h).

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tessaly_app.h"
#include "app/working_copy.h"
#include "core/command_line.h"
#include "core/messages.h"
#include "core/process.h"
#include "core/startup.h"
#include "core/startup_services.h"
#include "core/string_area.h"
#include "core/text.h"
#include "core/user_break.h"
#include "data/builtins/builtins_data.h"
#include "data/definitions/definitions.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/io/log.h"
#include "data/io/streams.h"
#include "data/records/backup.h"
#include "data/records/datafile_structures.h"
#include "data/records/record_ops.h"
#include "data/records/relup.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "menus/menu.h"
#include "menus/winmenu.h"
#include "output/device_commands.h"
#include "output/qt/qt_printing.h"
#include "output/report.h"
#include "platform/encoding.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/process.h"
#include "proc/procedures.h"
#include "ui/accept.h"
#include "ui/choose.h"
#include "ui/device_windows.h"
#include "ui/documents.h"
#include "ui/maintenance.h"
#include "ui/window_commands.h"
#include "ui/qt/qt_windows.h"
#include "ui/screen.h"

#ifndef TESSALY_VERSION
#define TESSALY_VERSION "0"
#endif

namespace tessaly {
namespace {

// ---- Services of the expression and data layers ----------------------------------

void CreateVariables() { ResetVariables(); }

Status DefineEveryFileVariable() { return DefineFileVariablesFrom(1); }

Status ReindexFiles() { return DataFileReorganizeAll(); }

int OpenInput(Slice path, Status* status) {
  return StreamOpen(path, kStreamReadOnly, status);
}

Slice ReadInputLine(int stream) { return StreamReadNew(stream, -1, -1); }

// The language files are read as whole lines queued on string table 37.
int ReadLanguageLines(Slice file_name) { return DefinitionLines(file_name, 0, 0); }

void InstallLayers() {
  SetLineFileReader(&ReadLanguageLines);
  UseStructuresForExpressions();
  InstallRecordOperations();
  UseStructuresForDataFiles();
  InstallRelationalUpdates();
  InstallBackupProcesses();
  InstallDataBuiltinFunctions();
  InstallProcedures();
  InstallOutput();
  InstallQtPrinting();
  InstallReports();
  InstallCaptureWindows();
  InstallDeviceWindows();
  InstallMaintenanceWindows();
  InstallDocumentWindows();
  InstallWindowCommands();
  InstallMenuCommands();

  StartupServices services;
  services.create_variables = &CreateVariables;
  services.release_variables = &ResetVariables;
  services.evaluate_for_errors = &EvaluateForErrors;
  services.evaluate_to_text = &EvaluateToText;
  services.assign_text = &AssignText;
  services.load_dictionary = &DictionaryLoad;
  services.define_file_variables = &DefineEveryFileVariable;
  services.reindex_files = &ReindexFiles;
  services.close_data_files = &DataFileCloseAll;
  services.open_input = &OpenInput;
  services.read_input_line = &ReadInputLine;
  services.close_input = &StreamClose;
  services.log_line = &LogLine;
  services.screen_field_hook = &ScreenFieldHook;
  services.run_main_menu = &RunMainMenuWindow;
  services.choose_item = &ChooseItem;
  services.choose_items = &ChooseItems;
  InstallStartupServices(services);
}

// An installed program started with no application named (from the
// desktop's menu, say) works on the user's own copy of the Tessaly
// application. 0 to go on, else the exit code of a start that cannot.
int ChooseWorkingCopy(const std::string& program, bool reset,
                      const StartupParameters& parameters, std::vector<std::string>* arguments) {
  bool named = false;
  {
    AreaMark mark;
    Slice command_line = Slice::Of(parameters.command_line);
    named = !CommandLineValue(command_line, Slice("DPATH")).empty() ||
            AsksForUsage(command_line) || AsksForVersion(command_line);
  }
  // A folder holding an application of its own is started as it is.
  if (!named && platform::FileExists("TYDICC.DAT")) named = true;
  bool installed = !InstalledApplicationFolder(program).empty();
  if (named || !installed) {
    if (!reset) return 0;
    std::fprintf(stderr, "tessaly: %s applies to the installed program started without DPATH%s\n",
                 kResetDemoSwitch, installed ? "" : " (in a build folder: make run RESET=1)");
    return 2;
  }
  WorkingCopy copy;
  std::string message;
  if (PrepareWorkingCopy(program, reset, &copy, &message) != 0) {
    std::fprintf(stderr, "tessaly: %s\n", message.c_str());
    return 1;
  }
  if (!copy.moved_aside.empty()) {
    std::fprintf(stderr, "tessaly: the previous working copy was moved to %s\n",
                 copy.moved_aside.c_str());
  }
  if (copy.created) {
    std::fprintf(stderr, "tessaly: working copy of the application made in %s\n",
                 copy.base.c_str());
  }
  // Logs and backups go beside the copy, never into the folder started from.
  if (int err = platform::CurrentEnv().ChangeFolder(copy.base); err != 0) {
    std::fprintf(stderr, "tessaly: cannot enter %s\n", copy.base.c_str());
    return 1;
  }
  arguments->push_back("--DPATH=" + copy.application);
  return 0;
}

bool HasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace
}  // namespace tessaly

namespace {
volatile std::sig_atomic_t g_batch = 0;
}  // namespace

// An interrupt (Ctrl-C, or SIGINT sent to a batch run) breaks the running
// work -- a procedure at its next line, a scan or an accumulation at its
// next step -- which ends with 122 after its cleanup, and a batch run then
// ends with exit code 122. One in a window run while no procedure runs, or
// a second one before the first was taken, ends the program as usual.
extern "C" void OnInterrupt(int signal) {
  if ((g_batch != 0 || tessaly::ProcedureRunDepth() > 0) && !tessaly::UserBreakPending()) {
    tessaly::RequestUserBreak();
    return;
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int main(int argc, char** argv) {
  using namespace tessaly;
  SetProgramVersion(TESSALY_VERSION);
  InstallLayers();
  std::signal(SIGINT, &OnInterrupt);

  std::string program = platform::ExecutablePath();
  if (program.empty()) program = argc > 0 ? argv[0] : "tessaly";
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto reset_switch = std::find(arguments.begin(), arguments.end(), kResetDemoSwitch);
  bool reset = reset_switch != arguments.end();
  if (reset) arguments.erase(reset_switch);

  std::string command_program = platform::Utf8ToCp1252(program);
  StartupParameters parameters =
      TessalyStartupParameters(JoinArguments(command_program, arguments));
  if (int code = ChooseWorkingCopy(program, reset, parameters, &arguments); code != 0) return code;
  parameters = TessalyStartupParameters(JoinArguments(command_program, arguments));
  // Windows only where a display exists and the run is not a batch run (RUN
  // given), so that batch runs never need one.
  bool batch = false;
  {
    AreaMark mark;
    batch = !CommandLineValue(Slice::Of(parameters.command_line), Slice("RUN")).empty() ||
            AsksForUsage(Slice::Of(parameters.command_line));
  }
  g_batch = batch ? 1 : 0;
  if (!batch && HasDisplay()) InstallQtWindows(&argc, argv);
  int exit_code = RunEntryPoint(parameters);
  RemoveQtWindows();
  CloseProcedureDevices();
  RemoveQtPrinting();
  StreamCloseAll();
  return exit_code;
}
