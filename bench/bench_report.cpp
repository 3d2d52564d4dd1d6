// A list report beside stdio writing the same lines.
//
//   bench_report [N] [folder]
//
// N articles (default 100,000), each a code, a description, a quantity and
// a price, in a data file of the engine. Ours: a print document with two
// header lines repeated on every page of 66 lines and one detail line
// whose masks show the four fields (empty expressions) and the amount
// (QTY{}*PRICE{}) with Spanish separators, printed to a text file by the
// report engine: the record walk, the expressions, the masks, the page
// breaks and the device's accounting. Stdio: the same N lines, from the
// same values held in memory, formatted with snprintf (thousands separators
// put in by hand) and written with fputs into pages of the same shape. Both
// files must come out byte for byte the same; the ratio is ours / stdio's,
// each the best of five runs.
// Building the data file is not timed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/string_area.h"
#include "data/builtins/builtins_data.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/datafile_structures.h"
#include "data/records/record_ops.h"
#include "expr/functions.h"
#include "expr/variables.h"
#include "output/device_commands.h"
#include "output/report.h"

namespace {

using namespace tessaly;
namespace fs = std::filesystem;

constexpr int kPage = 66;
constexpr int kRuns = 5;
constexpr int kFirstDetailRow = 4;
constexpr int kLastDetailRow = kPage - 3;  // the engine's default bottom
const char kTitle[] = "Listado de art\xed" "culos";
const char kHeads[] =
    "C\xf3" "digo   Descripci\xf3n                     Cantidad     Precio      Importe";

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

[[noreturn]] void Die(const std::string& what, int code = 0) {
  std::fprintf(stderr, "bench_report: %s (%d)\n", what.c_str(), code);
  std::exit(1);
}

struct Article {
  std::string code, descr;
  long qty;          // whole units
  long price_cents;  // 5 to 99,999
};

std::vector<Article> MakeArticles(int n) {
  std::mt19937 random(20261213);
  const char* words[] = {"Tornillo", "Tuerca", "Arandela", "Bombilla", "Cable", "Pintura",
                         "Caf\xe9", "Aceite", "Libro", "Silla", "Martillo", "Enchufe"};
  const char* kinds[] = {"est\xe1ndar", "profesional", "econ\xf3mico", "de ocasi\xf3n", "premium"};
  std::vector<Article> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    char code[16];
    std::snprintf(code, sizeof code, "A%07d", i + 1);
    std::string descr = std::string(words[random() % 12]) + " " + kinds[random() % 5] + " " +
                        std::to_string(random() % 100);
    out.push_back({code, descr, static_cast<long>(random() % 999) + 1,
                   static_cast<long>(random() % 99995) + 5});
  }
  return out;
}

// ---- Stdio -------------------------------------------------------------------------------

// Cents as "1.234,56" right-aligned in `width`.
void Money(char* out, size_t size, long long cents, int width) {
  char digits[32];
  std::snprintf(digits, sizeof digits, "%lld", cents / 100);
  std::string whole;
  int len = static_cast<int>(std::strlen(digits));
  for (int i = 0; i < len; ++i) {
    if (i > 0 && (len - i) % 3 == 0) whole += '.';
    whole += digits[i];
  }
  char text[48];
  std::snprintf(text, sizeof text, "%s,%02lld", whole.c_str(), cents % 100);
  std::snprintf(out, size, "%*s", width, text);
}

void Blank(std::FILE* f, int* row) {
  std::fputs("\r\n", f);
  ++*row;
}

double RunStdio(const std::vector<Article>& articles, const fs::path& path) {
  auto t = std::chrono::steady_clock::now();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Die("cannot write " + path.string());
  int row = kPage + 1;  // a new page before the first line
  char qty[64], price[64], amount[64], line[256];
  for (const Article& a : articles) {
    if (row > kLastDetailRow) {
      if (row <= kPage) {
        while (row <= kPage) Blank(f, &row);
      }
      std::fputs(kTitle, f);
      std::fputs("\r\n", f);
      std::fputs(kHeads, f);
      std::fputs("\r\n\r\n", f);
      row = kFirstDetailRow;
    }
    Money(qty, sizeof qty, a.qty * 100LL, 10);
    Money(price, sizeof price, a.price_cents, 10);
    Money(amount, sizeof amount, a.qty * static_cast<long long>(a.price_cents), 12);
    std::snprintf(line, sizeof line, "%-8s %-30s %s %s %s\r\n", a.code.c_str(), a.descr.c_str(),
                  qty, price, amount);
    std::fputs(line, f);
    ++row;
  }
  while (row <= kPage) Blank(f, &row);
  std::fclose(f);
  return Seconds(t);
}

// ---- Ours --------------------------------------------------------------------------------

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void BuildDataFile(const std::vector<Article>& articles, const fs::path& folder) {
  WriteFile(folder / "BXDICC.DAT",
            "01**10ARTICULO\r\n01       008 ACODE\r\n01       030 ADESCR\r\n"
            "01       010 2QTY\r\n01       010 2PRICE\r\n31<0001008>\r\n");
  AreaMark mark;
  Status s = DictionaryLoad("BX", Slice::Of(folder.string()), Slice::Of(folder.string()));
  if (!s.ok()) Die("dictionary", s.code());
  s = OpenSet("articulo");
  if (s.code() >= 128) Die("open", s.code());
  for (const Article& a : articles) {
    AreaMark record;
    char qty[24], price[24];
    std::snprintf(qty, sizeof qty, "%ld.00", a.qty);
    std::snprintf(price, sizeof price, "%ld.%02ld", a.price_cents / 100, a.price_cents % 100);
    if (!FieldStore(1, 1, Slice::Of(a.code)).ok() || !FieldStore(1, 2, Slice::Of(a.descr)).ok() ||
        !FieldStore(1, 3, Slice(qty)).ok() || !FieldStore(1, 4, Slice(price)).ok()) {
      Die("store " + a.code);
    }
    s = DataFileInsert(1);
    if (!s.ok()) Die("insert " + a.code, s.code());
  }
  s = DataFileCommit(1);
  if (!s.ok()) Die("commit", s.code());
}

double RunOurs(const fs::path& folder, const fs::path& path) {
  const std::string P = "\x17", D = "\x19";
  const std::string document = (folder / "lista.pdc").string();
  WriteFile(document, std::string(" 1  1") + kTitle + P + P + "\r\n" + " 2  1" + kHeads + P + P +
                          "\r\n" + " 4  1" + std::string(8, '\\') + "|" +
                          std::string(30, '\\') + "|###,##0.00|###,##0.00|#,###,##0.00" + D +
                          ",,,,QTY{}*PRICE{}\r\n");
  if (DataFileSetKey(1, 1).code() >= 128 || DataFileMove(1, kMoveFirst).code() != 0) {
    Die("first article");
  }
  auto t = std::chrono::steady_clock::now();
  AreaMark mark;
  const std::string spec = path.string() + " /LP:66 /WD:80";
  PrintRequest request;
  request.device_spec = Slice::Of(spec);
  request.document = Slice::Of(document);
  request.upper_limit = "Z";
  request.progress_mode = "NONE";
  Status s = PrintDocument(request);
  double seconds = Seconds(t);
  if (!s.ok()) Die("print: " + GetDetail().str(), s.code());
  return seconds;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "bench_report";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::current_path(folder);

  ResizeArea(StringArea::kRuntimeSlotLimit);
  InitVariables();
  ResetFunctions();
  InstallDataBuiltinFunctions();
  UseStructuresForDataFiles();
  InstallRecordOperations();
  InstallOutput();
  SetWord(kPrecis, 2);
  if (!SetEnvironment(kEnvDefaultFolder, Slice::Of(folder.string())).ok()) Die("folder");
  // Spanish separators, as the demo's language file gives them (message 0019).
  const std::string spanish = std::string(",.'0123456789,-D',' NS','  ,NO,SI'") + '\0' +
                              "'enero,febrero,marzo,abril,mayo,junio,julio,agosto,septiembre,"
                              "octubre,noviembre,diciembre','[D] de [M] de [Y]'";
  if (!SetEnvironment(kEnvLocale, Slice::Of(spanish)).ok()) Die("language");

  std::vector<Article> articles = MakeArticles(n);
  BuildDataFile(articles, folder);

  const fs::path ours_file = folder / "ours.txt", stdio_file = folder / "stdio.txt";
  // Each side runs five times, in turn, and its best run counts: the machine
  // is shared, and a run that another process slowed says nothing of either.
  double stdio = 1e9, ours = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    stdio = std::min(stdio, RunStdio(articles, stdio_file));
    ours = std::min(ours, RunOurs(folder, ours_file));
  }
  const std::string a = ReadAll(ours_file), b = ReadAll(stdio_file);

  std::printf("list report of %d lines (%zu bytes), pages of %d lines\n", n, a.size(), kPage);
  std::printf("  report engine: %8.3f s  (%.2f us a line)\n", ours, ours * 1e6 / n);
  std::printf("  stdio:         %8.3f s  (%.2f us a line)\n", stdio, stdio * 1e6 / n);
  std::printf("  ratio ours / stdio: %.1f (goal: at most 3)\n", stdio > 0 ? ours / stdio : 0.0);
  if (a != b) {
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    std::printf("  OUTPUTS DIFFER at byte %zu\n", at);
    return 1;
  }
  std::printf("  outputs identical\n");
  DataFileCloseAll().ok();
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(folder);
  return 0;
}
