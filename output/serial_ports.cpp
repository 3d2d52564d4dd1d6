// The four serial port slots over platform/serial_port.h.

#include "output/serial_ports.h"

#include <chrono>
#include <memory>
#include <string>

#include "core/flags.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "output/device.h"
#include "platform/serial_port.h"

namespace tessaly {
namespace {

// A slot is open exactly while `port` is set. Open() checks this, and SerialClose() resets it.
struct PortSlot {
  std::unique_ptr<platform::SerialPort> port;
  std::string name;  // "COM1:"
  std::string path;  // /dev/ttyS0
  int window = -1;   // the window told of arrivals; -1 none
};

PortSlot g_slots[kSerialSlots];
PortArrivalNotifier g_notifier = nullptr;
PortTimers* g_timers = nullptr;

// An out-of-range slot reads as closed, so every caller answers both cases alike.
PortSlot* Open(int slot) {
  if (slot < 0 || slot >= kSerialSlots || !g_slots[slot].port) return nullptr;
  return &g_slots[slot];
}

// Records the error in the devices area and hands back the same status for the caller to return.
Status Fail(Status code, Slice detail) {
  return RecordError(1, ErrorArea::kDevices, SetDetail(code, detail));
}

// Reads the settings after the ':'. False when they cannot be read.
bool ReadSettings(Slice settings, platform::SerialSettings* s) {
  AreaMark mark;
  // Items are taken by position: "9600,e,7,2" gives speed 9600, even parity, 7 data bits and 2
  // stop bits.
  Slice speed = Trim(Item(settings, ',', 1));
  Slice parity = Trim(Item(settings, ',', 2));
  Slice bits = Trim(Item(settings, ',', 3));
  Slice stop = Trim(Item(settings, ',', 4));
  if (speed.empty()) return false;
  for (unsigned char c : speed.view()) {
    if (c < '0' || c > '9') return false;
  }
  s->speed = Integer(speed);
  if (!platform::SerialSpeedSupported(s->speed)) return false;
  if (!parity.empty()) {
    // Clearing bit 0x20 folds a lowercase letter to upper case, so "n" reads as 'N'.
    switch (parity[0] & ~0x20) {
      case 'E': s->parity = platform::SerialParity::kEven; break;
      case 'M': s->parity = platform::SerialParity::kMark; break;
      case 'N': s->parity = platform::SerialParity::kNone; break;
      case 'O': s->parity = platform::SerialParity::kOdd; break;
      case 'S': s->parity = platform::SerialParity::kSpace; break;
      default: return false;
    }
  }
  if (!bits.empty()) {
    // Only the first character is checked, so "80" reads as 8 data bits.
    if (bits[0] < '5' || bits[0] > '8') return false;
    s->data_bits = bits[0] - '0';
  }
  // Only exactly "2" gives two stop bits.
  s->stop_bits = stop == Slice("2") ? 2 : 1;
  return true;
}

}  // namespace

Status SerialOpen(Slice spec, int* slot) {
  AreaMark mark;
  uint16_t colon = FindChar(spec, ':', true);
  if (colon == kNotFound) return mark.Release(Fail(Status::kBadInputData, spec));
  // The port name keeps its colon: "COM1:9600,N,8,1" gives "COM1:" and "9600,N,8,1".
  Slice port_name = Trim(Substring(spec, 0, colon + 1));
  Slice settings = Trim(Substring(spec, colon + 1));
  platform::SerialSettings s;
  // Settings are checked before a slot is taken, so a bad specification uses up no slot.
  if (settings.empty() || !ReadSettings(settings, &s)) {
    return mark.Release(Fail(Status::kBadInputData, spec));
  }
  int free_slot = -1;
  // The lowest free slot is chosen.
  for (int i = 0; i < kSerialSlots; ++i) {
    if (!g_slots[i].port) {
      free_slot = i;
      break;
    }
  }
  if (free_slot < 0) return mark.Release(Fail(Status::kOutOfMemory, port_name));
  std::string path = SerialDevicePath(port_name).str();
  auto port = std::make_unique<platform::SerialPort>();
  // A port that fails to open or to configure is destroyed with `port` and never stored in a slot.
  if (port->Open(path) != 0) {
    return mark.Release(Fail(Status::kDeviceTimeout, Concat({port_name, " ", Slice::Of(path)})));
  }
  if (port->Configure(s) != 0) {
    return mark.Release(Fail(Status::kDeviceIoError, Concat({port_name, " ", settings})));
  }
  PortSlot& p = g_slots[free_slot];
  p.port = std::move(port);
  p.name = port_name.str();
  p.path = path;
  p.window = -1;
  *slot = free_slot;
  return mark.Release(Status::kOk);
}

Status SerialWrite(int slot, Slice bytes, int timeout_ms) {
  PortSlot* p = Open(slot);
  if (p == nullptr) return SetDetail(Status::kDataOutBound, "COM");
  // An empty write succeeds without touching the port.
  if (bytes.empty()) return Status::kOk;
  int64_t written = p->port->Write(bytes.data(), bytes.size(), timeout_ms);
  // A short write, or a failed one, counts as an I/O error naming the port and its device path.
  if (written != static_cast<int64_t>(bytes.size())) {
    AreaMark mark;
    return mark.Release(
        Fail(Status::kDeviceIoError, Concat({Slice::Of(p->name), " ", Slice::Of(p->path)})));
  }
  return Status::kOk;
}

Slice SerialRead(int slot, int count) {
  PortSlot* p = Open(slot);
  if (p == nullptr) return Slice::Error(Status::kDataOutBound);
  // A count of -1 reads up to one chunk; a count of 0 becomes `want` 0 and is refused as bad
  // input.
  int want = count < 0 ? kSerialReadChunk : count;
  if (want <= 0 || want > kMaxTextLength) return Slice::Error(Status::kBadInputData);
  // A counted read takes nothing until all its bytes are there.
  if (count >= 0 && p->port->Waiting() < count) return Slice::Error(Status::kOutOfData);
  // The bytes are read straight into space reserved at the top of the string area. That space is
  // then cut to what arrived, or to nothing when no byte came.
  Slice room = Area().Reserve(static_cast<size_t>(want));
  if (!room.ok()) return room;
  int64_t got = p->port->Read(Area().MutableTop(), static_cast<size_t>(want));
  if (got <= 0) {
    (void)Area().TruncateTop(0);
    return Slice::Error(Status::kOutOfData);
  }
  return Area().TruncateTop(static_cast<uint16_t>(got));
}

Slice SerialReadAll(int slot) {
  PortSlot* p = Open(slot);
  if (p == nullptr) return Slice::Error(Status::kDataOutBound);
  AreaMark mark;
  std::string all;
  char buffer[kSerialReadChunk];
  for (;;) {
    int64_t got = p->port->Read(buffer, sizeof(buffer));
    if (got > 0) {
      all.append(buffer, static_cast<size_t>(got));
      if (all.size() >= kMaxTextLength) break;
      continue;
    }
    // Once bytes have arrived, each pause waits up to kReadAllQuietMs for more. When nothing has
    // arrived at all, the read ends at once without waiting.
    if (all.empty() || !p->port->WaitForInput(kReadAllQuietMs)) break;
  }
  // The last chunk can overshoot the limit, so the text is cut back to kMaxTextLength.
  if (all.size() > kMaxTextLength) all.resize(kMaxTextLength);
  return mark.Keep(Slice::Of(all));
}

int SerialWaiting(int slot) {
  PortSlot* p = Open(slot);
  if (p == nullptr) return 0;
  int n = p->port->Waiting();
  return n > 0 ? n : 0;
}

std::string SerialPortName(int slot) {
  PortSlot* p = Open(slot);
  return p == nullptr ? std::string() : p->name;
}

bool SerialIsOpen(int slot) { return Open(slot) != nullptr; }

void SerialClose(int slot) {
  PortSlot* p = Open(slot);
  if (p == nullptr) return;
  // The arrival timer is stopped only when a window was attached and timers are installed. After
  // the reset the slot can be reused by SerialOpen().
  if (p->window >= 0 && g_timers != nullptr) g_timers->Stop(slot);
  p->port.reset();
  p->name.clear();
  p->path.clear();
  p->window = -1;
}

void SerialCloseAll() {
  for (int i = 0; i < kSerialSlots; ++i) SerialClose(i);
}

void SetPortArrivalNotifier(PortArrivalNotifier notifier) { g_notifier = notifier; }
void SetPortTimers(PortTimers* timers) { g_timers = timers; }

Status SerialAttach(int window, int slot) {
  PortSlot* p = Open(slot);
  if (p == nullptr) return SetDetail(Status::kDataOutBound, "COM");
  // The old window's timer is stopped before the new window is set. A window of -1 detaches the
  // port without starting a new check.
  if (p->window >= 0 && g_timers != nullptr) g_timers->Stop(slot);
  p->window = window;
  if (window >= 0 && g_timers != nullptr) g_timers->Start(slot, kArrivalCheckMs);
  return Status::kOk;
}

bool SerialArrivalCheck(int slot) {
  PortSlot* p = Open(slot);
  if (p == nullptr || p->window < 0 || g_notifier == nullptr) return false;
  // The bytes are not read here, so a window that leaves them waiting is told again at the next
  // check.
  int waiting = p->port->Waiting();
  if (waiting <= 0) return false;
  g_notifier(p->window, slot, waiting);
  return true;
}

// ---- The serial scanner of a window ---------------------------------------------------

namespace {
// `_SERIAL` stores the slot plus 256, so 0 means no scanner port: slot 0 is stored as 256 and slot
// 2 as 258.
constexpr int kScannerMark = 256;
int ScannerSlot() {
  int word = Word(kSerial);
  return word >= kScannerMark ? word - kScannerMark : -1;
}
}  // namespace

Status OpenScannerPort(Slice scandef, int window) {
  CloseScannerPort();
  int slot = -1;
  Status s = SerialOpen(scandef, &slot);
  // SerialOpen() has already recorded its own error. This records a second one with the SCANDEF$
  // text as detail.
  if (!s.ok()) return RecordError(1, ErrorArea::kDevices, SetDetail(Status::kDeviceIoError, scandef));
  s = SerialAttach(window, slot);
  if (!s.ok()) {
    // Closes the port again so a failed attach leaves no open slot behind.
    SerialClose(slot);
    return s;
  }
  // `_SERIAL` is set only once the port is both open and attached.
  SetWord(kSerial, static_cast<uint16_t>(slot + kScannerMark));
  return Status::kOk;
}

void CloseScannerPort() {
  int slot = ScannerSlot();
  if (slot >= 0) SerialClose(slot);
  // `_SERIAL` is cleared even when no scanner port was open.
  SetWord(kSerial, 0);
}

Slice ReadScannerCode() {
  int slot = ScannerSlot();
  AreaMark mark;
  // With no scanner port ScannerSlot() gives -1, which SerialIsOpen() treats as closed.
  if (!SerialIsOpen(slot)) return mark.Keep(Slice());
  Slice code = SerialReadAll(slot);
  if (!code.ok()) return mark.Keep(Slice());
  // Carriage returns and line feeds are trimmed from both ends, so "12345\r\n" gives "12345".
  return mark.Keep(Trim(code, kTrimBoth, Slice("\r\n", 2)));
}

}  // namespace tessaly
