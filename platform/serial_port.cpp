// Serial ports over termios.

#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iterator>

namespace tessaly::platform {
namespace {

// Pairs a speed in bits per second with the termios constant that selects it.
struct SpeedEntry {
  int speed;
  speed_t code;
};
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};
// Pins the table at 20 entries, so adding or removing a speed also means changing this count.
static_assert(std::size(kSpeeds) == 20);

// Linear search for an exact match: 9600 gives B9600 and true; a speed not in the table, such as
// 14400, leaves *code untouched and gives false.
bool SpeedCode(int speed, speed_t* code) {
  for (const SpeedEntry& e : kSpeeds) {
    if (e.speed == speed) {
      *code = e.code;
      return true;
    }
  }
  return false;
}

}  // namespace

// Uses the same table as Configure, so a speed reported here passes Configure's speed check.
bool SerialSpeedSupported(int speed) {
  speed_t code;
  return SpeedCode(speed, &code);
}

// Any port already open is closed first, so a failed Open leaves the object closed rather than
// still on the old device.
int SerialPort::Open(const std::string& path) {
  Close();
  int fd;
  do {
    // O_NONBLOCK makes later reads and writes return at once instead of waiting; the loop retries
    // the open only when a signal interrupted it.
    fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // Something that is not a terminal is closed here and reported as ENOTTY, so fd_ is never set to
  // it.
  if (!::isatty(fd)) {
    ::close(fd);
    return ENOTTY;
  }
  // Exclusive, as the port of one program at a time.
  (void)::ioctl(fd, TIOCEXCL);
  // fd_ is set only once every check has passed; a failure of the TIOCEXCL request above does not
  // stop the open.
  fd_ = fd;
  return 0;
}

// Needs a port opened by Open (EBADF otherwise); speed and data bits are checked before the device
// is touched.
int SerialPort::Configure(const SerialSettings& s) {
  if (fd_ < 0) return EBADF;
  speed_t speed;
  if (!SpeedCode(s.speed, &speed)) return EINVAL;
  tcflag_t size;
  switch (s.data_bits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return EINVAL;
  }
  struct termios t;
  if (::tcgetattr(fd_, &t) != 0) return errno;
  ::cfmakeraw(&t);
  // Every framing and flow bit is cleared before being set from `s`, so a parity, stop bit or
  // RTS/CTS setting from an earlier Configure cannot carry over.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= size | CREAD | CLOCAL;
  switch (s.parity) {
    case SerialParity::kNone: break;
    case SerialParity::kOdd: t.c_cflag |= PARENB | PARODD; break;
    case SerialParity::kEven: t.c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit fixed: with PARODD it is always 1 (mark), without it always 0
    // (space).
    case SerialParity::kMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SerialParity::kSpace: t.c_cflag |= PARENB | CMSPAR; break;
  }
  if (s.parity != SerialParity::kNone) t.c_iflag |= INPCK;
  // Any stop_bits value other than 2 gives one stop bit.
  if (s.stop_bits == 2) t.c_cflag |= CSTOPB;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  // A read returns at once with what is there.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  // Input and output get the same speed; a refusal by either call is reported as EINVAL.
  if (::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0) return EINVAL;
  if (::tcsetattr(fd_, TCSANOW, &t) != 0) return errno == EINVAL ? EINVAL : errno;
  // Both queues start empty, and DTR is raised for the device on the line.
  (void)::tcflush(fd_, TCIOFLUSH);
  int dtr = TIOCM_DTR;
  (void)::ioctl(fd_, TIOCMBIS, &dtr);
  return 0;
}

// One deadline covers the whole call. Once any bytes have gone out, a later error or timeout
// returns that count rather than -errno, so a caller sees partial progress.
int64_t SerialPort::Write(const void* data, size_t n, int timeout_ms) {
  if (fd_ < 0) return -EBADF;
  const char* in = static_cast<const char*>(data);
  size_t done = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (done < n) {
    ssize_t w = ::write(fd_, in + done, n - done);
    if (w > 0) {
      done += static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno != EAGAIN) return done > 0 ? static_cast<int64_t>(done) : -errno;
    // The output queue is full: wait for room, within the time allowed.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // The wait left shrinks across polls: with timeout_ms 1000 and 600 ms already spent waiting,
    // this poll gets at most 400 ms.
    if (left <= 0) return done > 0 ? static_cast<int64_t>(done) : -ETIMEDOUT;
    struct pollfd p = {fd_, POLLOUT, 0};
    // A poll that times out or is interrupted falls back to the loop; the next write then meets
    // EAGAIN again and this deadline check ends the call.
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return done > 0 ? static_cast<int64_t>(done) : -errno;
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      return done > 0 ? static_cast<int64_t>(done) : -EIO;
    }
  }
  return static_cast<int64_t>(done);
}

// Never blocks: the port is non-blocking and VMIN and VTIME are 0, so this returns what is queued,
// possibly 0 bytes.
int64_t SerialPort::Read(void* buffer, size_t n) {
  if (fd_ < 0) return -EBADF;
  for (;;) {
    ssize_t r = ::read(fd_, buffer, n);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    // Nothing has arrived; a pseudo-terminal whose other side is closed
    // answers EIO, which for a reader is the same.
    if (errno == EAGAIN || errno == EIO) return 0;
    return -errno;
  }
}

// Each signal restarts poll with the full timeout_ms. False on timeout, on error, or when poll
// reports only a hangup or error without input.
bool SerialPort::WaitForInput(int timeout_ms) {
  if (fd_ < 0) return false;
  struct pollfd p = {fd_, POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeout_ms);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN);
}

int SerialPort::Waiting() {
  if (fd_ < 0) return -EBADF;
  int n = 0;
  if (::ioctl(fd_, FIONREAD, &n) != 0) return -errno;
  return n;
}

// Calling Close on a closed port does nothing; resetting fd_ to -1 makes is_open false and makes
// every other method return EBADF or false.
void SerialPort::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace tessaly::platform
