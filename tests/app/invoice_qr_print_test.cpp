// An invoice's QR code as a print document puts it on the page: drawn on a
// PDF (read back from the page's image by zbarimg), written out as the
// validation address on a device of text, and left out for an invoice that
// has no registration record.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/invoice_qr.h"
#include "app/invoice_registration.h"
#include "core/environment_table.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "data/builtins/builtins_data.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/datafile_structures.h"
#include "expr/variables.h"
#include "core/flags.h"
#include "output/device_commands.h"
#include "output/report.h"
#include "tests/app/app_fixture.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

const std::string P = "\x17";  // a positioned line

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool Installed(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

class InvoiceQrPrinting : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    StructClearAll();
    UseStructuresForDataFiles();
    InstallDataBuiltinFunctions();  // the report's totals
    InstallOutput();
    dir_text_ = Scratch().string();
    ASSERT_EQ(DictionaryLoad("TY", Slice::Of(dir_text_), Slice(TESSALY_SOURCE_DIR "/apps/tessaly")).code(), 0);
    (void)strtab::Set(strtab::kEnvironment, 2, "TYRBNQD1");
    (void)strtab::Set(strtab::kEnvironment, kEnvDefaultFolder, Slice::Of(dir_text_));
    fs::copy_file(TESSALY_SOURCE_DIR "/apps/tessaly/pdf_header.png", Scratch() / "pdf_header.png");
    ExprTest::Run("NIFEMP$='B12345674';EMPRESA$='Comercial Tessaly, S.L.'");
    invoices_ = FileByName(Slice("facturas"));
    ASSERT_GT(invoices_, 0);
    // A document with the code at the top right and its address (devices
    // of text) further down.
    WriteAll(Scratch() / "qr.pdc",
             " 1  1" + P + "VFQR$=VERIFACTU$('QRPRINT';'A25';NUM$;60);''\r\n" +
             " 1  1Factura|\\\\\\\\\\" + P + ",NUM$\r\n" +
             "20  1" + std::string(79, '\\') + P + "FN$MIDS(VFQR$;1;79)\r\n" +
             "21  1" + std::string(79, '\\') + P + "FN$MIDS(VFQR$;80;79)\r\n");
  }
  void TearDown() override {
    (void)DataFileCloseAll();
    StructClearAll();
    AppTest::TearDown();
  }
  // Issues invoice A25-<number> through the registration, its header
  // written as the batch writes it.
  void Issue(const std::string& number) {
    InvoiceFacts f;
    f.series = "A25";
    f.number = number;
    f.date = 20250131;
    f.customer_name = "Mu\xF1oz";
    f.customer_nif = "12345678Z";
    f.breakdown = {{2100, 10000, 2100}};
    f.total_quota = 2100;
    f.total_amount = 12100;
    ASSERT_EQ(RegisterInvoice(f, [&] {
                Status st = DataFileOpen(invoices_, 0);
                if (st.failed()) return st;
                ClearRecordBuffers(invoices_);
                for (auto [field, value] : {std::pair{"SERIES", std::string("A25")}, {"NUMBER", number}}) {
                  st = FieldStore(invoices_, FieldByName(invoices_, Slice(field)), Slice::Of(value));
                  if (!st.ok()) return st;
                }
                st = DataFileInsert(invoices_);
                return st.failed() ? st : DataFileCommit(invoices_);
              }).code(),
              0)
        << GetDetail().str();
  }
  // Prints invoice `number` (its number as a number field gives it) to
  // `device`.
  Status Print(const std::string& number, const std::string& device) {
    ExprTest::Run("NUM$='" + number + "'");
    SetWord(kCurFil, 0);  // a document over no file
    AreaMark mark;
    PrintRequest request;
    std::string spec = (Scratch() / device).string() + " /LP:30 /WD:80";
    request.device_spec = Slice::Of(spec);
    request.document = "qr.pdc";
    request.progress_mode = "NONE";
    return mark.Release(PrintDocument(request));
  }
  // What zbarimg reads on the first page of a PDF.
  std::string DecodePdf(const std::string& name) {
    const std::string pdf = (Scratch() / name).string();
    const std::string png = (Scratch() / "page").string();
    (void)Shell("pdftoppm -r 200 -f 1 -l 1 -png -singlefile '" + pdf + "' '" + png + "'");
    return Shell("zbarimg --quiet --raw '" + png + ".png'");
  }

  std::string dir_text_;
  int invoices_ = 0;
};

TEST_F(InvoiceQrPrinting, ThePdfCarriesTheCodeAndTextDevicesTheAddress) {
  Issue("7");
  const std::string url = ValidationUrl("B12345674", "A25-7", "31-01-2025", 12100);
  EXPECT_EQ(url,
            "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR"
            "?nif=B12345674&numserie=A25-7&fecha=31-01-2025&importe=121.00");

  // The number as a number field passes it.
  for (const char* number : {"7", "7.00", "000007"}) {
    SCOPED_TRACE(number);
    ASSERT_EQ(Print(number, "factura.txt").code(), 0) << GetDetail().str();
    const std::string text = ReadAll(Scratch() / "factura.txt");
    EXPECT_NE(text.find("VERI*FACTU " + url.substr(0, 79 - 11) + "\r\n" + url.substr(79 - 11)),
              std::string::npos)
        << text;
  }

  ASSERT_EQ(Print("7", "factura.pdf").code(), 0) << GetDetail().str();
  EXPECT_EQ(ReadAll(Scratch() / "factura.pdf").find("ValidarQR"), std::string::npos);
  if (!Installed("zbarimg") || !Installed("pdftoppm")) {
    GTEST_SKIP() << "zbarimg (zbar-tools) or pdftoppm (poppler-utils) is not installed";
  }
  EXPECT_EQ(DecodePdf("factura.pdf"), url);
  // The legend under the code, the text beside it untouched.
  const std::string words = Shell("pdftotext -layout '" + (Scratch() / "factura.pdf").string() + "' -");
  EXPECT_NE(words.find("VERI*FACTU"), std::string::npos) << words;
  EXPECT_NE(words.find("Factura 7"), std::string::npos) << words;
}

// An invoice that the batch has not registered yet prints without a code
// and without an address, and the print does not fail.
TEST_F(InvoiceQrPrinting, AnInvoiceWithoutItsRecordPrintsNoCode) {
  Issue("7");
  ASSERT_EQ(Print("8", "factura.txt").code(), 0) << GetDetail().str();
  EXPECT_EQ(ReadAll(Scratch() / "factura.txt").find("VERI*FACTU"), std::string::npos);
  ASSERT_EQ(Print("8", "factura.pdf").code(), 0) << GetDetail().str();
  if (!Installed("zbarimg") || !Installed("pdftoppm")) {
    GTEST_SKIP() << "zbarimg (zbar-tools) or pdftoppm (poppler-utils) is not installed";
  }
  EXPECT_EQ(DecodePdf("factura.pdf"), "");
  EXPECT_EQ(Shell("pdftotext '" + (Scratch() / "factura.pdf").string() + "' -").find("VERI*FACTU"),
            std::string::npos);
}

}  // namespace
}  // namespace tessaly
