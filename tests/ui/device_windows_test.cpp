// The printer configuration as two captures over RADEDA00.DAT: answered
// from the batch INPUT file, cancelled in a window, and refused for a
// missing file or a printer beyond it.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/environment_table.h"
#include "core/startup_services.h"
#include "output/printer_config.h"
#include "screen_fixture.h"
#include "ui/device_windows.h"

namespace tessaly {
namespace {

class PrinterConfigTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ResetStartupServices();
    ForgetPrinterConfig();
    ASSERT_EQ(SetEnvironment(kEnvDefaultFolder, Slice::Of(dir_)), Status::kOk);
    // Header labels, then the record of LPT1 only.
    file_.assign(160 + 96, '\0');
    std::string labels = "C0,C1,C2,C3,C4,C5,C6,C7,C8,C9,Columnas,Lineas\r";
    file_.replace(0, labels.size(), labels);
    file_[160 + 8] = 27;
    file_[160 + 80] = 80;
    file_[160 + 88] = 66;
    std::ofstream(Path(), std::ios::binary) << file_;
  }
  void TearDown() override {
    if (stream_ != 0) service::CloseInput(stream_);
    SetWord(kInHnd, 0);
    ForgetPrinterConfig();
    ScreenTest::TearDown();
  }
  std::string Path() const { return dir_ + "/RADEDA00.DAT"; }
  std::string OnDisk() const {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Input(const std::string& lines) {
    std::ofstream(dir_ + "/input.txt", std::ios::binary) << lines;
    Status s;
    stream_ = service::OpenInput(Slice::Of(dir_ + "/input.txt"), &s);
    ASSERT_GT(stream_, 0);
    SetWord(kInHnd, static_cast<uint16_t>(stream_));
  }

  std::string file_;
  int stream_ = 0;
};

TEST_F(PrinterConfigTest, BothCapturesConfirmedWriteTheBytes) {
  // The sizes, then the grid: field 0 becomes ESC @ (27, 64), the first
  // byte of field 1 300 (stored as 44), the rest zeros.
  std::string grid = "27,64,0,0,0,0,0,0,300";
  Input("132,72\n" + grid + "\n");
  ASSERT_EQ(ConfigurePrinterWithCaptures(1), Status::kOk) << GetDetail().str();
  std::string expected = file_;
  expected[160 + 80] = static_cast<char>(132);
  expected[160 + 88] = 72;
  expected[160 + 0] = 27;
  expected[160 + 1] = 64;
  expected[160 + 8] = 44;
  EXPECT_EQ(OnDisk(), expected);
  AreaMark mark;
  EXPECT_EQ(PrinterWidth(1), 132) << "the new configuration is in use";
  EXPECT_EQ(PrinterField(1, 0).str(), "\x1B@");
  EXPECT_EQ(PrinterField(1, 1).str(), ",");
}

TEST_F(PrinterConfigTest, CancellingWritesNothing) {
  Input("132,72\n");  // the grid finds no line and asks a window: Esc
  windows_.on_run = [](RecordingWindowLayer& w, WindowId window) {
    SetWord(kLastKey, 3);
    (void)w.Dispatch(window, 21);
  };
  EXPECT_EQ(ConfigurePrinterWithCaptures(1), Status::kOk);
  EXPECT_EQ(OnDisk(), file_);
}

TEST_F(PrinterConfigTest, MissingFileAndPrinterBeyondIt) {
  Input("90,60\n");
  EXPECT_EQ(ConfigurePrinterWithCaptures(2), Status::kDataOutBound) << "LPT2 has no record";
  EXPECT_EQ(OnDisk(), file_);
  std::filesystem::remove(Path());
  EXPECT_EQ(ConfigurePrinterWithCaptures(1), Status::kFileNotFound);
}

}  // namespace
}  // namespace tessaly
