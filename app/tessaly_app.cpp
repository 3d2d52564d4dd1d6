/*
 * Connects the Tessaly application to the runtime that starts it. TessalyStartupParameters fills
 * the startup record with the application's identity, title and flags, and with two entry points.
 * TessalyCallback handles lifecycle phases, and TessalyDispatch routes process codes. The start
 * phase registers functions, sets the help folder, evaluates the defaults and loads the parameter
 * files in that order, stopping at the first failure.
 */
#include "app/tessaly_app.h"

#include <utility>

#include "app/app_functions.h"
#include "app/app_hooks.h"
#include "core/environment_table.h"
#include "core/folders.h"
#include "core/process.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "expr/evaluator.h"

namespace tessaly {
namespace {

// Only the low four bits pick the phase, and higher bits are ignored: 0x31 and 0x01 select the
// same phase.
constexpr int kPhaseMask = 0x0F;

// Functions are registered only when the hooks registered without error.
Status Initialise() {
  Status status = RegisterApplicationHooks();
  if (!status.ok()) return status;
  return RegisterApplicationFunctions();
}

Status StartApplication() {
  // Every return goes through mark.Release, so the mark sees each outcome, failures included.
  AreaMark mark;
  // Registered again in case the function list was rebuilt since the
  // initialise phase; registering keeps existing codes.
  Status status = RegisterApplicationFunctions();
  if (!status.ok()) return mark.Release(status);
  // The help folder is set before the defaults are evaluated, so they can refer to it.
  status = SetEnvironment(kEnvHelpFolder, JoinPath(FirstDefaultFolder(), kHelpFolderName));
  if (!status.ok()) return mark.Release(status);
  status = EvaluateForErrors(kTessalyDefaults);
  if (!status.ok()) return mark.Release(status);
  status = LoadParameterFiles(kApplicationParameterFiles);
  if (!status.ok()) return mark.Release(status);
  return mark.Release(SessionStatus(kSessionStart));
}

}  // namespace

Status TessalyCallback(int32_t argument) {
  // The end phase needs no work; any other phase value is rejected as bad input.
  switch (argument & kPhaseMask) {
    case kPhaseInitialise:
      return Initialise();
    case kPhaseStart:
      return StartApplication();
    case kPhaseEnd:
      return Status::kOk;
    default:
      return Status::kBadInputData;
  }
}

Status TessalyDispatch(uint32_t code, Slice parameters) {
  // Every code passes the session check first, and a failing check stops the dispatch before any
  // handler runs.
  Status status = SessionStatus(kSessionCheck);
  if (!status.ok()) return status;
  switch (ProcessNumberOf(code)) {
    case kProcMantMain:
    case kProcLnManMain:
      return RunProcessHandler(ProcessNumberOf(code), parameters);
    case kProcFileTrans:
      // The file transfer process returns kFeatureRemoved with a detail that names the task.
      return SetDetail(Status::kFeatureRemoved, kFileTransferTask);
    default:
      return RuntimeDispatch(code, parameters);
  }
}

StartupParameters TessalyStartupParameters(std::string command_line) {
  StartupParameters p;
  p.command_line = std::move(command_line);
  p.application_id = kTessalyIdentifier;
  p.title = kTessalyTitle;
  p.flags = kTessalyStartFlags;
  p.callback = &TessalyCallback;
  p.dispatcher = &TessalyDispatch;
  return p;
}

}  // namespace tessaly
