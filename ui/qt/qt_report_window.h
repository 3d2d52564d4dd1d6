// The report window: what a report printed to the screen shows.
//
// A modal dialog titled "ReportWin" (the window below is disabled while it
// is open) with a row of buttons above a read-only text in the window font,
// without wrapping, so that the columns of the report stay aligned. The
// buttons are the comma items of environment slot 9 when it is set (the
// invoicing batch asks "Cancel,Skip,Confirm"), else one button labelled by
// message 0020 "Cancel". Pressing button i (from 0) stores i in `_CUREDFLD`
// and closes the window; Esc closes it and leaves `_CUREDFLD` as it was.
// The text takes the keys: arrows, PgUp and PgDn scroll; Tab reaches the
// buttons, where Enter or Space presses the one that has the focus.
//
// The window is at least as wide as the device's width plus 5 columns and
// as high as the report, within the desktop's work area. An output longer
// than 0x3FFFFFF bytes is 146. While the batch INPUT file runs, the output
// goes where a batch run sends it (standard output), so that nothing waits
// for a person.
#pragma once

class QDialog;

namespace tessaly {

// Installs the window as the screen output of the devices; Remove puts back
// what was there before.
void InstallQtReportWindow();
void RemoveQtReportWindow();

// ---- For tests ----------------------------------------------------------------------------

// The report window open now; null when none is.
QDialog* ReportWindowDialog();

}  // namespace tessaly
