// Serial ports over pseudo-terminal pairs: the test holds the master side
// and the port under test is the slave, named through COMn$.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/flags.h"
#include "tests/output/output_fixture.h"

namespace tessaly {
namespace {

struct PtyPair {
  int master = -1;
  std::string slave;
  PtyPair() {
    int slave_fd = -1;
    char name[256] = {};
    if (openpty(&master, &slave_fd, name, nullptr, nullptr) == 0) {
      slave = name;
      // The port opens the slave by its name; the test's own descriptor of
      // it is not needed (the master keeps the pair alive).
      ::close(slave_fd);
    }
  }
  ~PtyPair() {
    if (master >= 0) ::close(master);
  }
  // What has arrived at the master within a short wait.
  std::string Drain() const {
    std::string got;
    char buffer[512];
    struct pollfd p = {master, POLLIN, 0};
    while (::poll(&p, 1, 200) > 0) {
      ssize_t n = ::read(master, buffer, sizeof(buffer));
      if (n <= 0) break;
      got.append(buffer, static_cast<size_t>(n));
    }
    return got;
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::tcdrain(master);
  }
  struct termios Settings() const {
    struct termios t = {};
    ::tcgetattr(master, &t);
    return t;
  }
};

std::vector<std::pair<int, int>> g_arrivals;
void RecordArrival(int window, int slot, int waiting) {
  (void)waiting;
  g_arrivals.emplace_back(window, slot);
}

class SerialTest : public OutputTest {
 protected:
  // The pair hands bytes over a moment after they were written.
  static void WaitForBytes(int slot, int n) {
    for (int i = 0; i < 500 && SerialWaiting(slot) < n; ++i) ::usleep(2000);
    ASSERT_EQ(SerialWaiting(slot), n);
  }
  void SetUp() override {
    OutputTest::SetUp();
    g_arrivals.clear();
    SetPortArrivalNotifier(&RecordArrival);
  }
  void TearDown() override {
    SetPortArrivalNotifier(nullptr);
    OutputTest::TearDown();
  }
};

TEST_F(SerialTest, OpensWithSettingsWritesAndReads) {
  PtyPair pty;
  ASSERT_GE(pty.master, 0);
  Let("COM1$", pty.slave);
  AreaMark mark;
  int slot = -1;
  ASSERT_EQ(SerialOpen("COM1:4800,e,7,2", &slot), Status::kOk) << Detail();
  struct termios t = pty.Settings();
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B4800));
  // A pseudo-terminal keeps eight bits without parity whatever it is
  // asked; the speed and the stop bits show what the port was given.
  EXPECT_TRUE(t.c_cflag & CSTOPB) << "stop bits 2";
  EXPECT_EQ(SerialPortName(slot), "COM1:");

  ASSERT_EQ(SerialWrite(slot, "hola\r\n"), Status::kOk);
  EXPECT_EQ(pty.Drain(), "hola\r\n");

  EXPECT_EQ(SerialRead(slot, -1).status(), Status::kOutOfData) << "nothing waits";
  EXPECT_FALSE(SerialArrivalCheck(slot)) << "no window attached";
  ASSERT_EQ(SerialAttach(7, slot), Status::kOk);
  EXPECT_FALSE(SerialArrivalCheck(slot)) << "no byte waiting, no message";
  EXPECT_TRUE(g_arrivals.empty());

  pty.Send("8412345678905");
  WaitForBytes(slot, 13);
  EXPECT_TRUE(SerialArrivalCheck(slot));
  EXPECT_EQ(g_arrivals, (std::vector<std::pair<int, int>>{{7, slot}}));
  EXPECT_EQ(SerialRead(slot, 20).status(), Status::kOutOfData) << "fewer than asked wait on";
  EXPECT_EQ(SerialRead(slot, 2).str(), "84");
  EXPECT_EQ(SerialReadAll(slot).str(), "12345678905");
  EXPECT_EQ(SerialReadAll(slot).str(), "") << "nothing arrived";
  SerialClose(slot);
  EXPECT_FALSE(SerialIsOpen(slot));
}

TEST_F(SerialTest, SpecificationsThatOpenNoPort) {
  PtyPair pty;
  Let("COM1$", pty.slave);
  Let("COM3$", "/dev/no-such-port");
  struct Case {
    const char* spec;
    Status status;
    const char* named;
  };
  const Case cases[] = {
      {"COM1:", Status::kBadInputData, "COM1:"},               // no settings
      {"COM1:9600,8,N,1", Status::kBadInputData, "9600,8,N,1"},  // data bits before parity
      {"COM1:9601,N,8,1", Status::kBadInputData, "9601"},      // no such speed
      {"COM3:9600,N,8,1", Status::kDeviceTimeout, "COM3:"},    // cannot be opened
  };
  for (const Case& c : cases) {
    AreaMark mark;
    int slot = -1;
    EXPECT_EQ(SerialOpen(c.spec, &slot), c.status) << c.spec;
    EXPECT_NE(Detail().find(c.named), std::string::npos) << c.spec << ": " << Detail();
  }
}

TEST_F(SerialTest, AFifthPortIsRefused) {
  std::vector<std::unique_ptr<PtyPair>> ptys;
  AreaMark mark;
  for (int i = 0; i < 5; ++i) {
    ptys.push_back(std::make_unique<PtyPair>());
    Let("COM" + std::to_string(i + 1) + "$", ptys.back()->slave);
  }
  for (int i = 0; i < 4; ++i) {
    int slot = -1;
    ASSERT_EQ(SerialOpen(Slice::Of("COM" + std::to_string(i + 1) + ":9600,N,8,1"), &slot),
              Status::kOk);
    EXPECT_EQ(slot, i);
  }
  int slot = -1;
  EXPECT_EQ(SerialOpen("COM5:9600,N,8,1", &slot), Status::kOutOfMemory);
  SerialClose(2);
  EXPECT_EQ(SerialOpen("COM5:9600,N,8,1", &slot), Status::kOk) << "a closed slot is free again";
  EXPECT_EQ(slot, 2);
}

TEST_F(SerialTest, ADeviceOnAPortPrintsForThePrinter) {
  PtyPair pty;
  Let("COM2$", pty.slave);
  ASSERT_EQ(RunScript("DEVICE 'COM2:9600,N,8,1'\nPRINT 'Ca\xF1" "a'\nENDDEVICE\n"), Status::kOk)
      << Detail();
  EXPECT_EQ(pty.Drain(), "Ca\xA4" "a\r\n");
}

TEST_F(SerialTest, AWriteThePortRefusesIsReported) {
  auto pty = std::make_unique<PtyPair>();
  Let("COM1$", pty->slave);
  Device d;
  AreaMark mark;
  ASSERT_EQ(DeviceOpen("COM1:9600,N,8,1", &d), Status::kOk);
  // With nobody reading the master, the pair's buffers fill up and the
  // port cannot take the rest.
  std::string big(8192, 'x');
  Status s;
  for (int i = 0; i < 64 && s.ok(); ++i) s = DeviceWrite(&d, Slice::Of(big));
  EXPECT_EQ(s, Status::kDeviceIoError);
  EXPECT_NE(Detail().find("COM1:"), std::string::npos) << Detail();
  (void)DeviceClose(&d);
}

TEST_F(SerialTest, AScannerPortOfAWindow) {
  PtyPair pty;
  Let("COM1$", pty.slave);
  AreaMark mark;
  ASSERT_EQ(OpenScannerPort("COM1:9600,N,8,1", 3), Status::kOk) << Detail();
  EXPECT_EQ(Word(kSerial), 256) << "slot 0 plus 256";
  pty.Send("8412345678905\r\n");
  WaitForBytes(0, 15);
  EXPECT_TRUE(SerialArrivalCheck(0));
  EXPECT_EQ(g_arrivals, (std::vector<std::pair<int, int>>{{3, 0}}));
  EXPECT_EQ(ReadScannerCode().str(), "8412345678905");

  Let("COM2$", "/dev/no-such-port");
  EXPECT_EQ(OpenScannerPort("COM2:9600,N,8,1", 3), Status::kDeviceIoError);
  EXPECT_EQ(Detail(), "COM2:9600,N,8,1");
  EXPECT_EQ(Word(kSerial), 0) << "the previous port was closed first";
  EXPECT_FALSE(SerialIsOpen(0));
  EXPECT_EQ(ReadScannerCode().str(), "");
}

}  // namespace
}  // namespace tessaly
