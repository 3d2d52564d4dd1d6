/*
 * Checks the building blocks of the invoice QR code and the SEPA direct debit: the validation
 * address, its encoding into a QR bitmap and PNG, and the VERIFACTU$ expression function that
 * returns the address and writes the image. It also checks creditor identifiers, IBAN validation
 * and the pain.008 XML text. Decode runs zbarimg on a written PNG. When zbarimg is missing, the
 * image checks are skipped and only the text and bitmap checks run. AppTest provides a scratch
 * folder and Eval with the application's functions registered.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/invoice_qr.h"
#include "app/sepa.h"
#include "tests/app/app_fixture.h"

namespace tessaly {
namespace {

using InvoiceQr = AppTest;
using Sepa = AppTest;

// What zbarimg reads from an image, or nothing when it is not installed.
std::string Decode(const std::string& png, bool* available) {
  *available = std::system("command -v zbarimg >/dev/null 2>&1") == 0;
  // The flag is set before any early return, so the caller can tell "not installed" from "read
  // nothing".
  if (!*available) return "";
  std::string command = "zbarimg --quiet --raw '" + png + "' 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(InvoiceQr, TheValidationAddress) {
  // The series is percent-encoded per byte ('/' as %2F, space as %20, '&' as %26). The amount in
  // cents is printed with two decimals: 24110 becomes 241.10 and -500 becomes -5.00. The extra
  // arguments switch to the test host and the path for invoices outside the system.
  EXPECT_EQ(ValidationUrl("89890001K", "12345678/G33", "01-01-2024", 24110),
            "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K&"
            "numserie=12345678%2FG33&fecha=01-01-2024&importe=241.10");
  EXPECT_EQ(ValidationUrl("B64717838", "A 25&1", "31-01-2025", -500, false, QrHost::kTest),
            "https://prewww2.aeat.es/wlpl/TIKE-CONT/ValidarQRNoVerifactu?nif=B64717838&"
            "numserie=A%2025%261&fecha=31-01-2025&importe=-5.00");
  // UTF-8, byte by byte.
  EXPECT_NE(ValidationUrl("B64717838", "Ñ-1", "01-01-2025", 100).find("numserie=%C3%91-1"), std::string::npos);
}

// The image decodes back to the address it was made of: the check a phone
// of the agency's inspector makes.
TEST_F(InvoiceQr, ThePngDecodesToTheAddress) {
  const std::string urls[] = {
      ValidationUrl("89890001K", "12345678/G33", "01-01-2024", 24110),
      ValidationUrl("B12345674", "A25-000123/Ñ", "31-12-2025", 123456789),
  };
  for (const std::string& url : urls) {
    QrBitmap bitmap;
    ASSERT_EQ(EncodeQr(url, &bitmap).code(), 0);
    EXPECT_GE(bitmap.size, 21);
    // Every valid side is 21, 25, 29, ..., so 21 is the smallest (version 1).
    EXPECT_EQ((bitmap.size - 17) % 4, 0);  // a QR code's side is 17 + 4 x version
    const std::string png = (Scratch() / "qr.png").string();
    ASSERT_EQ(WriteQrPng(url, png, 4).code(), 0);
    const std::string bytes = ReadAll(png);
    // The fixed eight-byte signature every PNG file begins with.
    ASSERT_EQ(bytes.compare(0, 8, "\x89PNG\r\n\x1a\n"), 0);
    bool available = false;
    const std::string decoded = Decode(png, &available);
    // Skipping inside the loop ends the whole test at the first address, after its bitmap and PNG
    // checks.
    if (!available) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    EXPECT_EQ(decoded, url);
  }
  QrBitmap none;
  // Empty text is refused as bad input, and 8000 bytes exceed what any QR version holds.
  EXPECT_EQ(EncodeQr("", &none).code(), Status::kBadInputData);
  EXPECT_EQ(EncodeQr(std::string(8000, 'x'), &none).code(), Status::kStringTooLong);
}

TEST_F(InvoiceQr, TheApplicationFunction) {
  const std::string png = (Scratch() / "f.png").string();
  // The date given as YYYYMMDD comes out as DD-MM-YYYY, and 241.1 comes out as 241.10. The same
  // call also writes the PNG that is decoded next.
  EXPECT_EQ(Eval("VERIFACTU$('QR';'89890001K';'12345678/G33';'20240101';241.1;'" + png + "')"),
            "https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR?nif=89890001K&"
            "numserie=12345678%2FG33&fecha=01-01-2024&importe=241.10");
  bool available = false;
  const std::string decoded = Decode(png, &available);
  if (available) {
    EXPECT_NE(decoded.find("importe=241.10"), std::string::npos);
  }
  // An unknown operation and a QR call with too few arguments both give the same error text
  // instead of an address.
  EXPECT_EQ(Eval("VERIFACTU$('NOTHING')"), "#147");
  EXPECT_EQ(Eval("VERIFACTU$('QR';'x')"), "#147");
}

TEST_F(Sepa, CreditorIdentifiers) {
  // The check digits come from the NIF and the suffix, with "000" as the default suffix. Lower
  // case is raised and the hyphen dropped. A NIF that fails its own check, or a suffix of two
  // characters, gives an empty result.
  EXPECT_EQ(CreditorIdentifier("47690558N", "ZZZ"), "ES23ZZZ47690558N");
  EXPECT_EQ(CreditorIdentifier("B85626240"), "ES77000B85626240");
  EXPECT_EQ(CreditorIdentifier("b-85626240", "001"), "ES77001B85626240");
  EXPECT_EQ(CreditorIdentifier("B85626241"), "");
  EXPECT_EQ(CreditorIdentifier("B85626240", "00"), "");
  EXPECT_EQ(CreditorIdentifier(""), "");
}

TEST_F(Sepa, Ibans) {
  struct Case {
    const char* text;
    bool valid;
    const char* normalized;
  };
  // Valid IBANs come back upper-cased with spaces removed. Invalid ones leave the expected
  // normalized text empty and are not compared.
  const Case cases[] = {
      {"ES5220381015916000398831", true, "ES5220381015916000398831"},
      {"es91 2100 0418 4502 0005 1332", true, "ES9121000418450200051332"},
      {"DE89370400440532013000", true, "DE89370400440532013000"},
      {"GB82WEST12345698765432", true, "GB82WEST12345698765432"},
      {"ES9121000418450200051333", false, ""},  // check digits
      {"ES0021000418450200051332", false, ""},
      // The IBAN check holds, the account's own control digits do not.
      {"ES1321000418400200051332", false, ""},
      {"ES91210004184502000513", false, ""},
      {"", false, ""},
      {"ES91-2100", false, ""},
  };
  for (const Case& c : cases) {
    std::string normalized;
    EXPECT_EQ(CheckIban(c.text, &normalized), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(normalized, c.normalized) << c.text;
    }
  }
}

// The message, field by field (no schema of it comes with Debian).
TEST_F(Sepa, ThePain008Message) {
  SepaCreditor creditor{"Comercial T\xE9ssaly, S.L. <&>", "ES77000B85626240", "ES9121000418450200051332",
                        "CAIXESBBXXX"};
  // Amounts are in cents and grouped by collection date. 12345 + 100 = 12445 falls on 31 January
  // (124.45) and 5 on 2 March, for 3 debits and 124.50 in all.
  std::vector<SepaDebit> debits = {
      {"A25-1-1", "TY-C00001", 20240115, "Mu\xF1oz & <Hijos>", "ES5220381015916000398831", "Factura A25-1", 20250131,
       12345},
      {"A25-2-1", "TY-C00002", 20240116, "Pe\xF1" "a", "ES9121000418450200051332", "Factura A25-2", 20250131, 100},
      {"A25-1-2", "TY-C00001", 20240115, "Mu\xF1oz", "ES5220381015916000398831", "Factura A25-1", 20250302, 5},
  };
  const std::string x = Pain008(creditor, debits, "TY20250201120000", "2025-02-01T12:00:00");
  // Steps one byte past each match, so overlapping occurrences are counted too.
  auto count = [&x](const std::string& what) {
    size_t n = 0;
    for (size_t at = x.find(what); at != std::string::npos; at = x.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(x.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0u);
  EXPECT_NE(x.find("xmlns=\"urn:iso:std:iso:20022:tech:xsd:pain.008.001.08\""), std::string::npos);
  EXPECT_NE(x.find("<GrpHdr>\n      <MsgId>TY20250201120000</MsgId>\n      <CreDtTm>2025-02-01T12:00:00</CreDtTm>\n"
                   "      <NbOfTxs>3</NbOfTxs>\n      <CtrlSum>124.50</CtrlSum>"),
            std::string::npos);
  // One payment block per collection date, each with its own totals.
  EXPECT_EQ(count("<PmtInf>"), 2u);
  EXPECT_NE(x.find("<NbOfTxs>2</NbOfTxs>\n      <CtrlSum>124.45</CtrlSum>"), std::string::npos);
  EXPECT_NE(x.find("<ReqdColltnDt>2025-01-31</ReqdColltnDt>"), std::string::npos);
  EXPECT_NE(x.find("<ReqdColltnDt>2025-03-02</ReqdColltnDt>"), std::string::npos);
  EXPECT_EQ(count("<PmtMtd>DD</PmtMtd>"), 2u);
  EXPECT_EQ(count("<LclInstrm><Cd>CORE</Cd></LclInstrm>"), 2u);
  EXPECT_EQ(count("<ChrgBr>SLEV</ChrgBr>"), 2u);
  EXPECT_EQ(count("<CdtrSchmeId><Id><PrvtId><Othr><Id>ES77000B85626240</Id><SchmeNm><Prtry>SEPA</Prtry>"), 2u);
  EXPECT_NE(x.find("<CdtrAgt><FinInstnId><BICFI>CAIXESBBXXX</BICFI>"), std::string::npos);
  EXPECT_NE(x.find("<InstdAmt Ccy=\"EUR\">123.45</InstdAmt>"), std::string::npos);
  EXPECT_NE(x.find("<MndtId>TY-C00001</MndtId><DtOfSgntr>2024-01-15</DtOfSgntr>"), std::string::npos);
  EXPECT_NE(x.find("<DbtrAcct><Id><IBAN>ES5220381015916000398831</IBAN>"), std::string::npos);
  EXPECT_NE(x.find("<EndToEndId>A25-1-2</EndToEndId>"), std::string::npos);
  // Names in the SEPA characters: no accents, nothing that is markup.
  EXPECT_NE(x.find("<Nm>Comercial Tessaly, S.L.</Nm>"), std::string::npos);
  // The accented letter becomes plain, '&', '<' and '>' are dropped, and the leftover double space
  // collapses to one.
  EXPECT_NE(x.find("<Dbtr><Nm>Munoz Hijos</Nm></Dbtr>"), std::string::npos);
  EXPECT_NE(x.find("<Dbtr><Nm>Pena</Nm></Dbtr>"), std::string::npos);
  EXPECT_EQ(x.find('&'), std::string::npos);
  // Equal counts of '<' and '>' with no '&' at all show that no name let markup characters
  // through.
  EXPECT_EQ(count("<"), count(">"));
}

}  // namespace
}  // namespace tessaly
