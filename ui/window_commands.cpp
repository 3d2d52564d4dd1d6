// WINOPEN, WINCLOSE, WINSELECT, COLOR and the windows procedures open.

#include "ui/window_commands.h"

#include <array>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "proc/command_arguments.h"
#include "proc/commands.h"
#include "proc/procedures.h"

namespace tessaly {
namespace {

// Every WINOPEN request uses this kind. The layer accepts kinds 0-11 and refuses any other with
// 163.
constexpr int kProcedureWindowKind = 8;

// A slot of g_windows, whose index plus 1 is the procedure's window number. A closed window keeps
// its slot, holding kNoWindow, so the numbers of the later windows stay the same.
struct ProcedureWindow {
  WindowId window = kNoWindow;  // kNoWindow: opened without a display
};

std::vector<ProcedureWindow> g_windows;
// An index into g_windows. CurrentProcedureWindow checks its range and liveness again, because the
// user can close a window through its close box without going through CloseNumber.
int g_current = 0;  // 1-based; 0 none
// -1 means unset. COLOR stores 0xRRGGBB here and in g_background, and WINOPEN applies them to
// windows opened later. Both go back to -1 once no procedure window remains.
int g_text_color = -1;
int g_background = -1;

// The sixteen colours of a text screen.
constexpr std::array<int, 16> kTextColors = {
    0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080, 0x808000, 0xC0C0C0,
    0x808080, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

// A colour argument: 0-15 or "#RRGGBB"; -1 empty; -2 bad.
int ColorOf(const CommandArgument& arg) {
  // For "#00ff80" the six hex digits build 0x00FF80. For the text "12" (at most two decimal
  // digits) Integer gives 12, which selects kTextColors[12]. "123", "1x" and "16" give -2.
  Slice text = Trim(arg.text);
  if (text.empty()) return -1;
  if (text[0] == '#' && text.size() == 7) {
    int value = 0;
    for (uint16_t i = 1; i < 7; ++i) {
      char c = text[i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) return -2;
      value = value * 16 + digit;
    }
    return value;
  }
  // A kind-0 argument already holds its number in arg.value and skips the digit test. A text
  // argument must be one or two decimal digits.
  bool digits = arg.kind == 0 || text.size() <= 2;
  for (char c : text) digits = digits && (arg.kind == 0 || (c >= '0' && c <= '9'));
  int64_t n = arg.kind == 0 ? arg.value : Integer(text);
  if (!digits || n < 0 || n > 15) return -2;
  return kTextColors[static_cast<size_t>(n)];
}

// Windows of a procedure take no actions of their own: closing one by its
// close box is allowed.
Status ProcedureWindowAction(void*, WindowId window, int action) {
  // The parameter lives in the high byte, so only the low byte is compared. 28 is kActClose and 21
  // kActCancel, so the close box and Esc both close the window. Every action returns kOk.
  int low = action & 0xff;
  if (low == 28 || low == 21) (void)Windows().CloseWindow(window, Status::kOk);
  return Status::kOk;
}

// An entry is live only while the layer still has its window open with this file's handler.
// Because window ids are stack slots, a slot that was closed, or reused by a window with another
// handler, fails.
bool IsLive(const ProcedureWindow& w) {
  void* context = nullptr;
  return w.window != kNoWindow &&
         Windows().WindowAction(w.window, &context) == &ProcedureWindowAction;
}

// Closes window n (1-based) and every window after it is forgotten when it
// is the last; numbers of the others stay.
void CloseNumber(int n) {
  // Callers pass 1 <= n <= g_windows.size(); NumberArgument checks this for the commands.
  ProcedureWindow& w = g_windows[static_cast<size_t>(n - 1)];
  if (IsLive(w)) (void)Windows().CloseWindow(w.window, Status::kOk);
  w.window = kNoWindow;
  if (g_current == n) g_current = 0;
  while (!g_windows.empty() && !IsLive(g_windows.back())) g_windows.pop_back();
  // When the current window was closed, or fell past the end after dead trailing entries were
  // popped, the highest-numbered live window becomes current, or 0 if there is none. For example,
  // with windows 1-3 where 2 is already dead, closing current window 3 pops 3 and 2 and makes 1
  // current.
  if (g_current == 0 || g_current > static_cast<int>(g_windows.size())) {
    g_current = 0;
    for (int i = static_cast<int>(g_windows.size()); i >= 1; --i) {
      if (IsLive(g_windows[static_cast<size_t>(i - 1)])) {
        g_current = i;
        break;
      }
    }
  }
}

// A missing argument means the current window. Number 0 with an empty list passes as kOk, so the
// commands do nothing after a WINOPEN without a display. Any other unknown or dead number gives
// kBadInputData with a detail such as "WINCLOSE 4".
Status NumberArgument(int count, const CommandArgument* args, int* n, Slice name) {
  *n = static_cast<int>(proc::IntegerArgument(count, args, 0, g_current));
  if (*n == 0 && g_windows.empty()) return Status::kOk;  // opened without a display
  bool known = *n >= 1 && *n <= static_cast<int>(g_windows.size());
  if (known && IsLive(g_windows[static_cast<size_t>(*n - 1)])) return Status::kOk;
  std::string detail = name.str() + " " + std::to_string(*n);
  return SetDetail(Status::kBadInputData, Slice::Of(detail));
}

Status WinOpenCommand(int command, int count, const CommandArgument* args) {
  Status checked = proc::CheckArgumentCount(command, count, 1, 3);
  if (!checked.ok()) return checked;
  WindowRequest r;
  r.kind = kProcedureWindowKind;
  r.title = args[0].text;
  r.rows = static_cast<int>(proc::IntegerArgument(count, args, 1, -1));
  r.columns = static_cast<int>(proc::IntegerArgument(count, args, 2, -1));
  // A size of 0 becomes -1 like a missing one, which the layer reads as the geometry's size.
  if (r.rows == 0) r.rows = -1;
  if (r.columns == 0) r.columns = -1;
  r.action = &ProcedureWindowAction;
  Status status;
  WindowId window = Windows().OpenWindow(r, &status);
  if (window == kNoWindow) {
    // Only the missing display becomes success, with `_STAT` 0. A bad kind or a full stack returns
    // its status.
    if (status != Status::kScreenEnviron) return status;
    SetWord(kStat, 0);
    return Status::kOk;
  }
  if (g_text_color >= 0 || g_background >= 0) {
    (void)Windows().SetWindowColors(window, g_text_color, g_background);
  }
  (void)Windows().RaiseWindow(window);
  g_windows.push_back({window});
  g_current = static_cast<int>(g_windows.size());
  SetWord(kStat, static_cast<uint16_t>(g_current));
  return Status::kOk;
}

Status WinCloseCommand(int command, int count, const CommandArgument* args) {
  Status checked = proc::CheckArgumentCount(command, count, 0, 1);
  if (!checked.ok()) return checked;
  int n = 0;
  Status s = NumberArgument(count, args, &n, "WINCLOSE");
  // n is 0 only when the procedure has no windows and had no display, so there is nothing to
  // close.
  if (!s.ok() || n == 0) return s;
  CloseNumber(n);
  return Status::kOk;
}

Status WinSelectCommand(int command, int count, const CommandArgument* args) {
  Status checked = proc::CheckArgumentCount(command, count, 1, 1);
  if (!checked.ok()) return checked;
  int n = 0;
  Status s = NumberArgument(count, args, &n, "WINSELECT");
  if (!s.ok() || n == 0) return s;
  g_current = n;
  return Windows().RaiseWindow(g_windows[static_cast<size_t>(n - 1)].window);
}

Status ColorCommand(int command, int count, const CommandArgument* args) {
  Status checked = proc::CheckArgumentCount(command, count, 1, 2);
  if (!checked.ok()) return checked;
  int text = ColorOf(args[0]);
  int background = count >= 2 ? ColorOf(args[1]) : -1;
  // Both arguments are checked before anything is stored, so one bad colour changes neither. An
  // empty one (-1) keeps its stored colour and passes -1, which the layer leaves as it is.
  if (text == -2 || background == -2) {
    std::string detail = "COLOR " + args[0].written.str();
    if (count >= 2) detail += "," + args[1].written.str();
    return SetDetail(Status::kBadInputData, Slice::Of(detail));
  }
  if (text >= 0) g_text_color = text;
  if (background >= 0) g_background = background;
  WindowId w = CurrentProcedureWindow();
  if (w != kNoWindow) (void)Windows().SetWindowColors(w, text, background);
  return Status::kOk;
}

// The windows of a run are closed by the resources installed before (the
// windows a run left open, by count) when there are any; the procedure's
// own list then forgets the windows that are gone.
class ProcedureWindowResources final : public RunResources {
 public:
  RunResources* before = nullptr;

  // When an earlier resource is installed, its mark is used, so both work from the same window
  // count.
  int Mark() override { return before != nullptr ? before->Mark() : Windows().WindowCount(); }
  void ReleaseTo(int mark) override {
    if (before != nullptr) before->ReleaseTo(mark);
    // Closes live procedure windows newest first until the layer's count is down to mark. Windows
    // outside the list count toward that total without being closed here.
    for (size_t i = g_windows.size(); i-- > 0 && Windows().WindowCount() > mark;) {
      if (IsLive(g_windows[i])) (void)Windows().CloseWindow(g_windows[i].window, Status::kOk);
    }
    while (!g_windows.empty() && !IsLive(g_windows.back())) g_windows.pop_back();
    if (g_current > static_cast<int>(g_windows.size())) g_current = static_cast<int>(g_windows.size());
    if (g_windows.empty()) {
      g_text_color = -1;
      g_background = -1;
    }
  }
};

ProcedureWindowResources g_resources;

}  // namespace

WindowId CurrentProcedureWindow() {
  if (g_current < 1 || g_current > static_cast<int>(g_windows.size())) return kNoWindow;
  const ProcedureWindow& w = g_windows[static_cast<size_t>(g_current - 1)];
  return IsLive(w) ? w.window : kNoWindow;
}

Status ProcedureWindowLine(Slice line) {
  WindowId w = CurrentProcedureWindow();
  if (w == kNoWindow) return Status::kScreenEnviron;
  return Windows().AppendWindowLine(w, line);
}

void ResetProcedureWindows() {
  for (ProcedureWindow& w : g_windows) {
    if (IsLive(w)) (void)Windows().CloseWindow(w.window, Status::kOk);
  }
  g_windows.clear();
  g_current = 0;
  g_text_color = -1;
  g_background = -1;
}

void InstallWindowCommands() {
  (void)SetCommandHandler(kCmdWinOpen, &WinOpenCommand);
  (void)SetCommandHandler(kCmdWinClose, &WinCloseCommand);
  (void)SetCommandHandler(kCmdWinSelect, &WinSelectCommand);
  (void)SetCommandHandler(kCmdColor, &ColorCommand);
  RunResources* before = SetRunResources(RunResourceKind::kWindows, &g_resources);
  // Without this check, a second install would chain g_resources to itself, and Mark and ReleaseTo
  // would recurse without end.
  if (before != &g_resources) g_resources.before = before;
}

}  // namespace tessaly
