// Raw printing to a real print server: the test starts a private CUPS
// server on a free local port, with its own configuration folder and
// queues whose backend writes each job into the test folder, and compares
// the bytes received with the bytes the device was meant to send.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "tests/output/output_fixture.h"

// Passed to posix_spawn so the spawned programs get the test's current environment.
extern char** environ;

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Absolute paths; SetUp skips every test when either program is not executable.
constexpr char kCupsd[] = "/usr/sbin/cupsd";
constexpr char kLpadmin[] = "/usr/sbin/lpadmin";

// Writes each job to the path after "testfile:" in its device address.
constexpr char kBackend[] =
    "#!/bin/sh\n"
    "if [ $# -eq 0 ]; then echo 'direct testfile \"Unknown\" \"Test file\"'; exit 0; fi\n"
    "out=\"${DEVICE_URI#testfile:}\"\n"
    "if [ $# -ge 6 ]; then cat \"$6\" > \"$out.part\"; else cat > \"$out.part\"; fi\n"
    "mv \"$out.part\" \"$out\"\n";

// Runs args[0] by its path without a PATH search, waits for it and gives its exit code, or -1 when
// it cannot start or does not exit normally.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binding port 0 on loopback lets the kernel choose a port, which is read back before the socket
// is closed for cupsd to take.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// True once something accepts TCP connections on the loopback port; used to wait until cupsd is
// listening.
bool Accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  close(fd);
  return ok;
}

// Reads the whole file as raw bytes; a missing file gives an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class CupsTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    platform::SetSpooler(nullptr);  // the real one
    if (access(kCupsd, X_OK) != 0 || access(kLpadmin, X_OK) != 0) {
      GTEST_SKIP() << "the CUPS server and lpadmin are not installed (scripts/install-deps.sh)";
    }
    root_ = dir_ + "/cups";
    // The private server's folder layout, plus out, where the backend writes each job.
    for (const char* d : {"conf", "spool", "cache", "state", "tmp", "log", "bin/backend", "out"}) {
      fs::create_directories(root_ + "/" + d);
    }
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // The system's helper folders are linked into the private ServerBin, so only the backend
    // folder holds the test's own program.
    for (const char* d : {"filter", "daemon", "notifier", "monitor", "driver", "cgi-bin"}) {
      if (fs::exists(std::string("/usr/lib/cups/") + d)) {
        fs::create_symlink(std::string("/usr/lib/cups/") + d, root_ + "/bin/" + d);
      }
    }
    std::ofstream(root_ + "/bin/backend/testfile") << kBackend;
    // Owner-only permissions, with the execute bit needed for the script to run as a backend.
    chmod((root_ + "/bin/backend/testfile").c_str(), 0700);
    port_ = FreePort();
    // Points every server path inside root_, leaving only the shared data folder outside it.
    std::ofstream(root_ + "/conf/cups-files.conf")
        << "ServerRoot " << root_ << "/conf\nRequestRoot " << root_ << "/spool\nCacheDir "
        << root_ << "/cache\nStateDir " << root_ << "/state\nTempDir " << root_
        << "/tmp\nServerBin " << root_ << "/bin\nDataDir /usr/share/cups\nAccessLog " << root_
        << "/log/access_log\nErrorLog " << root_ << "/log/error_log\nPageLog " << root_
        << "/log/page_log\nSandboxing Relaxed\n";
    // Listens only on loopback at the chosen port and allows all requests without authentication.
    std::ofstream(root_ + "/conf/cupsd.conf")
        << "Listen 127.0.0.1:" << port_
        << "\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n";
    // -f keeps cupsd in the foreground, so server_ is the server's own pid and TearDown can stop
    // it.
    std::vector<std::string> args = {kCupsd, "-f", "-c", root_ + "/conf/cupsd.conf", "-s",
                                     root_ + "/conf/cups-files.conf"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&server_, kCupsd, nullptr, nullptr, argv.data(), environ), 0);
    // Polls up to 200 times at 50 ms, about ten seconds.
    for (int i = 0; i < 200 && !Accepts(port_); ++i) usleep(50000);
    ASSERT_TRUE(Accepts(port_)) << ReadAll(root_ + "/log/error_log");
    server_name_ = "127.0.0.1:" + std::to_string(port_);
    // CUPS_SERVER points the client library at the private server; LPDEST and PRINTER are cleared
    // so no default destination comes from the environment.
    setenv("CUPS_SERVER", server_name_.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    AddQueue("Caja");
    AddQueue("LPT3");
  }
  void TearDown() override {
    // server_ stays 0 when SetUp skipped or failed before the spawn.
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
    unsetenv("CUPS_SERVER");
    OutputTest::TearDown();
  }

  void AddQueue(const std::string& name) {
    // -E enables the queue and lets it accept jobs; -v gives the testfile device whose path is
    // out/<name>.bin.
    ASSERT_EQ(RunProgram({kLpadmin, "-h", server_name_, "-p", name, "-E", "-v",
                          "testfile:" + root_ + "/out/" + name + ".bin"}),
              0);
  }
  // What queue `name` printed, once its job has gone through.
  std::string Printed(const std::string& name) {
    std::string path = root_ + "/out/" + name + ".bin";
    // Waits up to 400 times 50 ms, about 20 seconds; the backend renames its .part file only when
    // it is complete, so a file that exists is whole.
    for (int i = 0; i < 400 && !fs::exists(path); ++i) usleep(50000);
    std::string bytes = ReadAll(path);
    // Removed so the next job to the same queue can be waited for again.
    fs::remove(path);
    return bytes;
  }

  std::string root_;
  std::string server_name_;
  int port_ = 0;
  pid_t server_ = 0;
};

TEST_F(CupsTest, RawJobsReachTheQueueUnchanged) {
  AreaMark mark;
  ASSERT_EQ(SetEnvironment(kEnvDescription, "Tienda"), Status::kOk);
  // Every byte a named queue passes as it is: all but the ten control
  // characters and the three that become blanks.
  std::string all;
  // Bytes 1 to 255; byte 0 is not sent.
  for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
  std::string expected;
  for (unsigned char c : all) {
    // The three listed bytes are expected as blanks, any byte in kControlCharacters is expected to
    // be dropped, and every other byte passes unchanged.
    if (c == 0x0E || c == 0x0F || c == 0x12) {
      expected.push_back(' ');
    } else if (std::string_view(kControlCharacters).find(static_cast<char>(c)) ==
               std::string_view::npos) {
      expected.push_back(static_cast<char>(c));
    }
  }
  Device d;
  ASSERT_EQ(DeviceOpen("Caja", &d), Status::kOk) << Detail();
  EXPECT_EQ(d.kind, 0x90);
  ASSERT_EQ(DeviceWrite(&d, Slice::Of(all)), Status::kOk) << Detail();
  ASSERT_EQ(DeviceClose(&d), Status::kOk) << Detail();
  EXPECT_EQ(Printed("Caja"), expected);

  // A printer port whose variable names the queue gets code page 850.
  Let("LPT1$", "Caja");
  // LPT1$ names Caja, so the port's output goes to that queue, and PRINT ends the line with CR LF.
  ASSERT_EQ(RunScript("DEVICE 'LPT1'\nPRINT 'A\xF1o'\nENDDEVICE\n"), Status::kOk) << Detail();
  EXPECT_EQ(Printed("Caja"), "A\xA4o\r\n");

  // With no variable, the queue named as the port.
  ASSERT_EQ(RunScript("DEVICE 'LPT3'\nPRINT 'tres'\nENDDEVICE\n"), Status::kOk) << Detail();
  EXPECT_EQ(Printed("LPT3"), "tres\r\n");
}

TEST_F(CupsTest, UnknownQueuesAndNoDefault) {
  AreaMark mark;
  Device d;
  Let("LPT1$", "NoHay");
  // A queue the server does not know gives kBadInputData and names that queue in the detail.
  EXPECT_EQ(DeviceOpen("LPT1", &d), Status::kBadInputData);
  EXPECT_NE(Detail().find("NoHay"), std::string::npos) << Detail();
  Let("LPT1$", "");
  EXPECT_EQ(DeviceOpen("LPT1", &d), Status::kInternalError) << "no default queue yet";

  // Making Caja the server's default lets an empty LPT1$ fall back to it.
  ASSERT_EQ(RunProgram({kLpadmin, "-h", server_name_, "-d", "Caja"}), 0);
  ASSERT_EQ(DeviceOpen("LPT1", &d), Status::kOk) << Detail();
  EXPECT_EQ(d.name, "Caja");
  ASSERT_EQ(DeviceWrite(&d, "defecto"), Status::kOk);
  ASSERT_EQ(DeviceClose(&d), Status::kOk);
  // DeviceWrite adds no line ending, unlike PRINT.
  EXPECT_EQ(Printed("Caja"), "defecto");
}

TEST_F(CupsTest, APdfWithAQueueIsPrintedAsAPdfJob) {
  fs::copy_file(std::string(TESSALY_FIXTURES) + "/pdf/header.png", dir_ + "/pdf_header.png");
  AreaMark mark;
  // The /QUEUE option sends the PDF written as carta.pdf in dir_ to Caja as well.
  ASSERT_EQ(RunScript("DEVICE 'carta.pdf /QUEUE:Caja'\nPRINT 'Estimado cliente'\nENDDEVICE\n"),
            Status::kOk)
      << Detail();
  std::string printed = Printed("Caja");
  EXPECT_EQ(printed.substr(0, 5), "%PDF-");
  EXPECT_EQ(printed, ReadAll(dir_ + "/carta.pdf")) << "the queue had the finished file";
}

}  // namespace
}  // namespace tessaly
