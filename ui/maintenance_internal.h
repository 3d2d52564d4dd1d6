// What the files of the maintenance window share: the window's own state
// and the mode machine that its actions drive.
#pragma once

#include <string>
#include <vector>

#include "core/slice.h"
#include "core/status.h"
#include "ui/maintenance.h"
#include "ui/screen.h"

namespace tessaly::mant {

struct Window;

// What a window built on the maintenance window (a document window) says
// in its place: the status box's first words and the buttons it has no use
// for. Null members keep the maintenance window's own.
struct WindowHooks {
  std::string (*status_text)(const Window& w) = nullptr;
  bool (*button_off)(const Window& w, int op) = nullptr;
  // True while what is shown may only be looked at: the fields of the
  // current index's key alone take input.
  bool (*read_only)(const Window& w) = nullptr;
};

// One open maintenance window.
struct Window {
  int flags = 0;
  WindowId window = kNoWindow;
  int instance = -1;            // its screen instance
  int main_file = 0;            // 0: a screen without a data file
  bool extra_pending = false;   // the loader's extra text waits on table 34
  std::string caller_text;      // the caller's part of the status line
  int toolbar = 1;              // 1 maintenance, 2 document, 3 document lines
  bool fixed_buttons = false;   // toolbar buttons 60 pixels wide each
  const WindowHooks* hooks = nullptr;
  void* owner = nullptr;        // the window built on this one
};

// The parameter of action 25 that the index button sends.
inline constexpr int kIndexButtonParameter = 101;

// ---- Keys and fields (maintenance.cpp) --------------------------------------------

// The screen fields that show the segments of key `key` of the main file,
// in segment order (segments without a field are left out).
std::vector<int> KeyFields(const Window& w, int key);
// Whether field n shows a segment of the current index's key.
bool IsCurrentKeyField(const Window& w, int n);
// Whether field n shows a segment of the current index's key or of key 1:
// the fields that name the record and are not edited while it is loaded.
bool IsProtectedKeyField(const Window& w, int n);
// The current index's key text made of its fields' texts on screen.
std::string ScreenKeyText(const Window& w);

// ---- The mode machine (maintenance.cpp) ---------------------------------------------

// Changes the mode: kMantModeComputed finds it from the current field
// (keeping bit 8 of the old mode). Then the current field is moved to an
// allowed one, the fields are enabled by the mode (flag 4), the toolbar's
// buttons by their masks, and the status line and index button are
// brought up to date.
void SetMode(Window& w, int mode);
// The current mode, with the status line and enabling brought up to date.
void RefreshMode(Window& w);
// Whether field n may get the focus in `mode`.
bool FieldAllowed(const Window& w, int n, int mode);
// Makes field n current without the checks of a user's move, and gives its
// control the focus.
void MakeCurrent(Window& w, int n);
// Action 95: the input goes to the first key field of the current index.
void FirstFocus(Window& w);
// Selects the next index of the main file that has key fields on screen
// (after the last, the first) and shows it on the index button.
void SelectNextIndex(Window& w);

// ---- Opening and closing (maintenance.cpp) ---------------------------------------------

// The toolbar of w.toolbar (replacing one already there) and the bottom
// line with the status box.
Status CreateToolbar(const Window& w);
Status CreateBottomLine(const Window& w, int columns);
// Loads the screen a request names, at the size it asks for (items 3 and 4).
Status LoadRequestedScreen(const MaintenanceRequest& r);
// A field the screen could not compile: its status naming the layout file.
Status UnusableField(const MaintenanceRequest& r);
// The open set of the screen: OPEN$ with the main file added last.
std::string OpenSetText(int main_file);
// Applies SET$ item `item`: a SCRBACK request, or an expression.
Status ApplySetItem(int item);

// ---- Actions (maintenance_actions.cpp) ------------------------------------------------

// The actions of the table of the maintenance window (all but the default
// window actions).
Status MantAction(Window& w, int action);
// Reports a refused field check (126) in a message box.
Status ReportRefusal();
// The outcome of a record operation in words: item `outcome` of message
// 0023 (an empty item says nothing), above 9 the status text.
void Warn(int outcome);
// The field searches, the F1 menu and the field windows of the current
// field (actions 18, 19 and Enter on a field with a window).
Status FieldWindow(Window& w);

}  // namespace tessaly::mant
