// The output layer's questions on the desktop: the device selection dialog,
// the file dialog kinds, the printer configuration (the capture windows of
// ui/device_windows.h), and the serial ports' arrival checks on the
// toolkit's timers.
//
// Device selection (title: message 0082): the thirteen device names, a
// speed ("9600,4800,2400,1200") and a line format (parity, data bits, stop
// bits: "N,8,1" ... "O,7,2"), and the fields Lines, Width, Step and View
// (labels: items 3-6 of message 0083), filled from the proposed
// specification, View with the first letter of message 0011. Choosing a
// device enables what applies to it (ui: output/device_dialogs.h,
// SelectionControls); "Lpt Config" opens the configuration of LPT1-LPT6.
// Confirming with no device shows message 0084 and stays; PDF and TXT ask
// for the file to write (kinds 7 and 8) unless View is yes, when a new file
// in the temporary folder takes the output; "DEV" asks for a free device
// text. While the batch INPUT file runs, every question is answered from
// it as in a batch run.
//
// The file dialogs are the toolkit's own, in the runtime's language (the
// toolkit's translation of its dialogs is loaded for it).
#pragma once

#include <QtCore/QString>

namespace tessaly {

void InstallQtDeviceDialogs();
void RemoveQtDeviceDialogs();

// ---- For tests ----------------------------------------------------------------------------

// The device selection dialog itself (no batch answers), for a proposed
// specification: the chosen specification, empty when cancelled.
QString RunDeviceSelectionDialog(const QString& proposed);

}  // namespace tessaly
