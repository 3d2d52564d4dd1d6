// PDF devices, read back with poppler's tools: the words and where they
// stand (pdftotext -bbox), the images of each page (pdfimages -list) and the
// fonts (pdffonts). The header images are small PNGs of tests/fixtures/pdf.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/string_tables.h"
#include "output/pdf_document.h"
#include "output/report.h"
#include "platform/fault_env.h"
#include "tests/output/output_fixture.h"
#include "tests/output/poppler.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;
using namespace pdf_reading;

const std::string kFixtures = std::string(TESSALY_FIXTURES) + "/pdf/";

class PdfTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    if (access("/usr/bin/pdftotext", X_OK) != 0) {
      GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps.sh)";
    }
    fs::copy_file(kFixtures + "header.png", dir_ + "/pdf_header.png");
  }
  void TearDown() override {
    EXPECT_EQ(OpenPdfDocuments(), 0);
    OutputTest::TearDown();
  }
  std::string Path(const std::string& name) { return dir_ + "/" + name; }

  // Writes `texts` to a device opened with `spec` and closes it.
  Status Print(const std::string& spec, const std::vector<std::string>& texts) {
    AreaMark mark;
    Device d;
    Status s = DeviceOpen(Slice::Of(spec), &d);
    if (!s.ok()) return mark.Release(s);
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
};

TEST_F(PdfTest, LinesStandWhereTheLayoutPutsThem) {
  ASSERT_EQ(Print("f.pdf /LP:66",
                  {"Factura 2025/001\r\n", "==========  ===\r\n", "\r\n",
                   "Cami\xF3n de ca\xF1" "a  12,50 \x80\r\n", "Fin"}),
            Status::kOk)
      << Detail();
  std::vector<PdfWord> words = Words(Path("f.pdf"));
  const PdfWord* first = Find(words, "Factura");
  ASSERT_NE(first, nullptr) << Output("pdftotext " + Path("f.pdf") + " -");
  // Baseline 80 points under the top (842 - 80): the word's box ends just
  // below it, its left edge at x = 80.
  EXPECT_NEAR(first->x, 80, 0.5);
  EXPECT_NEAR(first->bottom, 80, 3);
  // The rule is not drawn, yet its line and the blank line keep their
  // place: each line is 10 points below the one before.
  for (const PdfWord& w : words) EXPECT_EQ(w.text.find('='), std::string::npos) << w.text;
  const PdfWord* accents = Find(words, "Cami\xC3\xB3n");
  ASSERT_NE(accents, nullptr);
  EXPECT_NEAR(accents->bottom - first->bottom, 30, 0.5);
  EXPECT_NE(Find(words, "ca\xC3\xB1" "a"), nullptr);
  EXPECT_NE(Find(words, "\xE2\x82\xAC"), nullptr) << "the euro sign";
  // Courier, 10 points: "Cami\xF3n de ca\xF1" "a  12,50" lays 6 points per
  // character, so the amount starts 16 characters in.
  const PdfWord* amount = Find(words, "12,50");
  ASSERT_NE(amount, nullptr);
  EXPECT_NEAR(amount->x, 80 + 16 * 6, 0.5);
  EXPECT_NE(Find(words, "Fin"), nullptr) << "a last line without a line break is shown too";

  std::string fonts = Output("pdffonts " + Path("f.pdf"));
  EXPECT_NE(fonts.find("Courier"), std::string::npos) << fonts;
  EXPECT_EQ(ImagePages(Path("f.pdf")), std::vector<int>{1});
}

TEST_F(PdfTest, FontSizeCharactersAtTheStartAndTheEndOfALine) {
  ASSERT_EQ(Print("f.pdf /LP:66", {"Normal\r\n", "\x0E" "Grande\r\n",
                                   "Normal2\x0F\r\n", "peque\xF1o\r\n", "\x12" "Otra\r\n"}),
            Status::kOk)
      << Detail();
  std::vector<PdfWord> words = Words(Path("f.pdf"));
  auto height = [&](const std::string& text) {
    const PdfWord* w = Find(words, text);
    return w == nullptr ? 0.0 : w->bottom - w->top;
  };
  double ten = height("Normal");
  ASSERT_GT(ten, 0);
  EXPECT_NEAR(height("Grande") / ten, 1.4, 0.02) << "0x0E at the start: 14 points";
  EXPECT_NEAR(height("Normal2") / ten, 1.4, 0.02) << "a size stays; one at the end is for the next lines";
  EXPECT_NEAR(height("peque\xC3\xB1o") / ten, 0.6, 0.02) << "0x0F: 6 points";
  EXPECT_NEAR(height("Otra") / ten, 1.0, 0.02) << "0x12: 10 points";
  // Every line goes down 10 points whatever its size.
  EXPECT_NEAR(Find(words, "Otra")->bottom - Find(words, "Normal")->bottom, 40, 1);
}

TEST_F(PdfTest, APageBreakStartsAPageWithTheHeaderAgain) {
  // Four lines a page: the fifth line is on page 2, again at the top; a
  // page started by a size character keeps that size.
  std::vector<std::string> texts;
  for (int i = 1; i <= 4; ++i) texts.push_back("Linea" + std::to_string(i) + "\r\n");
  texts.push_back("\x0E" "Segunda\r\n");
  ASSERT_EQ(Print("f.pdf /LP:4", texts), Status::kOk) << Detail();
  std::vector<PdfWord> words = Words(Path("f.pdf"));
  const PdfWord* one = Find(words, "Linea1");
  const PdfWord* two = Find(words, "Segunda");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(one->page, 1);
  EXPECT_EQ(Find(words, "Linea4")->page, 1);
  EXPECT_EQ(two->page, 2);
  EXPECT_NEAR(two->bottom, one->bottom, 1.5);
  EXPECT_NEAR((two->bottom - two->top) / (one->bottom - one->top), 1.4, 0.02);
  EXPECT_EQ(ImagePages(Path("f.pdf")), (std::vector<int>{1, 2}));
  EXPECT_NE(Output("pdfinfo " + Path("f.pdf")).find("Pages:           2"), std::string::npos);
}

TEST_F(PdfTest, TheReportsImageIsDrawnAtItsSize) {
  // The report engine chooses pdf_<document>.png over pdf_header.png.
  fs::copy_file(kFixtures + "other.png", Path("pdf_carta.png"));
  Write("carta.pdc", " 1  1Estimado cliente:\r\n 3  1" + std::string(20, '=') + "\r\n 4  1Fin\r\n");
  AreaMark mark;
  PrintRequest request;
  request.device_spec = "carta.pdf /LP:10";
  request.document = "carta.pdc";
  request.progress_mode = "NONE";
  ASSERT_EQ(PrintDocument(request), Status::kOk) << Detail();
  std::string list = Output("pdfimages -list " + Path("carta.pdf"));
  EXPECT_NE(list.find("  120    30  rgb"), std::string::npos) << list;
  EXPECT_TRUE(strtab::Get(kOutputTable, kPdfHeaderItem).empty()) << "cleared at close";
  std::vector<PdfWord> words = Words(Path("carta.pdf"));
  ASSERT_NE(Find(words, "Estimado"), nullptr);
  EXPECT_NE(Find(words, "Fin"), nullptr);
  for (const PdfWord& w : words) EXPECT_EQ(w.text.find('='), std::string::npos);
}

TEST_F(PdfTest, BadHeaderImagesAndFoldersNameTheFile) {
  // No header image at all: 164 naming pdf_header.png, no file made.
  fs::remove(Path("pdf_header.png"));
  EXPECT_EQ(Print("a.pdf", {"x"}), Status::kFileNotFound);
  EXPECT_NE(Detail().find("pdf_header.png"), std::string::npos) << Detail();
  EXPECT_FALSE(fs::exists(Path("a.pdf")));

  // An image that is not a PNG.
  Write("pdf_header.png", "GIF89a not a png");
  EXPECT_EQ(Print("a.pdf", {"x"}), Status::kBadInputData);
  EXPECT_NE(Detail().find("pdf_header.png"), std::string::npos) << Detail();
  EXPECT_FALSE(fs::exists(Path("a.pdf")));
  fs::copy_file(kFixtures + "header.png", Path("pdf_header.png"),
                fs::copy_options::overwrite_existing);

  // A folder that does not exist.
  Status s = Print(dir_ + "/no/a.pdf", {"x"});
  EXPECT_TRUE(s.failed());
  EXPECT_NE(Detail().find("a.pdf"), std::string::npos) << Detail();
}

TEST_F(PdfTest, ADiskThatFillsLeavesTheOldFileWhole) {
  ASSERT_EQ(Print("f.pdf", {"Primera version\r\n"}), Status::kOk) << Detail();
  std::string before = Read("f.pdf");
  platform::FaultEnv env;
  {
    platform::ScopedEnv use(&env);
    env.set_torn_writes(true);
    env.FailNth(platform::FaultEnv::kWrite, 1, ENOSPC, true);
    EXPECT_EQ(Print("f.pdf", {"Segunda version\r\n"}), Status::kDiskWriteError);
  }
  EXPECT_NE(Detail().find("f.pdf"), std::string::npos) << Detail();
  EXPECT_EQ(Read("f.pdf"), before);
  for (const auto& e : fs::directory_iterator(dir_)) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "f.pdf" || name == "pdf_header.png") << "left behind: " << name;
  }
}

TEST_F(PdfTest, EightDocumentsAtOnce) {
  std::vector<Device> devices(9);
  AreaMark mark;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(DeviceOpen(Slice::Of("d" + std::to_string(i) + ".pdf"), &devices[i]), Status::kOk);
  }
  EXPECT_EQ(DeviceOpen("d8.pdf", &devices[8]), Status::kOutOfMemory);
  ASSERT_EQ(DeviceClose(&devices[0]), Status::kOk);
  ASSERT_EQ(DeviceOpen("d8.pdf", &devices[8]), Status::kOk) << "a closed slot is free again";
  for (Device& d : devices) ASSERT_EQ(DeviceClose(&d), Status::kOk);
  EXPECT_TRUE(fs::exists(Path("d8.pdf")));
}

TEST_F(PdfTest, AbandonedOutputWritesNothing) {
  AreaMark mark;
  Device d;
  ASSERT_EQ(DeviceOpen("f.pdf", &d), Status::kOk);
  ASSERT_EQ(DeviceWrite(&d, "medio documento\r\n"), Status::kOk);
  DeviceAbandon(&d);
  EXPECT_FALSE(fs::exists(Path("f.pdf")));
}

TEST_F(PdfTest, AQueueOptionPrintsTheFinishedPdf) {
  spooler_.queues = {"Oficina"};
  ASSERT_EQ(SetEnvironment(kEnvDescription, "Tienda"), Status::kOk);
  ASSERT_EQ(Print("f.pdf /LP:66 /QUEUE:Oficina", {"Para imprimir\r\n"}), Status::kOk) << Detail();
  ASSERT_EQ(spooler_.jobs.size(), 1u);
  EXPECT_EQ(spooler_.jobs[0].queue, "Oficina");
  EXPECT_EQ(spooler_.jobs[0].title, "Tienda");
  EXPECT_EQ(spooler_.jobs[0].format, "application/pdf");
  EXPECT_TRUE(spooler_.jobs[0].finished);
  EXPECT_EQ(spooler_.jobs[0].bytes, Read("f.pdf"));

  // A queue that does not exist is refused before anything is printed.
  EXPECT_EQ(Print("g.pdf /QUEUE:NoHay", {"x"}), Status::kBadInputData);
  EXPECT_NE(Detail().find("NoHay"), std::string::npos) << Detail();
  EXPECT_FALSE(fs::exists(Path("g.pdf")));
  EXPECT_EQ(spooler_.jobs.size(), 1u);
}

}  // namespace
}  // namespace tessaly
