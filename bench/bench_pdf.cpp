// Report lines to a PDF device beside libharu writing the same lines alone.
//
//   bench_pdf [N] [folder]
//
// N lines (default 100,000) of an article list on pages of 66 lines, the
// way the report engine writes them: the device moved to each line's row,
// then the values one at a time with a blank between them (code,
// description with accents, amount with the euro sign), a heading of two
// lines and its rule on every page, under the header image. The anchor makes
// the same pages with libharu directly in the same run: the image, Courier
// in code page 1252 at 10 points, one shown text per line, saved to a file.
// Both documents must hold the same number of pages. The ratio is ours /
// libharu's.
#include <hpdf.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "output/device.h"

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

constexpr int kPage = 66;
constexpr int kFirstRow = 4;
constexpr int kLastRow = kPage - 3;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

[[noreturn]] void Die(const char* what, int code) {
  std::fprintf(stderr, "bench_pdf: %s (%d)\n", what, code);
  std::exit(1);
}

struct Line {
  std::string code, descr, amount;
};

std::vector<Line> MakeLines(int n) {
  std::vector<Line> v(static_cast<size_t>(n));
  uint64_t seed = 20250101;
  char buffer[64];
  for (int i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    Line& l = v[static_cast<size_t>(i)];
    std::snprintf(buffer, sizeof buffer, "%06d", i + 1);
    l.code = buffer;
    std::snprintf(buffer, sizeof buffer, "Cami\xF3n de pi\xF1" "a n\xBA %-14d", i + 1);
    l.descr = buffer;
    unsigned cents = static_cast<unsigned>(seed % 10000000);
    std::snprintf(buffer, sizeof buffer, "%7u,%02u \x80", cents / 100, cents % 100);
    l.amount = buffer;
  }
  return v;
}

const char kHeading[] = "LISTADO DE ART\xCD" "CULOS";
const char kTitles[] = "C\xF3" "digo Descripci\xF3n                        Importe";
const char kRule[] = "========================================================";

// Ours: the device layer and its PDF writer, as a report drives them.
double Ours(const std::vector<Line>& lines, int* pages) {
  auto start = std::chrono::steady_clock::now();
  AreaMark mark;
  Device d;
  Status s = DeviceOpen("ours.pdf /LP:66 /WD:0", &d);
  if (!s.ok()) Die("open the PDF device", s.code());
  auto put = [&](const std::string& text) {
    Status w = DeviceWrite(&d, Slice::Of(text));
    if (!w.ok()) Die("write", w.code());
  };
  auto move = [&](int row) {
    Status p = DevicePosition(&d, row, 1);
    if (!p.ok()) Die("position", p.code());
  };
  auto heading = [&] {
    move(1);
    put(kHeading);
    move(2);
    put(kTitles);
    move(3);
    put(kRule);
  };
  int row = kLastRow + 1;
  for (const Line& l : lines) {
    if (row > kLastRow) {
      if (d.line != 1 || d.page != 1 || d.column != 1) move(1);
      heading();
      row = kFirstRow;
    }
    move(row++);
    put(l.code);
    put(" ");
    put(l.descr);
    put(" ");
    put(l.amount);
  }
  move(1);
  *pages = d.page - 1;
  s = DeviceClose(&d);
  if (!s.ok()) Die("close", s.code());
  return Seconds(start);
}

void OnError(HPDF_STATUS error, HPDF_STATUS detail, void*) {
  Die("libharu", static_cast<int>(error) * 1000 + static_cast<int>(detail));
}

// The anchor: the same pages with libharu alone.
double Anchor(const std::vector<Line>& lines, const std::string& image, int* pages) {
  auto start = std::chrono::steady_clock::now();
  HPDF_Doc pdf = HPDF_New(&OnError, nullptr);
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Image png = HPDF_LoadPngImageFromFile(pdf, image.c_str());
  HPDF_Font font = HPDF_GetFont(pdf, "Courier", "CP1252");
  HPDF_Page page = nullptr;
  *pages = 0;
  int row = kLastRow + 1;
  std::string text;
  for (const Line& l : lines) {
    if (row > kLastRow) {
      if (page != nullptr) HPDF_Page_EndText(page);
      page = HPDF_AddPage(pdf);
      ++*pages;
      float h = HPDF_Page_GetHeight(page);
      float ih = static_cast<float>(HPDF_Image_GetHeight(png));
      HPDF_Page_DrawImage(page, png, 0, h - ih, static_cast<float>(HPDF_Image_GetWidth(png)), ih);
      HPDF_Page_BeginText(page);
      HPDF_Page_MoveTextPos(page, 80, h - 80);
      HPDF_Page_SetFontAndSize(page, font, 10);
      HPDF_Page_ShowText(page, kHeading);
      HPDF_Page_MoveTextPos(page, 0, -10);
      HPDF_Page_ShowText(page, kTitles);
      HPDF_Page_MoveTextPos(page, 0, -20);  // the rule is not drawn
      row = kFirstRow;
    }
    text = l.code + " " + l.descr + " " + l.amount;
    HPDF_Page_ShowText(page, text.c_str());
    HPDF_Page_MoveTextPos(page, 0, -10);
    ++row;
  }
  HPDF_Page_EndText(page);
  if (HPDF_SaveToFile(pdf, "anchor.pdf") != HPDF_OK) Die("save", 0);
  HPDF_Free(pdf);
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "bench_pdf";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);
  fs::copy_file(fs::path(TESSALY_SOURCE_DIR) / "apps/tessaly/pdf_header.png",
                folder / "pdf_header.png");
  (void)SetEnvironment(kEnvDefaultFolder, Slice::Of(folder.string()));

  std::vector<Line> lines = MakeLines(n);
  int our_pages = 0, anchor_pages = 0;
  // Each side five times in turn, the best time counted, so that neither
  // pays alone for a cold cache or a busy machine.
  double ours = 1e9, anchor = 1e9;
  for (int round = 0; round < 5; ++round) {
    anchor = std::min(anchor, Anchor(lines, (folder / "pdf_header.png").string(), &anchor_pages));
    ours = std::min(ours, Ours(lines, &our_pages));
  }
  if (our_pages != anchor_pages) {
    std::fprintf(stderr, "bench_pdf: %d pages against the anchor's %d\n", our_pages, anchor_pages);
    return 1;
  }
  std::printf("bench_pdf: %d lines, %d pages\n", n, our_pages);
  std::printf("  tessaly PDF device  %8.3f s  (%zu bytes)\n", ours,
              static_cast<size_t>(fs::file_size(folder / "ours.pdf")));
  std::printf("  libharu alone       %8.3f s  (%zu bytes)\n", anchor,
              static_cast<size_t>(fs::file_size(folder / "anchor.pdf")));
  std::printf("  ratio               %8.2f  (goal <= 1.50)\n", ours / anchor);
  return 0;
}
