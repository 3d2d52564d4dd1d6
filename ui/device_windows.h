// The output layer's questions asked through windows: the printer
// configuration as two capture windows, the free device text of "DEV", and
// the closing of the windows a procedure run leaves open.
//
// Printer configuration of LPTn ("RADEDA00.DAT" in the default folder):
//   1. a capture titled "   Lpt<n> Config" with the width and the lines per
//      page (labels 11 and 12 of the file's header, first bytes of fields 10
//      and 11), each "'label:':'N3'::'value'";
//   2. a capture of the same title with the ten control code fields as a
//      grid of ten rows of eight 'N3' bytes, "'label':'N3'::'value'/ROW=r;
//      /COL=c": the first byte of row r carries label r, the column is the
//      longest label's length plus six times the byte number.
// Each value is stored as one byte (modulo 256) at its place; a place
// beyond the end of the file is 168. The file is written back only after
// both captures were confirmed; cancelling either writes nothing and is
// not an error. A missing file is 164.
//
// Batch runs answer both captures from the INPUT file, as every capture.
#pragma once

#include "core/slice.h"
#include "core/status.h"
#include "output/device_dialogs.h"

namespace tessaly {

// The configuration dialog of printer LPTn described above.
Status ConfigurePrinterWithCaptures(int printer);

// Asks for a free device text ("DEV") in a capture titled by message 0082
// with one field "'':'A50'", until one is given; empty when cancelled. On
// the string area.
Slice AskFreeDevice();

// The device questions over windows: the selection and the file name from
// the batch INPUT file, the printer configuration by captures. The Qt layer
// derives its dialogs from it.
class WindowDeviceDialogs : public HeadlessDeviceDialogs {
 public:
  Slice SelectDevice(Slice proposed) override;
  Status ConfigurePrinter(int printer) override { return ConfigurePrinterWithCaptures(printer); }
};

// Installs the window device dialogs and the closing of the windows a run
// opened.
void InstallDeviceWindows();

}  // namespace tessaly
