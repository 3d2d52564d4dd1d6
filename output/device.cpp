// Devices: specifications, classification, targets, writing, counting,
// positioning, finishing and closing.

#include "output/device.h"

#include <chrono>
#include <string>

#include "core/command_line.h"
#include "core/flags.h"
#include "core/messages.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/records/datafile_structures.h"
#include "data/io/streams.h"
#include "data/io/viewer.h"
#include "expr/variables.h"
#include "output/device_channels.h"
#include "output/printer_config.h"
#include "platform/env.h"

namespace tessaly {

// These are defaulted here rather than inside the struct because DeviceChannel is not yet defined
// there, and the unique_ptr member can only be destroyed once the type is complete.
Device::Device() = default;
Device::~Device() = default;
Device::Device(Device&&) noexcept = default;
Device& Device::operator=(Device&&) noexcept = default;

namespace {

// The option marks, searched in this order; the earliest position wins.
// "/LANDSCAPE" (desktop printing) and "/QUEUE" (a PDF's print queue) end
// the name too.
constexpr const char* kOptionMarks[] = {"/LP", "/WD", "/ST", "/VW", "/LANDSCAPE", "/QUEUE"};
// Port names that always write to kUnixPrinterFile instead of resolving a target (see DeviceOpen).
constexpr char kUnixPrinterNames[] = "lp0,lp1,lp2,usb0,usb1,usb2,usb3,usb4";
// Compared with a name whose trailing digits have been cut, so "LPT1" and "usb3" match through
// "LPT" and "usb".
constexpr char kPortBases[] = "LPT,lp,usb";
// kModePrintToFile is the position of PRNTOFILE in this list, which is what OptionInList is
// compared with.
constexpr char kModes[] = "ADMIN,PRNTOFILE";
constexpr int kModePrintToFile = 2;

// Code page 850 for the Spanish letters a printer is sent.
struct LetterMap {
  unsigned char from;
  unsigned char to;
};
constexpr LetterMap kCodePage850[] = {
    {0xBA, 0xA7},  // º
    {0xD1, 0xA5},  // Ñ
    {0xF1, 0xA4},  // ñ
    {0xE1, 0xA0},  // á
    {0xE9, 0x82},  // é
    {0xED, 0xA1},  // í
    {0xF3, 0xA2},  // ó
    {0xFA, 0xA3},  // ú
};
static_assert(sizeof(kCodePage850) / sizeof(kCodePage850[0]) == 8);

// Returns -1 when the key has no value, so "not given" stays distinct from 0, which means no
// paging or no wrap.
int OptionNumber(Slice options, const char* key) {
  AreaMark mark;
  Slice v = ValueOf(options, key, kValueUnquote);
  return v.empty() ? -1 : Integer(v);
}

bool PrintToFileMode() { return OptionInList(kOptMode, kModes) == kModePrintToFile; }

// The position 0-9 found here is also the printer record field that replaces the character. The
// bound of 10 skips the string's terminating NUL, so a zero byte never matches.
int ControlIndex(unsigned char c) {
  for (int i = 0; i < 10; ++i) {
    if (static_cast<unsigned char>(kControlCharacters[i]) == c) return i;
  }
  return -1;
}

// Records the failure in the Devices error area and keeps the recorded status as the device's
// status.
Status DeviceFailure(Device* d, Status code) {
  d->status = RecordError(1, ErrorArea::kDevices, code);
  return d->status;
}

// Sends bytes as they are (control sequences): nothing is counted.
Status SendRaw(Device* d, Slice bytes) {
  // The line and column counters are left untouched, and an empty text or a missing channel does
  // nothing.
  if (bytes.empty() || !d->channel) return Status::kOk;
  Status s = d->channel->Write(*d, bytes);
  if (!s.ok()) d->status = s;
  return s;
}

// Fields 1, 3, 5, 7 and 9: the printer's reset sequence.
Status SendReset(Device* d) {
  // Only devices with control codes get reset fields, sent in order; the first failed send stops
  // the rest.
  if (!(d->kind & kDevControlCodes)) return Status::kOk;
  for (int field : {1, 3, 5, 7, 9}) {
    AreaMark mark;
    Status s = SendRaw(d, PrinterField(d->printer, field));
    if (!s.ok()) return s;
  }
  return Status::kOk;
}

void NewLine(Device* d) {
  d->column = 1;
  d->line = static_cast<uint16_t>(d->line + 1);
  if (d->lines_per_page != 0 && d->line > d->lines_per_page) {
    d->page = static_cast<uint16_t>(d->page + 1);
    ++d->sheets;
    d->line = 1;
  }
}

// Counts a delivered text as given: "\r\n" starts a line, a character
// that would pass the width first wraps.
void Account(Device* d, Slice text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      NewLine(d);
      ++i;
      continue;
    }
    // The column is the next position to fill. With width 80, after 80 characters the column is
    // 81, so the 81st character first starts a new line.
    if (d->width != 0 && d->column > d->width) NewLine(d);
    d->column = static_cast<uint16_t>(d->column + 1);
  }
}

Status WriteOne(Device* d, Slice text) {
  // For example, width 80, column 71 and 25 characters with no break give 80 < 25 + 70, so 10
  // characters fill columns 71-80. The remaining 15 are written from column 81, where no split
  // happens and counting wraps them.
  if (d->width != 0 && d->column < d->width) {
    uint16_t brk = FindText(text, "\r\n", true);
    size_t to_break = brk == kNotFound ? text.size() : brk;
    if (static_cast<size_t>(d->width) < to_break + d->column - 1) {
      uint16_t head = static_cast<uint16_t>(d->width - d->column + 1);
      Status s = WriteOne(d, Slice(text.data(), head));
      if (!s.ok()) return s;
      return WriteOne(d, Slice(text.data() + head, static_cast<uint16_t>(text.size() - head)));
    }
  }
  AreaMark mark;
  // PDF and desktop printing read the control characters themselves.
  const bool untranslated = d->kind == (kDevPdf | kDevOpen) || d->kind == kDevDesktopPrint;
  // Translation may expand a control character into a printer field of several bytes.
  Slice bytes = untranslated ? text : TranslateForDevice(text, d->kind, d->printer);
  if (!bytes.ok()) return DeviceFailure(d, bytes.status());
  // Only serial devices use the timing, which covers the delivery alone.
  auto start = std::chrono::steady_clock::now();
  Status s = d->channel->Write(*d, bytes);
  // A failed delivery publishes the counters unchanged, since nothing of it is counted.
  if (!s.ok()) {
    d->status = s;
    PublishDevice(*d);
    return s;
  }
  // Counting follows the untranslated text, so expanded control sequences do not move the column.
  Account(d, text);
  PublishDevice(*d);
  if (d->kind & kDevSerial) {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start)
                    .count();
    // The bytes were already delivered and counted; the slow write still becomes the device's
    // failure.
    if (took > kSerialWriteLimitMs) {
      (void)SetDetail(Status::kDeviceTimeout, Slice::Of(d->name));
      return DeviceFailure(d, Status::kDeviceTimeout);
    }
  }
  return Status::kOk;
}

// Whether a target names a file or device path rather than a print queue.
bool IsPathTarget(Slice target) {
  // A slash or backslash, or a colon as second character as in "C:out.txt", marks a path; "COM1:"
  // has its colon elsewhere.
  return FindFirstOf(target, "/\\", true) != kNotFound ||
         (target.size() >= 2 && target[1] == ':');
}

}  // namespace

// ---- Specifications and names ----------------------------------------------------------

DeviceOptions ParseDeviceSpec(Slice spec) {
  DeviceOptions o;
  // An error slice is read as empty, which gives the name "CON".
  if (!spec.ok()) spec = Slice();
  size_t cut = spec.size();
  // The search is case-sensitive. For "LPT1 /WD:132 /LP:66", "/WD" at 5 comes before "/LP" at 13,
  // so the name is "LPT1".
  for (const char* m : kOptionMarks) {
    size_t at = spec.view().find(m);
    if (at != std::string_view::npos && at < cut) cut = at;
  }
  AreaMark mark;
  Slice name = Trim(Slice(spec.data(), static_cast<uint16_t>(cut)));
  o.name = name.empty() ? std::string("CON") : name.str();
  Slice options(spec.data() + cut, static_cast<uint16_t>(spec.size() - cut));
  o.options = options.str();
  o.lines = OptionNumber(options, "LP");
  o.width = OptionNumber(options, "WD");
  o.step = OptionNumber(options, "ST");
  Slice view = Trim(ValueOf(options, "VW", kValueUnquote));
  if (!view.empty()) {
    // The view option is on when the value's first character appears in the first comma item of
    // message 11.
    Slice yes = Item(Message(11), ',', 1);
    o.view = FindChar(yes, static_cast<char>(view[0]), true) != kNotFound;
  }
  return o;
}

uint8_t ClassifyDeviceName(Slice name) {
  AreaMark mark;
  name = Trim(name);
  // The first blank-separated word is compared, so "CON" followed by more words is still the
  // screen.
  if (name.empty() || Item(name, ' ', 1) == Slice("CON")) return kDevScreen | kDevOpen;
  // Characters below 58 are digits and punctuation before ':'; a trailing ':' itself is kept.
  uint16_t base = name.size();
  while (base > 0 && name[base - 1] < 58) --base;
  if (ItemPosition(kPortBases, Slice(name.data(), base), ',') > 0) {
    return kDevFile | kDevPort | kDevControlCodes | kDevOpen;
  }
  // Exactly one character may stand between "COM" and the colon, so "COM10:" falls through to the
  // file rules.
  if (name.size() >= 5 && name.view().substr(0, 3) == "COM" && name[4] == ':') {
    return PrintToFileMode() ? kDevFile | kDevControlCodes | kDevOpen
                             : kDevSerial | kDevControlCodes | kDevOpen;
  }
  uint16_t dot = FindLast(name, ".", FindKind::kChar);
  uint16_t sep = FindLast(name, "\\/", FindKind::kAnyOf);
  // A dot counts only after the last separator, so "out.d/report" has no extension; "PDF" is
  // matched in any case.
  bool ext = dot != kNotFound && (sep == kNotFound || dot > sep);
  if (ext && Upper(Substring(name, dot + 1)) == Slice("PDF")) return kDevPdf | kDevOpen;
  return kDevFile | kDevOpen;
}

Slice DeviceVariableTarget(Slice name) {
  AreaMark mark;
  Slice bare = Trim(name);
  // "COM1:" is looked up as COM1$, then as TESSALY_COM1; an empty or blank value counts as unset.
  if (!bare.empty() && bare[bare.size() - 1] == ':') bare = Substring(bare, 0, bare.size() - 1);
  Slice variable = Concat(bare, "$");
  Status kind = ReadVariable(variable);
  // A text variable's value is read from the top of the string area. Only the kept result survives
  // the mark.
  if (kind.code() == kTextValue) {
    Slice value = Trim(Area().Top());
    if (!value.empty()) return mark.Keep(value);
  }
  std::optional<std::string> env =
      platform::CurrentEnv().GetVariable("TESSALY_" + Upper(bare).str());
  if (env && !env->empty()) return mark.Keep(Slice::Of(*env));
  return mark.Keep(Slice());
}

Slice SerialDevicePath(Slice port) {
  AreaMark mark;
  Slice bare = Trim(port);
  uint16_t colon = FindChar(bare, ':', true);
  // The port is cut after its first colon, so "COM2:9600,N,8,1" becomes "COM2:".
  if (colon != kNotFound) bare = Substring(bare, 0, colon + 1);
  Slice target = DeviceVariableTarget(bare);
  if (!target.empty()) return mark.Keep(target);
  // The fourth character gives n: "COM2:" gives /dev/ttyS1. A name of three characters or fewer,
  // or one whose digit falls below 1, uses /dev/ttyS0.
  int n = bare.size() > 3 ? bare[3] - '0' : 1;
  if (n < 1) n = 1;
  return mark.Keep(Slice::Of("/dev/ttyS" + std::to_string(n - 1)));
}

Slice TranslateForDevice(Slice text, uint8_t kind, int printer) {
  if (!text.ok()) return text;
  bool codes = (kind & kDevControlCodes) != 0;
  // Most texts have nothing to translate: plain letters and line breaks.
  bool plain = true;
  for (unsigned char c : text.view()) {
    if ((c < 0x20 && c != '\r' && c != '\n') || (codes && c >= 0x80)) {
      plain = false;
      break;
    }
  }
  if (plain) return text;
  AreaMark mark;
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text.view()) {
    // With codes, the eight mapped letters are replaced first, control characters become their
    // printer field, and other bytes pass unchanged.
    if (codes) {
      bool mapped = false;
      for (const LetterMap& m : kCodePage850) {
        if (m.from == c) {
          out.push_back(static_cast<char>(m.to));
          mapped = true;
          break;
        }
      }
      if (mapped) continue;
      int k = ControlIndex(c);
      if (k >= 0) {
        out.append(PrinterField(printer, k).view());
        continue;
      }
    } else {
      // Without codes, shift characters become blanks and the remaining listed control characters
      // are dropped. Other low bytes, such as a tab, are kept.
      if (c == 0x0E || c == 0x0F || c == 0x12) {
        out.push_back(' ');
        continue;
      }
      if (ControlIndex(c) >= 0) continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return mark.Keep(Slice::Of(out));
}

void PublishDevice(const Device& d) {
  SetWord(kDevHig, d.lines_per_page);
  SetWord(kDevWid, d.width);
  SetWord(kDevLin, d.line);
  SetWord(kDevPos, d.column);
  SetWord(kDevPag, d.page);
}

bool DeviceIsOpen(const Device& device) { return device.channel != nullptr; }

// The channels cancel what was not finished when they are destroyed.
void DeviceAbandon(Device* device) { device->channel.reset(); }

bool DeviceDrawsImages(const Device& device) {
  return device.channel != nullptr && device.channel->DrawsImages();
}

// A closed device answers not-initialised, and a device that draws nothing answers bad input, both
// naming the device.
Status DeviceDrawImage(Device* d, const DeviceImage& image) {
  if (!DeviceIsOpen(*d)) return SetDetail(Status::kFileNotInit, Slice::Of(d->name));
  if (!d->channel->DrawsImages()) return SetDetail(Status::kBadInputData, Slice::Of(d->name));
  Status s = d->channel->DrawImage(*d, image);
  if (!s.ok()) d->status = s;
  return s;
}

// ---- Opening -------------------------------------------------------------------------------


Status DeviceOpen(Slice spec, Device* d) {
  // An open device is closed first, which sends its reset codes, and then every field returns to
  // its default, so no counters carry over.
  if (DeviceIsOpen(*d)) (void)DeviceClose(d);
  *d = Device();
  AreaMark mark;
  DeviceOptions o = ParseDeviceSpec(spec);
  Slice name = Slice::Of(o.name);
  d->spec = spec.ok() ? spec.str() : std::string();
  d->kind = ClassifyDeviceName(name);
  // Only LPT1-LPT6 get a printer position; that position chooses the record behind the default
  // page size and the control fields.
  d->printer = static_cast<uint16_t>(ItemPosition(kPrinterPorts, name, ','));
  // -1 means the option was absent, so the printer record's length and width apply.
  d->lines_per_page = static_cast<uint16_t>(o.lines >= 0 ? o.lines : PrinterLines(d->printer));
  d->width = static_cast<uint16_t>(o.width >= 0 ? o.width : PrinterWidth(d->printer));
  d->step = static_cast<uint16_t>(o.step >= 0 ? o.step : 1);
  d->view = o.view;
  d->name = o.name;

  Status s;
  if (d->kind & kDevSerial) {
    d->name = SerialDevicePath(name).str();
    // The channel receives the original port name, while the device name becomes the terminal
    // path.
    s = OpenSerialChannel(*d, name, &d->channel);
  } else if (d->kind == (kDevScreen | kDevOpen)) {
    s = OpenScreenChannel(*d, &d->channel);
  } else if (d->kind == (kDevPdf | kDevOpen)) {
    s = RefuseDataFilePart(d->name);
    if (s.ok()) s = OpenInstalledChannel(*d, kDevPdf, &d->channel);
  } else if (d->kind & kDevPort) {
    bool to_file = ItemPosition(kUnixPrinterNames, name, ',') > 0 || PrintToFileMode();
    Slice target = to_file ? Slice(kUnixPrinterFile) : DeviceVariableTarget(name);
    // A target that looks like a path is written as a file; otherwise the port prints to a queue,
    // named by the target or the port itself.
    if (to_file || (!target.empty() && IsPathTarget(target))) {
      d->name = target.str();
      s = RefuseDataFilePart(d->name);
      if (s.ok()) s = OpenFileChannel(*d, false, &d->channel);
    } else {
      // Queue devices swap the file flag for the queue flag; the last argument tells the channel
      // that no target was set.
      d->kind = static_cast<uint8_t>((d->kind & ~kDevFile) | kDevQueue);
      s = OpenQueueChannel(*d, target.empty() ? name : target, target.empty(), &d->channel);
    }
  } else if (d->kind & kDevControlCodes) {  // COMn: while printing to a file
    d->name = kUnixPrinterFile;
    s = OpenFileChannel(*d, false, &d->channel);
  } else if (name == Slice("WINPRN") && TestBits(kSysCompat, 0x80)) {
    d->kind = kDevDesktopPrint;
    s = OpenInstalledChannel(*d, kDevDesktopPrint, &d->channel);
  } else if (!IsPathTarget(name) && IsPrintQueue(name)) {
    d->kind = static_cast<uint8_t>((d->kind & ~kDevFile) | kDevQueue);
    s = OpenQueueChannel(*d, name, false, &d->channel);
  } else {
    s = RefuseDataFilePart(d->name);
    if (s.ok()) s = OpenFileChannel(*d, true, &d->channel);
  }
  // On a failed open the device is left closed with the failure as its status.
  if (!s.ok()) {
    d->channel.reset();
    d->status = s;
    return mark.Release(s);
  }
  s = SendReset(d);
  PublishDevice(*d);
  // A failed reset closes the device, and the status stays the reset failure.
  if (!s.ok()) {
    (void)DeviceClose(d);
    d->status = s;
  }
  return mark.Release(s);
}

// ---- Writing, positioning, finishing, closing ------------------------------------------------

Status DeviceWrite(Device* d, Slice text) {
  if (!DeviceIsOpen(*d)) return SetDetail(Status::kFileNotInit, Slice::Of(d->name));
  if (!text.ok()) return text.status();
  if (text.empty()) return Status::kOk;
  // The status is cleared before each write, so it reflects only this write.
  d->status = Status::kOk;
  return WriteOne(d, text);
}

Status DevicePosition(Device* d, int line, int column) {
  if (!DeviceIsOpen(*d)) return SetDetail(Status::kFileNotInit, Slice::Of(d->name));
  // A line beyond the page is on a following page; a column beyond the
  // width on a following line. (The column asked for is kept.)
  while (d->lines_per_page != 0 && line > d->lines_per_page) line -= d->lines_per_page;
  if (d->width != 0 && column > d->width) {
    line = d->line + 1 + (column - 1) / d->width - 1;
    column = (column - 1) % d->width + 1;
    if (d->lines_per_page != 0 && line > d->lines_per_page) line -= d->lines_per_page;
  }
  if (column <= 0) return Status::kOk;
  // A line before the first can never be reached; stay on this one.
  if (line < 1) line = d->line;
  Status s;
  // With paging, breaks continue through the page end until the line number matches, so an earlier
  // line is reached on the next page. Without paging, lines only move forward. A column behind the
  // current one also forces a break.
  while (s.ok() && (column < d->column || (d->lines_per_page != 0 && d->line != line) ||
                    (d->lines_per_page == 0 && d->line < line))) {
    s = DeviceWrite(d, "\r\n");
  }
  if (s.ok() && d->column < column) {
    AreaMark mark;
    s = DeviceWrite(d, Repeat(" ", column - d->column));
  }
  return s;
}

Status DeviceFinish(Device* d) {
  if (!DeviceIsOpen(*d)) return SetDetail(Status::kFileNotInit, Slice::Of(d->name));
  Status s;
  if (d->kind & kDevControlCodes) {
    AreaMark mark;
    s = SendRaw(d, PrinterField(d->printer, 1));
  }
  // The channel's finish runs even when field 1 failed; the first failure is the one answered.
  Status f = d->channel->Finish(*d);
  if (s.ok()) s = f;
  // Only plain files with the view option are opened in viewer 1; ports and other kinds are not. A
  // nonzero viewer result is a child execution error.
  if (s.ok() && d->view && (d->kind & kDevFile) && !(d->kind & kDevPort)) {
    if (ViewerStart(1, Slice::Of(d->name)) != 0) s = Status::kChildExecError;
  }
  if (!s.ok()) d->status = s;
  return s;
}

Status DeviceClose(Device* d) {
  if (!DeviceIsOpen(*d)) return Status::kOk;
  Status s = SendReset(d);
  // The channel is closed and dropped even when the reset failed, and the result is stored as the
  // status, including success.
  Status c = d->channel->Close(*d);
  if (s.ok()) s = c;
  d->channel.reset();
  d->status = s;
  return s;
}

}  // namespace tessaly
