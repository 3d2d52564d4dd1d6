// Output devices: every printed or exported text of the runtime goes to a
// device, one open output channel made from a device specification.
//
// Device specification: a device name followed by options, for example
// "LPT1 /LP:66 /WD:132 /ST:1" or "COM1:9600,N,8,1". The name is the text
// before the earliest of "/LP", "/WD", "/ST", "/VW" (and of our own
// "/LANDSCAPE" and "/QUEUE"), trimmed of blanks and tabs; an empty name is
// "CON". Options (key and value as "/LP:66" or
// "/LP=66"):
//   LP  lines per page, 0 no paging  (default: the printer record's byte 88)
//   WD  width in columns, 0 no wrap  (default: the printer record's byte 80)
//   ST  line step                    (default 1)
//   VW  view the output when finished: yes when its first non-blank
//       character is in the first item of message 0011 ("Yy")
//   LANDSCAPE  desktop printing across the page (output/qt/qt_printing.h)
//   QUEUE      a PDF's print queue (output/pdf_document.h)
//
// Kinds (flags):
//   0x01 file through the stream layer     0x10 print queue, raw job
//   0x02 screen (a temporary file shown)   0x20 PDF file
//   0x04 printer port                      0x40 control codes and code page 850
//   0x08 serial port                       0x80 set on every open device;
//                                               alone: desktop printing
//
// Classifying a name:
//   1. empty, or first blank-separated word "CON": screen (0x02);
//   2. the name without its trailing characters below '9'+1 (digits and
//      punctuation) is "LPT", "lp" or "usb": port, 0x45;
//   3. "COM", one character, ":": serial 0x48, or 0x41 (a file with control
//      codes) when the MODE option is "PRNTOFILE";
//   4. else a file: 0x20 when its extension is "PDF" in any case, else 0x01;
//   5. a file (not serial) whose target is a print queue of the system's
//      print service becomes a queue device (0x10 instead of 0x01); with
//      `_SYSCOMPAT` bit 0x80 (set by the device selection dialog) the name
//      "WINPRN" is desktop printing (0x80 exactly);
//   6. 0x80 is added.
//
// Targets. A port or a serial port is resolved through the text variable
// named after it with "$" (LPT1$, COM1$), else the environment variable
// TESSALY_<name> (TESSALY_LPT1, TESSALY_COM1), both optional:
//   - LPTn (and lpn, usbn): a target naming a print queue goes to that
//     queue; any other target is a file or device path (/dev/usb/lp0). With
//     no target, a queue named as the port ("LPT1") when one exists, else
//     the default queue (141 when there is none).
//   - "lp0,lp1,lp2,usb0,usb1,usb2,usb3,usb4", and every name with control
//     codes while MODE is "PRNTOFILE", write the file "unixprn.txt".
//   - COMn: the target is the terminal device, by default /dev/ttyS<n-1>.
//
// Writing a text (DeviceWrite):
//   1. hard wrapping: with a width, a column before it and the text up to
//      its first line break passing it, the text is split at width - column
//      + 1 characters and the pieces written in turn;
//   2. except for PDF and desktop printing (which read the control
//      characters themselves), code page 850 letters (with 0x40) or blanks for
//      0x0E, 0x0F, 0x12 (without), then each of the ten control characters
//      0x0F 0x12 0x0E 0x14 0x10 0x11 0x1C 0x1D 0x1E 0x1F becomes field 0-9
//      of the printer's record (with 0x40) or is removed (without);
//   3. the bytes are delivered; a delivery that fails is the device's
//      status and nothing of it is counted as printed;
//   4. counting follows the text as given: "\r\n" starts a line, a
//      character that would pass the width first wraps to a new line, any
//      other character advances the column; a line past the lines per page
//      starts a new page at line 1;
//   5. `_DEVHIG`, `_DEVWID`, `_DEVLIN`, `_DEVPOS`, `_DEVPAG` are published;
//   6. a serial write that took more than 1000 ms is 171 naming the device.
//
// Failures are statuses with the device named in the error detail, recorded
// in error area 21 (Devices): 130 a screen file that cannot be made, 141 no
// default print queue, 163 a print queue that does not exist, 164 / 131 a
// file that cannot be created or written, 171 a port that cannot be opened
// or a slow serial write, 172 a write the printer or the port refused,
// 148 desktop printing while its writer is not installed (output/qt/), 163
// an output file (a plain file, a PDF, a port's capture file) named as one
// of a data file's own files, naming both (data/records/datafile_structures.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

enum DeviceKind : uint8_t {
  kDevFile = 0x01,
  kDevScreen = 0x02,
  kDevPort = 0x04,
  kDevSerial = 0x08,
  kDevQueue = 0x10,
  kDevPdf = 0x20,
  kDevControlCodes = 0x40,
  kDevOpen = 0x80,
  kDevDesktopPrint = 0x80,  // exactly 0x80
};

// The names the device selection offers.
inline constexpr char kDeviceNames[] = "CON,LPT1,LPT2,LPT3,LPT4,LPT5,LPT6,PDF,TXT,COM1:,COM2:,DEV,WINPRN";
inline constexpr int kDeviceNameCount = 13;
inline constexpr char kPrinterPorts[] = "LPT1,LPT2,LPT3,LPT4,LPT5,LPT6";
inline constexpr char kUnixPrinterFile[] = "unixprn.txt";
// The ten printer control characters, in the order of the record's fields.
inline constexpr char kControlCharacters[] = "\x0F\x12\x0E\x14\x10\x11\x1C\x1D\x1E\x1F";
inline constexpr int kSerialWriteLimitMs = 1000;

struct DeviceOptions {
  std::string name;     // trimmed; "CON" for an empty name
  int lines = -1;       // LP; -1 when not given
  int width = -1;       // WD; -1 when not given
  int step = -1;        // ST; -1 when not given
  bool view = false;    // VW
  std::string options;  // the text from the first option mark on
};

// Reads a specification.
DeviceOptions ParseDeviceSpec(Slice spec);
// The kind of a device name by rules 1-4 and 6 above, without asking the
// print service (rule 5).
uint8_t ClassifyDeviceName(Slice name);

class DeviceChannel;

// One open output channel.
struct Device {
  uint8_t kind = 0;
  int handle = -1;        // stream slot, serial port slot or the writer's own
  uint16_t printer = 0;   // 1-6 for LPT1-LPT6
  Status status;
  uint16_t lines_per_page = 0;
  uint16_t width = 0;
  uint16_t step = 1;
  bool view = false;
  uint16_t page = 1;      // of the document being printed: each starts at 1
  uint32_t sheets = 0;    // pages begun since the open, across documents
  uint16_t line = 1;
  uint16_t column = 1;
  std::string name;       // the target: a file path, a queue, a port
  std::string spec;       // the specification it was opened with
  std::unique_ptr<DeviceChannel> channel;

  Device();
  ~Device();
  Device(Device&&) noexcept;
  Device& operator=(Device&&) noexcept;
};

// A picture placed on the page (the QR code of an invoice) by the devices
// that draw: PDF and desktop printing. Its top left corner is at the top
// of the device's current line, at `column`; it is `size_mm` wide and as
// high as its proportions make it, with `legend` (Windows-1252) in small
// letters centred under it. The device's line and column do not move: the
// print document leaves the room.
struct DeviceImage {
  std::string png;      // the PNG file's bytes
  int size_mm = 30;
  int column = 1;
  std::string legend;
};

// Where a kind's bytes go. The device layer has the file, screen, serial,
// print queue and PDF channels; desktop printing installs its own.
class DeviceChannel {
 public:
  virtual ~DeviceChannel() = default;
  // Delivers bytes (for PDF the text untranslated): 0 or a failure.
  virtual Status Write(Device& device, Slice bytes) = 0;
  // Whether DrawImage puts pictures on the page; devices of text do not.
  virtual bool DrawsImages() const { return false; }
  // Draws a picture (see DeviceImage): 0 or a failure.
  virtual Status DrawImage(Device& device, const DeviceImage& image) {
    (void)device;
    (void)image;
    return Status::kBadInputData;
  }
  // The end-of-output actions of the kind (show, view).
  virtual Status Finish(Device& device) {
    (void)device;
    return Status::kOk;
  }
  // Ends the output; the bytes are complete.
  virtual Status Close(Device& device) = 0;
};

// Opens the channel of a device whose kind, name and counters are set.
using ChannelOpener = Status (*)(Device& device, std::unique_ptr<DeviceChannel>* channel);
// Installs the opener of kDevPdf or kDevDesktopPrint (null removes it);
// returns the previous one.
ChannelOpener SetChannelOpener(uint8_t kind, ChannelOpener opener);

// Shows a finished screen output (the report window). The headless one
// copies the text to standard output.
using ScreenShower = Status (*)(Device& device, Slice path);
ScreenShower SetScreenShower(ScreenShower shower);

// ---- Operations ------------------------------------------------------------------------

// Opens a device: parses, classifies, resolves the target, opens it, sends
// the reset codes and publishes the counters. On failure the device is
// left closed with its status.
Status DeviceOpen(Slice spec, Device* device);
// Writes a text (see above).
Status DeviceWrite(Device* device, Slice text);
// Moves to line `line` and column `column` of the current page by writing
// line breaks and blanks; column 0 moves nowhere.
Status DevicePosition(Device* device, int line, int column);
// The end-of-output actions: field 1 for printers, the screen shown, a
// plain file with the view option opened with viewer 1.
Status DeviceFinish(Device* device);
// Sends the reset codes again and closes the channel; the device is closed
// whatever fails, and the first failure is answered.
Status DeviceClose(Device* device);
bool DeviceIsOpen(const Device& device);
// Whether an open device draws pictures (PDF, desktop printing).
bool DeviceDrawsImages(const Device& device);
// Draws a picture on the device's current page; 163 naming the device when
// it draws none (a text device prints text instead).
Status DeviceDrawImage(Device* device, const DeviceImage& image);
// Closes a device whose output failed halfway: nothing more is sent (no
// reset codes), a print job is cancelled rather than printed, a screen
// output is not shown.
void DeviceAbandon(Device* device);

// Publishes the counters of a device into the system variables.
void PublishDevice(const Device& device);

// The bytes a text becomes on a device of `kind` for `printer` (steps 2).
Slice TranslateForDevice(Slice text, uint8_t kind, int printer);

// ---- Targets ------------------------------------------------------------------------------

// The target a port or serial name resolves to through NAME$ and
// TESSALY_NAME (the name without a trailing ':'); empty when neither is
// set. On the string area.
Slice DeviceVariableTarget(Slice name);
// The terminal device of "COMn:": the resolved target, else /dev/ttyS<n-1>.
// On the string area.
Slice SerialDevicePath(Slice port);

}  // namespace tessaly
