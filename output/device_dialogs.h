// What the output layer asks of the user: a device (the device selection),
// a printer's configuration, and the name of an output file.
//
// The window layer installs its dialogs (InstallDeviceDialogs). Until it
// does, and in batch runs, the headless ones answer from the batch INPUT
// file (data/io/choices.h, BatchAnswer): the device selection takes the next
// line as the specification, the file dialog the next line as the path; a
// printer's configuration needs the capture windows of the window layer.
//
// File dialog kinds: the filter is the kind's message formatted with the
// pattern "*.EXT" twice, then message 0060 "All Files (%s),%s" with "*.*":
//
//   kind  message                         extension  default name
//   1     0061 FileStruct Files           DAT        code + "DICC.DAT"
//   2     0062 Screen Files               PAN
//   3     0063 Print Document Files       PDC
//   4     0064 Script Files               PRX
//   5     0065 AppSelect Files            KVA
//   6     0066 Menu Files                 PPN        code + "MENU.PPN"
//   7     0067 PDF Files                  PDF
//   8     0068 Text Files                 TXT
//   10    0061 FileStruct Files           DAT
//
// The code is the application code ("??" when unknown). With flag 0x80 in
// the kind, the current folder is put back after the dialog.
#pragma once

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

class DeviceDialogs {
 public:
  virtual ~DeviceDialogs() = default;
  // A device specification chosen starting from `proposed`, on the string
  // area; empty when the user chose none.
  virtual Slice SelectDevice(Slice proposed) = 0;
  // The configuration of printer LPTn (1-6) in "RADEDA00.DAT": 0 (also when
  // the user cancels), 164 when the file is missing, 168 for a value beyond
  // its end.
  virtual Status ConfigurePrinter(int printer) = 0;
  // A file of `kind` (1-8, 10; see above), to save or to open, on the string
  // area; empty when none was chosen.
  virtual Slice ChooseOutputFile(int kind, bool save) = 0;
};

// The headless answers described above.
class HeadlessDeviceDialogs : public DeviceDialogs {
 public:
  Slice SelectDevice(Slice proposed) override;
  Status ConfigurePrinter(int printer) override;
  Slice ChooseOutputFile(int kind, bool save) override;
};

// Installs `dialogs` (not owned; null restores the headless ones); returns
// the previous ones.
DeviceDialogs* InstallDeviceDialogs(DeviceDialogs* dialogs);
DeviceDialogs& CurrentDeviceDialogs();

// The device selection: sets `_SYSCOMPAT` bit 0x80 (desktop printing
// enabled), asks the installed dialogs and keeps the answer in string table
// 9, item 5. The specification, or empty (nothing kept) when none was
// chosen.
Slice SelectDevice(Slice proposed);
// The last device chosen; empty before any.
Slice SelectedDevice();

// The file dialog of a kind, through the installed dialogs, putting the
// current folder back when the kind has flag 0x80.
Slice ChooseOutputFile(int kind, bool save);

// The parts of a file dialog kind (without flag 0x80); empty for a kind
// outside 1-8 and 10. On the string area.
Slice FileKindFilter(int kind);
Slice FileKindExtension(int kind);
Slice FileKindDefaultName(int kind);

// ---- The device selection's lists -------------------------------------------------------

inline constexpr char kSerialSpeeds[] = "9600,4800,2400,1200";
inline constexpr char kSerialLineFormats[] = "N,8,1;N,7,1;O,8,1;O,7,1;N,8,2;N,7,2;O,8,2;O,7,2";
inline constexpr int kSerialLineFormatCount = 8;
// The option marks the selection appends for Lines, Width, Step and View.
inline constexpr char kSelectionMarks[] = " /LP:, /WD:, /ST:, /VW:";

// Which controls a device enables, as bits in the order speed, line
// format, Lines, Width, Step, View (bit 0 the speed).
enum SelectionControl : int {
  kSelectSpeed = 1,
  kSelectLineFormat = 2,
  kSelectLines = 4,
  kSelectWidth = 8,
  kSelectStep = 16,
  kSelectView = 32,
};
int SelectionControls(Slice device_name);
// Whether "Lpt Config" applies: the printer number 1-6, else 0.
int SelectionPrinter(Slice device_name);

// What the selection builds from its parts: the name; for a serial port
// the speed, ',' and the line format; then each non-empty field with its
// mark. `target` replaces the name (the file chosen for PDF and TXT).
struct SelectionParts {
  Slice name;
  Slice target;
  Slice speed;
  Slice line_format;
  Slice lines;
  Slice width;
  Slice step;
  Slice view;
};
Slice BuildSelection(const SelectionParts& parts);

}  // namespace tessaly
