// The devices of procedures: DEVICE, DPRINT, PRINT, ENDDEVICE and
// FILESELECT, and the closing of the devices a run opened.
//
//   DEVICE [device[,parameters]]   opens a device (the parameters are
//                                  options appended to it); without a
//                                  device the user chooses one, starting
//                                  from the last one chosen; a choice
//                                  cancelled ends the run with 122
//   DPRINT text[,line[,column]]    writes at a position of the page (no
//                                  position: where the device is; a line
//                                  without a column: column 1)
//   PRINT text,...                 writes the texts as one line
//   ENDDEVICE                      finishes and closes the last device
//   FILESELECT pattern,variable[,title]
//                                  an existing file chosen by the user into
//                                  the variable; the pattern is a name
//                                  pattern ("*.TXT", with a folder or not)
//                                  or a file dialog kind (1-8, 10); `_STAT`
//                                  1 when a file was chosen, 0 when none
//
// Devices opened by DEVICE stack: DPRINT, PRINT and ENDDEVICE act on the
// newest. A PRINT or DPRINT without a device is 169 naming the command. At
// the end of a run from the start, the devices it opened and left open are
// closed, newest first.
#pragma once

#include "output/device.h"

namespace tessaly {

// The newest device opened by DEVICE; null when none is open.
Device* ProcedureDevice();
// How many devices DEVICE has open.
int ProcedureDeviceCount();
// Closes every device DEVICE opened (end of program, tests).
void CloseProcedureDevices();

// Registers the commands and the run cleanup of devices.
void InstallOutput();

}  // namespace tessaly
