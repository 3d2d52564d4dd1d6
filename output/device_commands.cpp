// DEVICE, DPRINT, PRINT, ENDDEVICE, FILESELECT and the devices a run
// leaves open.

#include "output/device_commands.h"

#include <memory>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/folders.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/io/choices.h"
#include "data/io/streams.h"
#include "expr/variables.h"
#include "output/device_dialogs.h"
#include "proc/commands.h"
#include "proc/command_arguments.h"
#include "proc/procedures.h"

namespace tessaly {
namespace {

// The devices DEVICE opened, owned here, with the newest at the back. ProcedureDevice, ENDDEVICE
// and ReleaseTo all act on that end.
std::vector<std::unique_ptr<Device>> g_devices;

// Returned without going through RecordError.
Status NoDevice(int command) { return SetDetail(Status::kFileNotInit, CommandName(command)); }

// With a name, the name and the trimmed parameters are joined by a blank, so "LPT1" and "/LP:60"
// give "LPT1 /LP:60". A device is pushed only after DeviceOpen succeeds, so a failed open leaves
// the stack unchanged.
Status DeviceCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 0, 2);
  if (!s.ok()) return s;
  AreaMark mark;
  Slice name = Trim(proc::TextArgument(count, args, 0));
  Slice spec;
  if (name.empty()) {
    // The proposal is copied: the selection replaces the item it lies in.
    spec = SelectDevice(Area().Push(SelectedDevice()));
    if (spec.empty()) return mark.Release(Status::kUserCanceled);
  } else {
    spec = Join(name, " ", Trim(proc::TextArgument(count, args, 1)));
  }
  auto device = std::make_unique<Device>();
  s = DeviceOpen(spec, device.get());
  if (!s.ok()) return mark.Release(s);
  g_devices.push_back(std::move(device));
  return mark.Release(Status::kOk);
}

Status DPrintCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 1, 3);
  if (!s.ok()) return s;
  Device* d = ProcedureDevice();
  if (d == nullptr) return NoDevice(command);
  // A line alone keeps column 1. Omitting the line keeps the device's current line. The position
  // is set before the text is written.
  if (count >= 2) {
    int line = static_cast<int>(proc::IntegerArgument(count, args, 1, d->line));
    int column = static_cast<int>(proc::IntegerArgument(count, args, 2, 1));
    s = DevicePosition(d, line, column);
    if (!s.ok()) return s;
  }
  return DeviceWrite(d, args[0].text);
}

Status PrintCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 0, kMaxCommandArguments);
  if (!s.ok()) return s;
  Device* d = ProcedureDevice();
  if (d == nullptr) return NoDevice(command);
  std::string line;
  // The texts are joined with no separator and ended with CR LF, so "A" and "B" are written as
  // "AB\r\n".
  for (int i = 0; i < count; ++i) line += args[i].text.view();
  line += "\r\n";
  AreaMark mark;
  Slice text = Slice::Of(line);
  if (!text.ok()) return mark.Release(SetDetail(text.status(), CommandName(command)));
  return mark.Release(DeviceWrite(d, text));
}

Status EndDeviceCommand(int command, int count, const CommandArgument*) {
  Status s = proc::CheckArgumentCount(command, count, 0, 0);
  if (!s.ok()) return s;
  Device* d = ProcedureDevice();
  if (d == nullptr) return NoDevice(command);
  // The device is closed even when finishing fails, and the first failure is the one returned.
  // pop_back removes `d`, because ProcedureDevice returned the back.
  Status finished = DeviceFinish(d);
  Status closed = DeviceClose(d);
  g_devices.pop_back();
  return finished.ok() ? closed : finished;
}

Status FileSelectCommand(int command, int count, const CommandArgument* args) {
  Status s = proc::CheckArgumentCount(command, count, 2, 3);
  if (!s.ok()) return s;
  AreaMark mark;
  Slice variable = proc::VariableArgument(args[1]);
  Slice chosen;
  // A kind-0 first argument uses its value as a file dialog kind. Otherwise the text is split into
  // a folder and what follows it and one separator character. With no folder, the current one is
  // used.
  if (args[0].kind == 0) {
    chosen = ChooseOutputFile(args[0].value, false);
  } else {
    Slice pattern = Trim(args[0].text);
    Slice folder = FolderPart(pattern);
    if (!folder.empty()) pattern = Substring(pattern, folder.size() + 1);
    if (folder.empty()) folder = DirCurrent();
    chosen = CurrentChoices().ChooseFile(folder, pattern, proc::TextArgument(count, args, 2));
  }
  // A failed choice counts as none. The variable still gets the empty text, and _STAT becomes 0.
  if (!chosen.ok()) chosen = Slice();
  s = AssignText(variable, chosen);
  if (s.failed()) return mark.Release(s);
  SetWord(kStat, chosen.empty() ? 0 : 1);
  return mark.Release(Status::kOk);
}

// Mark is the stack depth. ReleaseTo closes devices above the mark, newest first, ignoring close
// failures and never calling DeviceFinish.
class DeviceResources final : public RunResources {
 public:
  int Mark() override { return static_cast<int>(g_devices.size()); }
  void ReleaseTo(int mark) override {
    while (static_cast<int>(g_devices.size()) > mark && !g_devices.empty()) {
      (void)DeviceClose(g_devices.back().get());
      g_devices.pop_back();
    }
  }
};
DeviceResources g_resources;

}  // namespace

Device* ProcedureDevice() { return g_devices.empty() ? nullptr : g_devices.back().get(); }
int ProcedureDeviceCount() { return static_cast<int>(g_devices.size()); }

// Releasing to mark 0 closes every device still on the stack.
void CloseProcedureDevices() { g_resources.ReleaseTo(0); }

void InstallOutput() {
  (void)SetCommandHandler(kCmdDevice, &DeviceCommand);
  (void)SetCommandHandler(kCmdDPrint, &DPrintCommand);
  (void)SetCommandHandler(kCmdPrint, &PrintCommand);
  (void)SetCommandHandler(kCmdEndDevice, &EndDeviceCommand);
  (void)SetCommandHandler(kCmdFileSelect, &FileSelectCommand);
  // Lets the run machinery mark the device stack and close what a run left open.
  SetRunResources(RunResourceKind::kDevices, &g_resources);
}

}  // namespace tessaly
