// Serial ports: a terminal device (/dev/ttyS0, /dev/ttyUSB0, /dev/ttyACM0,
// a pseudo-terminal in tests) opened raw, with its line settings, for
// non-blocking reads and writes.
//
// The port is opened for reading and writing, exclusively (TIOCEXCL: a
// second open by anyone but root fails with EBUSY), without becoming the
// controlling terminal, and never blocks: a read returns what has arrived.
// Settings: speed, data bits 5-8, parity none / odd / even / mark / space,
// one or two stop bits; raw bytes both ways (no echo, no line editing, no
// translation of CR or LF, no XON/XOFF, no hardware flow control), the
// receiver on and the modem lines ignored (CLOCAL), DTR raised.
//
// Plain C++ types only; errors are errno values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessaly::platform {

enum class SerialParity { kNone, kOdd, kEven, kMark, kSpace };

struct SerialSettings {
  int speed = 9600;  // bits per second
  int data_bits = 8;
  SerialParity parity = SerialParity::kNone;
  int stop_bits = 1;  // 1 or 2
};

// Whether a speed is one the terminal layer can set.
bool SerialSpeedSupported(int speed);

class SerialPort {
 public:
  SerialPort() = default;
  ~SerialPort() { Close(); }
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens `path`. 0; the errno of the open (ENOENT, EACCES, EBUSY ...), or
  // ENOTTY for something that is not a terminal.
  int Open(const std::string& path);
  // Applies the settings: 0, or EINVAL for settings the port refuses.
  int Configure(const SerialSettings& settings);
  // Writes all n bytes, waiting for room up to `timeout_ms` in all: the
  // count written (n when complete), or -errno when nothing could be.
  int64_t Write(const void* data, size_t n, int timeout_ms);
  // Up to n bytes that have arrived, without waiting: the count (0 when
  // none), or -errno.
  int64_t Read(void* buffer, size_t n);
  // Waits up to `timeout_ms` for input: true when bytes are waiting.
  bool WaitForInput(int timeout_ms);
  // Bytes waiting to be read; -errno on failure.
  int Waiting();
  void Close();
  bool is_open() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tessaly::platform
