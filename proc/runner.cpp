// The procedure runner: flow keywords, statements and command lines, calls
// between procedures with their arguments, the trace, the user break and
// the cleanup after a run from the start.

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/number.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "core/user_break.h"
#include "data/definitions/structures.h"
#include "data/io/streams.h"
#include "data/records/record_ops.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "proc/commands.h"
#include "proc/procedures.h"
#include "proc/procedures_internal.h"

namespace tessaly {
namespace {

// The nesting depth of running procedures. RunProcedure raises it around RunLines, and
// ProcedureRunDepth reads it; its type lets a signal handler read it.
volatile std::sig_atomic_t g_depth = 0;
// Indexed by RunResourceKind. The pointers are installed by other layers and are not owned here.
RunResources* g_resources[2] = {nullptr, nullptr};

// The arguments a CALL pushed on string table 35 for the run it started:
// `kinds` holds the value kind of each item above `base`.
struct CallArguments {
  // The count of table-35 items before this call's arguments; leftovers are popped back down to
  // it.
  int base = 0;
  // The g_depth the called run has while its lines run, so only that run's LOCALVARS takes these
  // arguments.
  int callee_depth = 0;
  // One entry per argument still on the table. Each is removed as LOCALVARS takes its argument.
  std::vector<uint8_t> kinds;
};
// Innermost call last. Call pushes an entry just before ProcedureRunEntry and pops it just after.
std::vector<CallArguments> g_calls;

// What one run keeps while its lines run.
struct RunFrame {
  // The indexes of the lines after each pending GOSUB, innermost last.
  uint16_t gosub[kMaxGosubDepth] = {};
  int gosub_depth = 0;
  bool want_result = false;
  // The text of the last statement's value, or END's value; it is kept only when want_result is
  // set.
  std::string result;
};

RunResources* Resources(RunResourceKind kind) { return g_resources[static_cast<int>(kind)]; }

// Ends the run with `status`: the line goes into the detail.
Status LineFailure(Status status, int line, const ProcedureLine& entry) {
  AreaMark mark;
  (void)SetDetail(
      status,
      ProcedureLineText(line, ProcedureKeywordName(entry.keyword), Slice::Of(entry.argument)),
      true);
  // The mark frees the temporary line text once it has been copied into the detail.
  return mark.Release(proc::RunFailure(status));
}

void Trace(int line, const ProcedureLine& entry) {
  AreaMark mark;
  Slice text = Concat({Slice::Of(std::to_string(line)), "\t", ProcedureKeywordName(entry.keyword),
                       " ", Slice::Of(entry.argument), "\r\n"});
  // A text that could not be built, or a failed write, is skipped and the run goes on.
  if (text.ok()) (void)FileWrite(kProcedureLogName, -1, text);
}

// The text of the value on top of the string area (`kind` 0 or 1).
std::string TopText(Status kind) {
  AreaMark mark;
  Slice top = Area().Top();
  // kind is the status returned by Evaluate. A number is formatted through FormatCurrent; a text
  // is taken as it stands.
  if (kind == kNumberValue) return FormatCurrent(NumberOf(top)).str();
  return top.str();
}

Status PopArgumentsTo(int base) {
  // Stops at the first failing pop, which may leave items above base.
  while (strtab::Count(strtab::kFunctionArgs) > base) {
    Status s = strtab::Pop(strtab::kFunctionArgs);
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

// CALL label,file[,release] arguments
Status Call(Slice argument) {
  AreaMark mark;
  Slice head, rest;
  // Take "CALL Sub,LIB a,b": head is "Sub,LIB" and rest is "a,b". That gives label Sub, file LIB,
  // the release flag on and two argument values.
  proc::SplitAtBlank(argument, &head, &rest);
  std::vector<Slice> target = proc::SplitArguments(head, ',');
  Slice label = target.size() >= 1 ? target[0] : Slice();
  Slice file = target.size() >= 2 ? target[1] : Slice();
  bool release = true;
  // When the third item is present and not empty, it is evaluated as a condition, and only a
  // result of 1 keeps the release flag on.
  if (target.size() >= 3 && !target[2].empty()) {
    Status c = Condition(target[2]);
    if (c.failed()) return mark.Release(c);
    release = c == 1;
  }
  std::vector<Slice> values = proc::SplitArguments(rest, ',');
  // The count is checked before anything is evaluated, so no argument has to be popped.
  if (values.size() > static_cast<size_t>(kMaxCallArguments)) {
    return mark.Release(SetDetail(Status::kOutOfMemory, rest));
  }
  CallArguments call;
  call.base = strtab::Count(strtab::kFunctionArgs);
  // The called run raises g_depth by one before its first line, which is why the depth is g_depth
  // + 1.
  call.callee_depth = g_depth + 1;
  for (Slice value : values) {
    AreaMark one;
    // An empty argument is not evaluated; an empty text is pushed in its place, with the text
    // kind.
    Status kind = value.empty() ? Status(kTextValue) : Evaluate(value);
    if (value.empty()) (void)Area().Push(Slice());
    Status pushed = kind.failed() ? kind : strtab::Push(strtab::kFunctionArgs, Area().Top());
    // On failure, the arguments already pushed are popped, so table 35 goes back to base.
    if (!pushed.ok()) {
      (void)PopArgumentsTo(call.base);
      return mark.Release(pushed);
    }
    call.kinds.push_back(static_cast<uint8_t>(kind.code()));
  }
  // The entry goes on the stack only once every argument is pushed, so an evaluation failure never
  // leaves a g_calls entry behind.
  g_calls.push_back(std::move(call));
  // base is copied out because the entry is popped right after the run.
  int base = g_calls.back().base;
  Status status = ProcedureRunEntry(label, file, release ? kRunRelease : 0);
  g_calls.pop_back();
  // This is counted before the leftovers are popped. A failure of the run takes precedence over
  // arguments left untaken.
  bool all_taken = strtab::Count(strtab::kFunctionArgs) == base;
  (void)PopArgumentsTo(base);
  if (!status.ok()) return mark.Release(status);
  if (!all_taken) return mark.Release(SetDetail(Status::kSyntaxError, "LOCALVARS"));
  return mark.Release(Status::kOk);
}

// LOCALVARS name1,...,namen: namek takes argument k of the call.
Status LocalVars(Slice argument) {
  AreaMark mark;
  std::vector<Slice> names = proc::SplitArguments(argument, ',');
  // Outside a run started by CALL, or in a run nested below that one, an empty list is accepted
  // and any name is a syntax error.
  if (g_calls.empty() || g_calls.back().callee_depth != g_depth) {
    if (names.empty()) return mark.Release(Status::kOk);
    return mark.Release(SetDetail(Status::kSyntaxError, "LOCALVARS"));
  }
  CallArguments& call = g_calls.back();
  int available = strtab::Count(strtab::kFunctionArgs) - call.base;
  // available counts the arguments not yet taken. Asking for more fails, and kinds must still
  // match the items left on the table.
  if (static_cast<int>(names.size()) > available ||
      static_cast<int>(call.kinds.size()) != available) {
    return mark.Release(SetDetail(Status::kSyntaxError, "LOCALVARS"));
  }
  // Names are filled from the last one, each taking the top item. With three arguments and a,b,c,
  // c gets the third, b the second and a the first.
  for (size_t k = names.size(); k-- > 0;) {
    AreaMark one;
    // A copy: the assignment may move the string store under table 35.
    Slice value = Area().Push(strtab::Top(strtab::kFunctionArgs));
    if (!value.ok()) return mark.Release(value.status());
    // The assignment receives the value kind recorded when the argument was pushed.
    Status status = AssignVariable(names[k], value, call.kinds.back());
    if (status.failed()) {
      // A name that is no variable one can assign is a mismatch too.
      if (status == Status::kSyntaxError) status = Status::kTypeMismatch;
      return mark.Release(SetDetail(status, names[k], true));
    }
    // The pop comes only after a successful assignment, so a failed assignment leaves its argument
    // and kind in place.
    Status popped = strtab::Pop(strtab::kFunctionArgs);
    if (!popped.ok()) return mark.Release(popped);
    call.kinds.pop_back();
  }
  return mark.Release(Status::kOk);
}

// Runs the lines of `procedure` from `start` until an end, a failure or a
// break.
Status RunLines(const CompiledProcedure& procedure, uint16_t start, RunFrame* frame) {
  const std::vector<ProcedureLine>& lines = procedure.lines;
  size_t pc = start;
  while (pc < lines.size()) {
    const ProcedureLine& line = lines[pc];
    int number = static_cast<int>(pc) + 1;
    // The trace comes before the break test, so the line at which a run breaks is still logged.
    if (TestBits(kTrace, kTraceProcedureLines)) Trace(number, line);
    if (ProcedureBreakRequested()) return LineFailure(Status::kUserCanceled, number, line);
    // A break taken inside the line (an accumulation, a scan) stops the run
    // even where the line's status is one a run goes on after.
    const uint32_t breaks = UserBreaksTaken();
    // pc moves on before the line runs: GOSUB saves the line after it, and a jump overwrites pc.
    ++pc;
    if (line.keyword >= kPkFirstCommand) {
      Status status = CommandDispatch(line.keyword, Slice::Of(line.argument), number);
      // Any status other than 0 from a command ends the run, and it is returned as the dispatcher
      // gave it.
      if (!status.ok()) return status;
      continue;
    }
    AreaMark mark;
    Slice argument = Slice::Of(line.argument);
    // GOTO and GOSUB arguments are labels already resolved when compiling, so they are not
    // expanded.
    if (line.keyword != kPkGoto && line.keyword != kPkGosub) {
      argument = proc::ExpandArgument(argument);
      if (!argument.ok()) return LineFailure(argument.status(), number, line);
    }
    Status status;
    switch (line.keyword) {
      case kPkStatement:
        status = Evaluate(argument);
        // Only error statuses end the run; any other status is a value kind, and the run goes on.
        if (status.is_error()) return LineFailure(status, number, line);
        if (UserBreaksTaken() != breaks) return LineFailure(Status::kUserCanceled, number, line);
        // The result is taken only from values of kind number or text.
        if (frame->want_result && status.code() <= kTextValue) frame->result = TopText(status);
        break;
      case kPkGoto:
      case kPkLoop:
      case kPkElse:
        // LOOP jumps back to its opener to test again. An ELSE reached from the end of the IF part
        // jumps past the ENDIF.
        pc = line.target;
        break;
      case kPkGosub:
        if (frame->gosub_depth >= kMaxGosubDepth) {
          return LineFailure(Status::kOutOfMemory, number, line);
        }
        frame->gosub[frame->gosub_depth++] = static_cast<uint16_t>(pc);
        pc = line.target;
        break;
      case kPkReturn:
        // A RETURN with no pending GOSUB ends the run with success.
        if (frame->gosub_depth == 0) return Status::kOk;
        pc = frame->gosub[--frame->gosub_depth];
        break;
      case kPkEndif:
      case kPkDo:
        // ENDIF and DO do nothing when reached; the jumps are made by their openers and closers.
        break;
      case kPkIf:
      case kPkIfTrue:
      case kPkDoWhile:
      case kPkLoopUntil:
      case kPkIfFalse:
      case kPkDoUntil:
      case kPkLoopWhile: {
        status = Condition(argument);
        if (status.failed()) return LineFailure(status, number, line);
        // IF, IF_TRUE, DO_WHILE and LOOP_UNTIL jump when the condition is not 1; the other three
        // jump when it is 1. So LOOP_UNTIL returns to its opener until the condition holds, and
        // LOOP_WHILE returns while it holds.
        bool jump_when = line.keyword == kPkIfFalse || line.keyword == kPkDoUntil ||
                         line.keyword == kPkLoopWhile;
        if ((status == 1) == jump_when) pc = line.target;
        break;
      }
      case kPkCall:
        status = Call(argument);
        if (!status.ok()) return LineFailure(status, number, line);
        break;
      case kPkLocalVars:
        status = LocalVars(argument);
        if (!status.ok()) return LineFailure(status, number, line);
        break;
      case kPkEnd:
        // END's expression is evaluated only when a result is wanted; an empty END keeps the last
        // statement's value.
        if (frame->want_result && !Trim(argument).empty()) {
          status = Evaluate(argument);
          if (status.failed()) return LineFailure(status, number, line);
          frame->result = TopText(status);
        }
        return Status::kOk;
      default:
        // Any compiled keyword that has no case here ends the run.
        return LineFailure(Status::kInternalError, number, line);
    }
  }
  // Running past the last line ends the run with success.
  return Status::kOk;
}

// What a run from the start puts back when it ends.
struct CleanupMarks {
  int open_sets = 0;
  int structure_marks = 0;
  size_t files = 0;
  int devices = 0;
  int windows = 0;
  // Whether a progress display was already running, so that cleanup ends only one the run started.
  bool progress = false;
};

CleanupMarks TakeCleanupMarks() {
  CleanupMarks m;
  m.open_sets = OpenSetDepth();
  m.structure_marks = StructMarkCount();
  m.files = proc::FilesOpenedByCommands();
  if (RunResources* r = Resources(RunResourceKind::kDevices)) m.devices = r->Mark();
  if (RunResources* r = Resources(RunResourceKind::kWindows)) m.windows = r->Mark();
  m.progress = CurrentProgress().running;
  return m;
}

Status Cleanup(const CleanupMarks& m) {
  Status status;
  // Open sets are restored one at a time down to the mark. The first error is kept and stops the
  // restoring, but the later steps still run.
  while (OpenSetDepth() > m.open_sets) {
    Status s = OpenSet("RESTORE");
    if (s.is_error() && status.ok()) status = s;
    if (s.is_error()) break;
  }
  proc::CloseFilesOpenedSince(m.files);
  while (StructMarkCount() > m.structure_marks) StructRestore();
  if (RunResources* r = Resources(RunResourceKind::kDevices)) r->ReleaseTo(m.devices);
  if (RunResources* r = Resources(RunResourceKind::kWindows)) r->ReleaseTo(m.windows);
  if (!m.progress && CurrentProgress().running) EndProgress();
  return status;
}

Status RunProcedure(const std::shared_ptr<CompiledProcedure>& procedure, uint16_t start, int flags,
                    bool cleanup) {
  // Only the outermost run forgets a break asked for before it started; nested runs keep it.
  if (g_depth == 0) ClearProcedureBreak();
  CleanupMarks marks;
  // Marks are taken only for a run from the start, the only kind that is cleaned up.
  if (cleanup) marks = TakeCleanupMarks();
  RunFrame frame;
  frame.want_result = (flags & kRunResult) != 0;
  g_depth = g_depth + 1;
  Status status = RunLines(*procedure, start, &frame);
  g_depth = g_depth - 1;
  // The status is stored on the shared procedure, which outlives an unload made during the run.
  procedure->status = status;
  // The files the commands of an outermost run of an entry opened stay
  // open for whoever asked for the run; nothing is left to close them.
  if (g_depth == 0 && !cleanup) proc::ForgetFilesOpenedByCommands();
  if (cleanup) {
    // The run's detail is copied before cleanup can overwrite it. It is put back unless a cleanup
    // error replaces a successful status.
    std::string detail = GetDetail().str();
    Status cleaned = Cleanup(marks);
    if (status.ok() && cleaned.is_error()) {
      status = cleaned;
    } else {
      (void)SetDetail(status, Slice::Of(detail));
    }
  }
  // The result is pushed only when the run succeeded.
  if (status.ok() && frame.want_result) {
    Status pushed = strtab::Push(strtab::kProcedureResults, Slice::Of(frame.result));
    if (!pushed.ok()) status = pushed;
  }
  return status;
}

}  // namespace

Slice ProcedureLineText(int line, Slice keyword, Slice argument) {
  return Concat(
      {"Line: ", Slice::Of(std::to_string(line)), " (+ remmarks):\r\n", keyword, " ", argument});
}

Status ProcedureRunEntry(Slice entry, Slice file_name, int flags) {
  if (!entry.ok()) return entry.status();
  if (!file_name.ok()) return file_name.status();
  AreaMark mark;
  entry = Trim(entry);
  // The depth limit is checked before any file is loaded.
  if (g_depth >= kMaxCallDepth) {
    return mark.Release(proc::RunFailure(SetDetail(Status::kProcStackError, entry)));
  }
  int loaded = -1;
  if (!Trim(file_name).empty()) {
    Status status = ProcedureLoad(file_name, &loaded);
    if (status.failed()) return mark.Release(status);
  }
  uint16_t start = 0;
  std::shared_ptr<CompiledProcedure> procedure = proc::FindProcedure(entry, &start);
  Status status;
  if (procedure == nullptr) {
    status = proc::RunFailure(SetDetail(Status::kSyntaxError, entry));
  } else {
    // The mark is taken before the run, so that kRunRelease frees only the variables the run
    // created.
    VariableMark variables = MarkVariables();
    status = RunProcedure(procedure, start, flags, entry.empty());
    if (flags & kRunRelease) ReleaseVariablesSince(variables);
  }
  // This unload leaves the procedure itself alone while the shared pointer held above still refers
  // to it.
  if (loaded >= 0) (void)ProcedureUnload(loaded);
  return mark.Release(status);
}

Status ProcedureRun(Slice run_text) {
  if (!run_text.ok()) return run_text.status();
  AreaMark mark;
  std::vector<Slice> items = proc::SplitArguments(run_text, ',');
  Slice files = items.size() >= 1 ? items[0] : Slice();
  Slice entry = items.size() >= 2 ? items[1] : Slice();
  if (files.empty()) return mark.Release(SetDetail(Status::kBadInputData, Message(31)));
  if (items.size() >= 3) {
    // The statements: everything after the second comma, as one text.
    const char* from = items[2].data();
    Slice statements(from, static_cast<uint16_t>(run_text.end() - from));
    Status status = EvaluateForErrors(statements);
    if (!status.ok()) return mark.Release(status);
  }
  // Every procedure loaded after this sequence number is unloaded at the end, whether the run
  // failed or not.
  uint64_t before = proc::LoadSequence();
  std::vector<Slice> names = Split(files, ';');
  Status status;
  // For "A;B;C", C and then B are loaded as libraries. A is loaded last by ProcedureRunEntry, so
  // it is the newest and its entry is found first.
  for (size_t k = names.size(); k-- > 1;) {
    if (Trim(names[k]).empty()) continue;
    status = ProcedureLoad(Trim(names[k]));
    if (status.failed()) break;
  }
  if (!status.failed()) status = ProcedureRunEntry(entry, Trim(names[0]), kRunRelease);
  proc::UnloadLoadedAfter(before);
  return mark.Release(status);
}

int ProcedureRunDepth() { return g_depth; }

// These forward to the user-break functions; the break state is kept there, not in this file.
void SetMessagePump(MessagePump pump) { SetBreakPump(pump); }

void RequestProcedureBreak() { RequestUserBreak(); }

bool ProcedureBreakPending() { return UserBreakPending(); }

void ClearProcedureBreak() { ClearUserBreak(); }

bool ProcedureBreakRequested() { return UserBreakRequested(); }

RunResources* SetRunResources(RunResourceKind kind, RunResources* resources) {
  RunResources*& slot = g_resources[static_cast<int>(kind)];
  // The previous resources are returned so that a layer can chain its own to them.
  RunResources* before = slot;
  slot = resources;
  return before;
}

}  // namespace tessaly
