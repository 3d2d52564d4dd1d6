// The procedure commands of windows: WINOPEN, WINCLOSE, WINSELECT and
// COLOR, and the windows a procedure opened.
//
// A procedure's windows are numbered from 1 in the order they were opened;
// the current one (the last opened or selected) is the owner of the windows
// the procedure opens next and the one its text goes to. A run from the
// start closes the windows it opened when it ends, newest first.
//
//   WINOPEN title[,lines,columns]  a window of lines by columns cells (the
//                                  screen's size by default); `_STAT` its
//                                  number. Without a display `_STAT` is 0
//                                  and no window opens.
//   WINCLOSE [window]              closes it (default: the current one)
//   WINSELECT window               makes it the current one, on top
//   COLOR text,background          the colours of the current window and of
//                                  those opened after: a number 0-15 (the
//                                  sixteen colours of a text screen) or
//                                  "#RRGGBB"; an empty argument keeps it
//
// A window number that the procedure did not open is 163 naming it.
#pragma once

#include "core/slice.h"
#include "core/status.h"
#include "ui/window_layer.h"

namespace tessaly {

// Registers the commands and the run resources of procedure windows.
void InstallWindowCommands();

// The current procedure window; kNoWindow when none is open.
WindowId CurrentProcedureWindow();
// Appends a line of text to the current procedure window; 143 when none is
// open.
Status ProcedureWindowLine(Slice line);

// Forgets every procedure window, closing those still open (tests).
void ResetProcedureWindows();

}  // namespace tessaly
