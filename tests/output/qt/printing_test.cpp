// Desktop printing ("WINPRN") on the offscreen platform: the pages go to a
// PDF file (the print-to-file of the tests) or, as in a run without a
// display, to the default print queue; they are read back with poppler's
// tools and compared page by page with the text printed.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/flags.h"
#include "output/qt/qt_printing.h"
#include "tests/output/output_fixture.h"
#include "tests/output/poppler.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace pdf_reading;

// The lines of each page as pdftotext lays them out, trimmed, runs of blanks
// as one, blank lines left out.
std::vector<std::vector<std::string>> PageLines(const std::string& pdf) {
  std::string text = Output("pdftotext -layout '" + pdf + "' -");
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  for (char c : text) {
    if (c == '\f') {
      pages.emplace_back();
    } else if (c == '\n') {
      size_t a = line.find_first_not_of(' ');
      if (a != std::string::npos) pages.back().push_back(line.substr(a, line.find_last_not_of(' ') - a + 1));
      line.clear();
    } else if (c != ' ' || line.empty() || line.back() != ' ') {
      line.push_back(c);
    }
  }
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

class DesktopPrintTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    if (access("/usr/bin/pdftotext", X_OK) != 0) {
      GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps.sh)";
    }
    InstallQtPrinting();
    ASSERT_TRUE(SetBits(kSysCompat, 0x80) || TestBits(kSysCompat, 0x80));
    pdf_ = dir_ + "/winprn.pdf";
    PrintToFileForTests(pdf_);
  }
  void TearDown() override {
    PrintToFileForTests("");
    ClearBits(kSysCompat, 0x80);
    OutputTest::TearDown();
    RemoveQtPrinting();
  }

  // Prints `texts` on a device opened with `spec`.
  Status Print(const std::string& spec, const std::vector<std::string>& texts,
               uint16_t* lines_per_page = nullptr) {
    AreaMark mark;
    Device d;
    Status s = DeviceOpen(Slice::Of(spec), &d);
    if (!s.ok()) return mark.Release(s);
    if (lines_per_page != nullptr) *lines_per_page = d.lines_per_page;
    EXPECT_EQ(d.kind, kDevDesktopPrint);
    for (const std::string& t : texts) {
      s = DeviceWrite(&d, Slice::Of(t));
      if (!s.ok()) {
        DeviceAbandon(&d);
        return mark.Release(s);
      }
    }
    s = DeviceFinish(&d);
    Status c = DeviceClose(&d);
    return mark.Release(s.ok() ? c : s);
  }

  std::string pdf_;
};

std::vector<std::string> Numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("Linea " + std::to_string(i) + " de la lista\r\n");
  return lines;
}

TEST_F(DesktopPrintTest, PagesHoldTheirLinesUprightAndAcross) {
  struct Case {
    const char* spec;
    int lines;
    int per_page;
  };
  for (const Case& c : {Case{"WINPRN", 70, 64}, Case{"WINPRN /LANDSCAPE", 40, 36}}) {
    SCOPED_TRACE(c.spec);
    uint16_t counted = 0;
    ASSERT_EQ(Print(c.spec, Numbered(c.lines), &counted), Status::kOk) << Detail();
    EXPECT_EQ(counted, c.per_page) << "the device counts the pages' lines";
    std::vector<std::vector<std::string>> pages = PageLines(pdf_);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].size(), static_cast<size_t>(c.per_page));
    ASSERT_EQ(pages[1].size(), static_cast<size_t>(c.lines - c.per_page));
    for (int i = 0; i < c.lines; ++i) {
      const std::string& got = i < c.per_page ? pages[0][i] : pages[1][i - c.per_page];
      EXPECT_EQ(got, "Linea " + std::to_string(i + 1) + " de la lista");
    }
    std::string info = Output("pdfinfo '" + pdf_ + "'");
    EXPECT_NE(info.find(c.lines == 40 ? "842 x 595" : "595 x 842"), std::string::npos) << info;
  }
}

TEST_F(DesktopPrintTest, AccentsTheEuroAndAPageStartedByTheDevice) {
  // The device's own count starts page 2 (/LP:3): the fourth line is on a
  // new sheet though the sheet has room.
  ASSERT_EQ(Print("WINPRN /LP:3", {"Cami\xF3n 12,50 \x80\r\n", "A\xF1o\r\n", "tres\r\n", "cuatro"}),
            Status::kOk)
      << Detail();
  std::vector<std::vector<std::string>> pages = PageLines(pdf_);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"Cami\xC3\xB3n 12,50 \xE2\x82\xAC", "A\xC3\xB1o", "tres"}));
  EXPECT_EQ(pages[1], (std::vector<std::string>{"cuatro"}));
}

// A second document on the same device counts its pages from 1 again, and
// still starts a sheet of its own; a picture (an invoice's QR code) goes on
// the page the device is on, though no text reached it yet.
TEST_F(DesktopPrintTest, APictureGoesOnTheSheetOfTheDocumentItBelongsTo) {
  std::string png;
  {
    std::ifstream in(TESSALY_FIXTURES "/../../apps/tessaly/pdf_header.png", std::ios::binary);
    png.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_FALSE(png.empty());
  AreaMark mark;
  Device d;
  ASSERT_EQ(DeviceOpen("WINPRN /LP:3", &d), Status::kOk) << Detail();
  ASSERT_TRUE(DeviceDrawsImages(d));
  ASSERT_EQ(DeviceWrite(&d, "uno\r\n"), Status::kOk);
  ASSERT_EQ(DevicePosition(&d, 1, 1), Status::kOk);  // the end of the first document
  d.page = 1;                                        // the second counts from 1
  DeviceImage image;
  image.png = png;
  image.size_mm = 40;
  image.column = 20;
  image.legend = "VERI*FACTU";
  ASSERT_EQ(DeviceDrawImage(&d, image), Status::kOk) << Detail();
  ASSERT_EQ(DeviceWrite(&d, "dos\r\n"), Status::kOk);
  image.png = "not a picture";
  EXPECT_EQ(DeviceDrawImage(&d, image), Status::kBadInputData);
  ASSERT_EQ(DeviceClose(&d), Status::kOk);
  std::vector<std::vector<std::string>> pages = PageLines(pdf_);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], (std::vector<std::string>{"uno"}));
  EXPECT_EQ(pages[1], (std::vector<std::string>{"dos", "VERI*FACTU"}));
  const std::string images = Output("pdfimages -list '" + pdf_ + "'");
  EXPECT_TRUE(std::regex_search(images, std::regex(R"(\n\s*2\s+\d+\s+image\s+595\s+60\s)"))) << images;
  EXPECT_FALSE(std::regex_search(images, std::regex(R"(\n\s*1\s+\d+\s+image)"))) << images;
}

TEST_F(DesktopPrintTest, WidthAndAttributeCodesChangeTheFontUntilChanged) {
  ASSERT_EQ(Print("WINPRN", {"NNNNNNNNNN\r\n", "\x0F" "CCCCCCCCCC\r\n", "DDDDDDDDDD\r\n",
                             "\x0E" "WWWWWWWWWW\r\n", "\x12\x1C" "BBBBBBBBBB\r\n",
                             "\x1D\x1E" "IIIIIIIIII\r\n", "\x1F\x10" "UUUUUUUUUU\x11\r\n"}),
            Status::kOk)
      << Detail();
  std::vector<PdfWord> words = Words(pdf_);
  auto width = [&](const std::string& text) {
    const PdfWord* w = Find(words, text);
    return w == nullptr ? 0.0 : w->right - w->x;
  };
  double normal = width("NNNNNNNNNN");
  ASSERT_GT(normal, 0);
  // Upright A4 at 600 dpi: the base is about 108, so condensed (64) is
  // about 0.59 of it and wide (208) about 1.9.
  double condensed = width("CCCCCCCCCC") / normal;
  EXPECT_GT(condensed, 0.5);
  EXPECT_LT(condensed, 0.7);
  EXPECT_NEAR(width("DDDDDDDDDD") / normal, condensed, 0.01) << "a line without codes keeps the font";
  double wide = width("WWWWWWWWWW") / normal;
  EXPECT_GT(wide, 1.7);
  EXPECT_LT(wide, 2.1);
  EXPECT_NEAR(width("BBBBBBBBBB") / normal, 1.0, 0.01);
  // Bold, then italic, then neither: the faces the document uses.
  std::string fonts = Output("pdffonts '" + pdf_ + "'");
  EXPECT_NE(fonts.find("DejaVuSansMono-Bold"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("DejaVuSansMono-Oblique"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("DejaVuSansMono "), std::string::npos) << fonts;
}

TEST_F(DesktopPrintTest, WithoutADisplayThePagesGoToTheDefaultQueue) {
  PrintToFileForTests("");
  // No default queue: 141, nothing printed.
  EXPECT_EQ(Print("WINPRN", {"x"}), Status::kInternalError);
  EXPECT_TRUE(spooler_.jobs.empty());

  // A default queue the print service does not know: 163 naming it.
  spooler_.default_queue = "Oficina";
  EXPECT_EQ(Print("WINPRN", {"x"}), Status::kBadInputData);
  EXPECT_NE(Detail().find("Oficina"), std::string::npos) << Detail();
  EXPECT_TRUE(spooler_.jobs.empty());

  spooler_.queues = {"Oficina"};
  ASSERT_EQ(Print("WINPRN", Numbered(3)), Status::kOk) << Detail();
  ASSERT_EQ(spooler_.jobs.size(), 1u);
  EXPECT_EQ(spooler_.jobs[0].queue, "Oficina");
  EXPECT_EQ(spooler_.jobs[0].format, "application/pdf");
  EXPECT_TRUE(spooler_.jobs[0].finished);
  Write("job.pdf", spooler_.jobs[0].bytes);
  std::vector<std::vector<std::string>> pages = PageLines(dir_ + "/job.pdf");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].size(), 3u);
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().extension().string() == ".part", false) << e.path();
  }
}

TEST_F(DesktopPrintTest, AbandonedPrintingLeavesNoFile) {
  AreaMark mark;
  Device d;
  ASSERT_EQ(DeviceOpen("WINPRN", &d), Status::kOk) << Detail();
  ASSERT_EQ(DeviceWrite(&d, "a medias\r\n"), Status::kOk);
  DeviceAbandon(&d);
  EXPECT_FALSE(fs::exists(pdf_));
  EXPECT_FALSE(fs::exists(pdf_ + ".part"));
}

}  // namespace
}  // namespace tessaly
