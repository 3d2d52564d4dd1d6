// The file maintenance window: how a user browses, finds, creates, changes
// and deletes the records of one data file through a screen.
//
// A window opens from a process request ("MantMain" through the
// application's dispatcher, "MantAux" through the runtime's) whose
// parameters are comma items:
//   1  screen file ("file;name" gives the screen's name apart; else the name
//      is the file followed by item 2)
//   2  screen number      3, 4  columns and rows of the screen and window
//   5  main data file     7  window flags (MaintenanceFlags; empty: the
//                            default of the process, 20)
//   8  extra text applied at the first field focus   10  `_WMAXROW`
//   6, 9 are carried without a use here (9 is the title a field window
//      shows in the F1 menu).
//
// The window keeps a mode in the screen instance's mode byte:
//   0 header capture (before BEGINFLD%), 1 type of document (on it),
//   2 index search: the key fields of the current index take a key,
//   3 editing a record that was read, 4 line editing, 5 summary,
//   6 data saved (the end of the screen was reached), 7 new;
//   bit 8 ("Modify") marks a new or changed record being edited: the key
//   fields are editable then, and leaving them looks nothing up.
// The status box (1481) on the bottom line says the mode in the words of
// message 0027, then the screen's STATMSG$ and the caller's text; the
// button beside it (3101) shows "[ n ]", the current index.
//
// After every handled action the mode hook turns the mode change into the
// next action: Shift+Tab in index search selects the next index (27),
// leaving the key fields looks the record up (41), reaching the end of the
// screen saves (42).
//
// What a user can count on:
//   - nothing typed is thrown away without message 0018: Esc and closing
//     the window ask first while the record differs from the one read;
//   - a key that is not found says "Key not Found" (message 0023), clears
//     the key fields and stays in index search;
//   - a new record whose key exists, or whose key is blank, is refused
//     with message 0023 item 5 and nothing is written; what was typed stays
//     on screen to be mended;
//   - the key of a record that was read cannot be changed (message 0024);
//   - a delete asks message 0025 first.
#pragma once

#include "core/slice.h"
#include "core/status.h"
#include "ui/window_layer.h"

namespace tessaly {

// Window flags (request item 7).
enum MaintenanceFlags : int {
  kMantNoControls = 1,     // the caller draws the fields itself
  kMantEnableByMode = 4,   // fields enabled by mode; titled "File Maintenance"
  kMantDeleteLayout = 8,   // the layout file is deleted once the window is open
  kMantOpenSet = 16,       // OPEN$ and the main file open with the window, close with it
  kMantStartEditing = 32,  // start in editing mode with every field computed
};
// The flags of a request that gives none.
inline constexpr int kMantDefaultFlags = kMantEnableByMode | kMantOpenSet;

// Modes (the screen instance's mode byte).
enum MaintenanceMode : int {
  kMantModeHeader = 0,
  kMantModeDocumentType = 1,
  kMantModeIndexSearch = 2,
  kMantModeEditing = 3,
  kMantModeLines = 4,
  kMantModeSummary = 5,
  kMantModeSaved = 6,
  kMantModeNew = 7,
  kMantModeModify = 8,     // a bit, combined with 0-7
  kMantModeComputed = 255, // a request: the mode the current field is in
};

// Control identifiers of the window.
inline constexpr int kMantIndexButton = 3101;
inline constexpr int kMantStatusBox = 1481;

// The parsed parameters of a maintenance request.
struct MaintenanceRequest {
  Slice file;         // screen file, without extension
  Slice name;         // screen name; empty: file and number
  int number = 0;
  int columns = 0;    // 0: the geometry's
  int rows = 0;
  int main_file = 0;
  int flags = 0;
  Slice extra;
  int max_rows = -1;  // `_WMAXROW`; -1 leaves it
};
// Splits the parameters; `default_flags` when item 7 is empty. Views into
// `parameters`.
MaintenanceRequest ParseMaintenanceRequest(Slice parameters, int default_flags);

// Opens the window of a request, runs it until it closes, and closes what
// it opened (the screen, the open set, the relational update definitions).
// 0 when it ran; a status of 128 and more when it could not open (a screen
// that cannot be compiled names its file and line).
Status RunMaintenanceWindow(Slice parameters, int default_flags = kMantDefaultFlags);

// The process handler of MantAux (4) and MantMain (5).
Status MaintenanceProcess(int process, Slice parameters);

// ---- What the document windows share -------------------------------------------------

// The action handler of a maintenance window (ScreenCallbacks::action;
// `context` is the window's own). See the header comment.
Status MantActionWin(void* context, int action);
// The mode hook (ScreenCallbacks::field_hook).
int MantModeHook(void* context, int mode_before, int mode_after, int action);

// Registers MantAux and MantMain.
void InstallMaintenanceWindows();

}  // namespace tessaly
