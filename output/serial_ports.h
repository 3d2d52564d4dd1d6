// Serial ports as output devices (receipt printers, customer displays) and
// as input channels of windows (barcode scanners, scales).
//
// Serial specification: "COMn:" followed by comma items: the speed, the
// parity letter, the data bits and the stop bits, as in "COM1:9600,N,8,1"
// -- the order the device selection writes. The parity letter (any case) is
// one of "EMNOS": even, mark, none, odd, space; data bits 5-8; stop bits
// "2" gives two, anything else one. Items left out keep 8 data bits, no
// parity and one stop bit; without any setting after the ':' the port is
// not opened.
//
// The port "COMn:" is the terminal device the variable COMn$ names, else the
// environment variable TESSALY_COMn, else /dev/ttyS<n-1>.
//
// Four ports at a time. Reads never wait: a read of `count` bytes answers
// exactly that many or nothing (the bytes stay waiting), a read of -1 what
// has arrived, up to 384 bytes. A window attached to a port is told when
// bytes wait: every 350 ms the arrival check posts it the port message
// (the window layer's action 23 with the slot number).
#pragma once

#include <cstdint>
#include <string>

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

inline constexpr int kSerialSlots = 4;
inline constexpr int kSerialReadChunk = 384;
inline constexpr int kArrivalCheckMs = 350;
// How long the input must stay quiet for a "read all" to end.
inline constexpr int kReadAllQuietMs = 50;

// Opens a port: 0 with *slot (0-3); 145 naming the port when four are open;
// 163 naming the specification when it has no settings or settings that
// cannot be read; 171 naming the port when it cannot be opened; 172 naming
// it when it refuses the settings.
Status SerialOpen(Slice spec, int* slot);
// Writes all the bytes: 0, or 172 naming the port when it did not take them
// all within `timeout_ms`.
Status SerialWrite(int slot, Slice bytes, int timeout_ms = 2000);
// Exactly `count` bytes, or up to 384 with -1, on the string area; the
// error slice 127 (nothing read) when fewer have arrived, 168 for a slot
// that is not open.
Slice SerialRead(int slot, int count);
// Everything that arrives until the input stays quiet; empty when nothing
// has arrived at all. On the string area.
Slice SerialReadAll(int slot);
// Bytes waiting; 0 for a closed slot.
int SerialWaiting(int slot);
// The port name ("COM1:") and the device path of an open slot.
std::string SerialPortName(int slot);
bool SerialIsOpen(int slot);
void SerialClose(int slot);
void SerialCloseAll();

// ---- Arrival check ------------------------------------------------------------------

// Tells window `window` that `waiting` bytes wait on port `slot`; the
// window layer installs one that posts its port message.
using PortArrivalNotifier = void (*)(int window, int slot, int waiting);
void SetPortArrivalNotifier(PortArrivalNotifier notifier);

// Runs `check` every `interval_ms` for a port until stopped; the window
// layer installs one on its timers. Without one no check runs by itself.
class PortTimers {
 public:
  virtual ~PortTimers() = default;
  virtual void Start(int slot, int interval_ms) = 0;
  virtual void Stop(int slot) = 0;
};
void SetPortTimers(PortTimers* timers);

// Attaches window `window` to an open port and starts its arrival check;
// 168 for a slot that is not open.
Status SerialAttach(int window, int slot);
// One arrival check: when a window is attached and bytes wait, it is told.
// Returns whether it was.
bool SerialArrivalCheck(int slot);

// ---- The serial scanner of a window ---------------------------------------------------

// A window that reads a scanner (a file maintenance window with SCANDEF$):
// the port of `scandef` ("COM1:9600,N,8,1") is opened and attached to
// `window`, and `_SERIAL` holds its slot plus 256. A scanner port opened
// before is closed first. A port that cannot be opened is 172 with the
// SCANDEF$ text as detail (`_SERIAL` then 0).
Status OpenScannerPort(Slice scandef, int window);
// Closes the scanner port `_SERIAL` names and clears it.
void CloseScannerPort();
// The code that arrived at the scanner port: everything until the input is
// quiet, without the line ends a scanner sends after it. On the string
// area; empty when nothing arrived or no scanner port is open.
Slice ReadScannerCode();

}  // namespace tessaly
