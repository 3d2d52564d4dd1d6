// Command dispatch: the 16 dispatcher slots, the arguments of a command
// line, the standard dispatcher with its handler per command, and the
// progress state of STATSTEPS.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/number.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "proc/commands.h"
#include "proc/commands_internal.h"
#include "proc/procedures.h"
#include "proc/procedures_internal.h"

namespace tessaly {
namespace {

// The first non-null slot in index order is the dispatcher in use; handlers are indexed by command
// - kFirstCommand.
CommandDispatcher g_slots[kCommandSlots] = {};
CommandHandler g_handlers[kCommandCount] = {};

// Several commands share one handler (RecordCommand for the four RC_ commands, SystemCommand for
// kCmdShell and kCmdSystem), which tells them apart by its command argument.
struct HandlerEntry {
  int command;
  CommandHandler handler;
};
// The commands this layer carries out; the others wait for the layers of
// devices, reports and windows.
constexpr HandlerEntry kStandardHandlers[] = {
    {kCmdConnect, &proc::ConnectCommand},   {kCmdDLocate, &proc::DLocateCommand},
    {kCmdExport, &proc::ExportCommand},     {kCmdImport, &proc::ImportCommand},
    {kCmdKill, &proc::KillCommand},         {kCmdLoadStruct, &proc::LoadStructCommand},
    {kCmdLocate, &proc::LocateCommand},     {kCmdMessage, &proc::MessageCommand},
    {kCmdShell, &proc::SystemCommand},      {kCmdRead, &proc::ReadCommand},
    {kCmdWait, &proc::WaitCommand},         {kCmdRcDelete, &proc::RecordCommand},
    {kCmdRcInsert, &proc::RecordCommand},   {kCmdRcUpdate, &proc::RecordCommand},
    {kCmdRcWrite, &proc::RecordCommand},    {kCmdFileStruct, &proc::FileStructCommand},
    {kCmdFileScan, &proc::FileScanCommand}, {kCmdStatSteps, &proc::StatStepsCommand},
    {kCmdSystem, &proc::SystemCommand},
};
// Pins the table at 19 entries, so a new handler also means changing this count.
static_assert(std::size(kStandardHandlers) == 19);

bool IsCommand(int command) { return command >= kFirstCommand && command <= kLastCommand; }

// The default display: it ignores every call, so the progress code never has to test for a missing
// display.
class HeadlessProgress : public ProgressDisplay {
 public:
  void Start(Slice, int64_t) override {}
  void Step(int64_t, int64_t) override {}
  void End() override {}
};
HeadlessProgress g_headless_progress;
ProgressDisplay* g_progress_display = &g_headless_progress;
ProgressState g_progress;

// Saturates to the int16 range: 40000 gives 32767, -40000 gives -32768.
int16_t Clamp16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

Slice CommandName(int command) {
  return IsCommand(command) ? ProcedureKeywordName(command) : Slice();
}

// A null dispatcher empties the slot; a dispatcher in a lower slot than the standard one takes
// over from it.
Status CommandRegister(int slot, CommandDispatcher dispatcher) {
  if (slot < 0 || slot >= kCommandSlots) return Status::kDataOutBound;
  g_slots[slot] = dispatcher;
  return Status::kOk;
}

CommandDispatcher CurrentCommandDispatcher() {
  for (CommandDispatcher d : g_slots) {
    if (d != nullptr) return d;
  }
  return nullptr;
}

// Expands the argument text, splits it at commas, evaluates each item into a CommandArgument, then
// calls the current dispatcher. A failure on a procedure line (line > 0) gets that line's text as
// detail and is recorded through RunFailure; every path ends by releasing the AreaMark with the
// status.
Status CommandDispatch(int command, Slice argument_text, int line) {
  if (!argument_text.ok()) return argument_text.status();
  AreaMark mark;
  Status status;
  CommandDispatcher dispatcher = CurrentCommandDispatcher();
  if (!IsCommand(command)) {
    status = SetDetail(Status::kBadInputData, Slice::Of(std::to_string(command)));
  } else if (dispatcher == nullptr) {
    status = SetDetail(Status::kFeatureRemoved, CommandName(command));
  } else {
    // Expansion comes before splitting, so commas produced by an expansion separate arguments.
    Slice expanded = proc::ExpandArgument(argument_text);
    std::vector<Slice> items = proc::SplitArguments(expanded, ',');
    CommandArgument args[kMaxCommandArguments];
    if (!expanded.ok()) {
      status = expanded.status();
    } else if (items.size() > static_cast<size_t>(kMaxCommandArguments)) {
      status = SetDetail(Status::kOutOfMemory, expanded);
    } else {
      for (size_t i = 0; i < items.size() && status.ok(); ++i) {
        CommandArgument& a = args[i];
        a.written = items[i];
        // An empty item keeps only its written form and is not evaluated.
        if (items[i].empty()) continue;  // the empty text
        Status kind = Evaluate(items[i]);
        // Evaluate answers with the kind of value on top of the area; any code above kTextValue is
        // an error and stops the command.
        if (kind.code() > kTextValue) {
          status = kind;
          break;
        }
        if (kind == kNumberValue) {
          a.kind = 0;
          a.number = NumberOf(Area().Top());
          // value is the number clamped to 16 bits: 70000 gives 32767, while number keeps 70000.
          a.value = Clamp16(IntegerOf(a.number));
          a.text = FormatCurrent(a.number);
        } else {
          a.text = Area().Top();
        }
        if (!a.text.ok()) status = a.text.status();
      }
      // The dispatcher runs only when every argument evaluated; an empty argument text gives a
      // count of 0.
      if (status.ok()) status = dispatcher(command, static_cast<int>(items.size()), args);
    }
  }
  if (!status.ok() && line > 0) {
    (void)SetDetail(status, ProcedureLineText(line, CommandName(command), argument_text), true);
    status = proc::RunFailure(status);
  }
  return mark.Release(status);
}

Status SetCommandHandler(int command, CommandHandler handler) {
  if (!IsCommand(command)) return Status::kBadInputData;
  g_handlers[command - kFirstCommand] = handler;
  return Status::kOk;
}

CommandHandler GetCommandHandler(int command) {
  return IsCommand(command) ? g_handlers[command - kFirstCommand] : nullptr;
}

// A command without a handler reports kFeatureRemoved naming it, until some layer installs one
// with SetCommandHandler.
Status StandardCommandDispatch(int command, int count, const CommandArgument* args) {
  CommandHandler handler = GetCommandHandler(command);
  if (handler == nullptr) return SetDetail(Status::kFeatureRemoved, CommandName(command));
  return handler(command, count, args);
}

// Calling this again resets the table's commands to the standard handlers; handlers set for
// commands not in the table are kept.
void InstallStandardCommands() {
  for (const HandlerEntry& h : kStandardHandlers) (void)SetCommandHandler(h.command, h.handler);
  (void)CommandRegister(kStandardCommandSlot, &StandardCommandDispatch);
}

// Afterwards CommandDispatch reports kFeatureRemoved for every valid command.
void ClearCommands() {
  for (CommandDispatcher& d : g_slots) d = nullptr;
  for (CommandHandler& h : g_handlers) h = nullptr;
}

// ---- Progress --------------------------------------------------------------------------

void SetProgressDisplay(ProgressDisplay* display) {
  g_progress_display = display != nullptr ? display : &g_headless_progress;
}

ProgressState CurrentProgress() { return g_progress; }

// With no progress running nothing happens and End is not called; the state is reset before End so
// the display sees no progress running.
void EndProgress() {
  if (!g_progress.running) return;
  g_progress = ProgressState();
  g_progress_display->End();
}

namespace proc {

// ---- Argument helpers --------------------------------------------------------------------

Status CheckArgumentCount(int command, int count, int min, int max) {
  // The range is inclusive at both ends.
  if (count >= min && count <= max) return Status::kOk;
  return SetDetail(Status::kSyntaxError, CommandName(command));
}

// A numeric argument goes through ResolveFile, a text or bare-name argument through FileByName;
// *file stays 0 on any failure.
Status FileArgument(const CommandArgument& arg, int* file) {
  *file = 0;
  // A name written bare that no variable holds is a file's name, never the
  // 0 (the current file) an absent variable reads as: a misspelt file must
  // not send RC_DELETE to whatever file is current.
  bool bare_name = IsPlainVariableName(arg.written) && FindVariable(arg.written).index == kNotFound;
  if (arg.kind == 0 && !bare_name) {
    int f = 0;
    Status s = ResolveFile(static_cast<int>(IntegerOf(arg.number)), &f);
    if (!s.ok()) return SetDetail(s, arg.text);
    *file = f;
    return Status::kOk;
  }
  // FileByName returns 0 for an unknown name, reported as kFileOpening with the name as detail.
  Slice name = bare_name ? arg.written : Trim(arg.text);
  int f = FileByName(name);
  if (f == 0) return SetDetail(Status::kFileOpening, name);
  *file = f;
  return Status::kOk;
}

// Saves the current record buffer, opens the file, notes it for the run's cleanup, clears the
// record position, then puts the saved fields back.
Status EnsureOpen(int file) {
  if (DataFileIsOpen(file)) return Status::kOk;
  // The fields a procedure stored before the file was open are what a
  // command like RC_INSERT writes: they survive the open, and no record
  // counts as loaded.
  RecordBuffers b = FileRecordBuffers(file);
  std::string current = b.current != nullptr ? std::string(b.current, b.length) : std::string();
  Status s = DataFileOpen(file, 0);
  if (s.failed()) return s;
  // Noted before the move so the cleanup closes the file even when the move fails.
  NoteFileOpenedByCommand(file);
  s = DataFileMove(file, kMoveClear);
  if (s.failed()) return s;
  b = FileRecordBuffers(file);
  // The saved fields come back only when the buffer length is unchanged by the open.
  if (b.current != nullptr && current.size() == b.length) {
    std::memcpy(b.current, current.data(), current.size());
  }
  return Status::kOk;
}

// Checks in order: argument count, then the file of argument 1, then opening it; the first failure
// is returned.
Status OpenFileArgument(int command, int count, const CommandArgument* args, int min, int max,
                        int* file) {
  Status s = CheckArgumentCount(command, count, min, max);
  if (!s.ok()) return s;
  s = FileArgument(args[0], file);
  if (!s.ok()) return s;
  return EnsureOpen(*file);
}

Slice VariableArgument(const CommandArgument& arg) {
  // A plain name is taken as written, so ACCEPT X names the variable X, not the value X holds.
  if (IsPlainVariableName(arg.written)) return arg.written;
  return Trim(arg.text);
}

Slice TextArgument(int count, const CommandArgument* args, int i, Slice fallback) {
  if (i < 0 || i >= count) return fallback;
  return args[i].text;
}

int64_t IntegerArgument(int count, const CommandArgument* args, int i, int64_t fallback) {
  if (i < 0 || i >= count) return fallback;
  const CommandArgument& a = args[i];
  if (a.kind == 0) return IntegerOf(a.number);
  // A text argument is parsed as a number; a blank one gives the fallback.
  if (Trim(a.text).empty()) return fallback;
  return IntegerOf(ParseNumber(a.text));
}

// Clamps to 0..32767 before storing: -5 stores 0, 100000 stores 32767.
void SetCountWord(int word, int64_t count) {
  SetWord(word, static_cast<uint16_t>(std::clamp<int64_t>(count, 0, INT16_MAX)));
}

// ---- STATSTEPS and CONNECT --------------------------------------------------------------

// STATSTEPS total,text starts a progress of `total` steps; STATSTEPS alone
// counts one step; STATSTEPS 0 ends it.
Status StatStepsCommand(int command, int count, const CommandArgument* args) {
  Status s = CheckArgumentCount(command, count, 0, 2);
  if (!s.ok()) return s;
  if (count == 0) {
    if (g_progress.running) {
      // With a positive total, done stops at total: extra steps still call Step, but the count no
      // longer grows.
      if (g_progress.done < g_progress.total || g_progress.total <= 0) ++g_progress.done;
      g_progress_display->Step(g_progress.done, g_progress.total);
    }
    return Status::kOk;
  }
  // A blank first argument reads as 0 and ends the progress, like STATSTEPS 0.
  int64_t total = IntegerArgument(count, args, 0, 0);
  if (total <= 0) {
    EndProgress();
    return Status::kOk;
  }
  // Starting while a progress runs restarts it with the new total, without calling End for the old
  // one.
  g_progress.running = true;
  g_progress.done = 0;
  g_progress.total = total;
  g_progress_display->Start(TextArgument(count, args, 1), total);
  return Status::kOk;
}

Status ConnectCommand(int command, int count, const CommandArgument* args) {
  (void)count;
  (void)args;
  // CONNECT is always refused with kFeatureRemoved, whatever its arguments.
  return SetDetail(Status::kFeatureRemoved, CommandName(command));
}

}  // namespace proc
}  // namespace tessaly
