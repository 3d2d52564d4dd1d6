/*
 * Tests SHA-256 hashing and the Spanish tax identifier checks. Sha256Hex gives an uppercase hex
 * digest. CheckTaxId first normalises the written text: it uppercases, drops spaces, dashes, dots
 * and an ES prefix, and pads a 7-digit DNI. It then classifies the result as DNI, NIE, personal or
 * CIF and checks its control character, reporting the fault and the control it expected. NIF$
 * exposes the same check in the expression language, with modes that return the normalised form,
 * the kind, or a message.
 */
#include "app/tax_ids.h"

#include <gtest/gtest.h>

#include <string>

#include "app/sha256.h"
#include "core/status.h"
#include "tests/app/app_fixture.h"

namespace tessaly {
namespace {

using TaxIds = AppTest;

TEST(Sha256, StandardVectors) {
  EXPECT_EQ(Sha256Hex(""), "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855");
  EXPECT_EQ(Sha256Hex("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  // Two blocks, and a length that puts the padding into a block of its own.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248D6A61D20638B8E5C026930C3E6039A33CE45964FF2167F6ECEDD419DB06C1");
  // A million bytes runs the hash over many blocks.
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "CDC76E5C9914FB9281A1C7E284D73E67F1809A48A497200E046D39CCC7112CD0");
}

TEST_F(TaxIds, ValidAndInvalidIdentifiers) {
  struct Case {
    const char* written;
    const char* normalized;
    TaxIdKind kind;
    TaxIdFault fault;
    char expected;
  };
  using K = TaxIdKind;
  using F = TaxIdFault;
  // 12345678 % 23 is 14, and letter 14 of the DNI table is Z, so "12345678Z" passes; "11111111T"
  // fails, and the check names H as expected.
  const Case cases[] = {
      {"12345678Z", "12345678Z", K::kDni, F::kNone, 0},
      {"00000000T", "00000000T", K::kDni, F::kNone, 0},
      {"11111111H", "11111111H", K::kDni, F::kNone, 0},
      {"89890001K", "89890001K", K::kDni, F::kNone, 0},
      {"11111111T", "11111111T", K::kDni, F::kControl, 'H'},
      {"X1111111G", "X1111111G", K::kNie, F::kNone, 0},
      {"X2482300W", "X2482300W", K::kNie, F::kNone, 0},
      {"X5253868R", "X5253868R", K::kNie, F::kNone, 0},
      {"X1111111A", "X1111111A", K::kNie, F::kControl, 'G'},
      {"L1111111G", "L1111111G", K::kPersonal, F::kNone, 0},
      {"M1234567L", "M1234567L", K::kPersonal, F::kNone, 0},
      {"A11111119", "A11111119", K::kCif, F::kNone, 0},
      {"B64717838", "B64717838", K::kCif, F::kNone, 0},
      {"J99216582", "J99216582", K::kCif, F::kNone, 0},
      {"Q2826000H", "Q2826000H", K::kCif, F::kNone, 0},
      {"B12345674", "B12345674", K::kCif, F::kNone, 0},
      {"A11111118", "A11111118", K::kCif, F::kControl, '9'},
      {"B64717839", "B64717839", K::kCif, F::kControl, '8'},
      // A letter-form CIF written with the digit, and a digit form with the
      // letter: the form decides.
      {"Q28260008", "Q28260008", K::kCif, F::kControl, 'H'},
      {"A1111111I", "A1111111I", K::kCif, F::kControl, '9'},
      // Forms that take either.
      {"G11111119", "G11111119", K::kCif, F::kNone, 0},
      {"G1111111I", "G1111111I", K::kCif, F::kNone, 0},
      // Normalising: case, separators, the VAT prefix, missing zeros.
      {" b-6471783.8 ", "B64717838", K::kCif, F::kNone, 0},
      {"ESB64717838", "B64717838", K::kCif, F::kNone, 0},
      {"x-1111111-g", "X1111111G", K::kNie, F::kNone, 0},
      {"1234567L", "01234567L", K::kDni, F::kNone, 0},
      {"", "", K::kNone, F::kNone, 0},
      // Not an identifier at all.
      {"12345678", "12345678", K::kNone, F::kShape, 0},
      {"1234567890Z", "1234567890Z", K::kNone, F::kShape, 0},
      {"I11111119", "I11111119", K::kNone, F::kShape, 0},
      {"X11111111", "X11111111", K::kNone, F::kShape, 0},
      {"B6471783K", "B6471783K", K::kNone, F::kShape, 0},
      {"12345678\xD1", "12345678\xD1", K::kNone, F::kShape, 0},
  };
  for (const Case& c : cases) {
    TaxId id = CheckTaxId(c.written);
    EXPECT_EQ(id.normalized, c.normalized) << c.written;
    EXPECT_EQ(id.fault, c.fault) << c.written;
    // For a shape fault the kind is not compared, since nothing was recognised.
    if (c.fault != F::kShape) {
      EXPECT_EQ(id.kind, c.kind) << c.written;
    }
    // expected holds the right control character only for a control fault, and 0 otherwise.
    EXPECT_EQ(id.expected, c.expected) << c.written;
  }
}

// Beyond the listed examples: every DNI letter of a run of numbers, and a
// CIF control computed the long way round.
TEST_F(TaxIds, ControlsAgreeWithAnIndependentComputation) {
  const std::string letters = "TRWAGMYFPDXBNJZSQVHLCKE";
  // n runs through 17 numbers 7 apart, so n % 23 lands on many different letters. Each number is
  // tried with all 23 letters, and exactly one of them may pass.
  for (long n = 4000000; n < 4000000 + 23 * 5; n += 7) {
    char buffer[16];
    // %08ld pads to the 8 digits a DNI needs, for example "04000000".
    std::snprintf(buffer, sizeof buffer, "%08ld", n);
    for (char l : letters) {
      bool right = l == letters[static_cast<size_t>(n % 23)];
      EXPECT_EQ(CheckTaxId(std::string(buffer) + l).ok(), right) << buffer << l;
    }
  }
  // Eight 7-digit numbers from 1000003 to 9641972.
  for (int seven = 1000003; seven < 9999999; seven += 1234567) {
    const std::string digits = std::to_string(seven);
    int sum = 0;
    for (int i = 0; i < 7; ++i) {
      int d = digits[static_cast<size_t>(i)] - '0';
      // Digits in the 1st, 3rd, 5th and 7th places are doubled and their digits added. For
      // B64717838 this gives 3+4+5+1+5+8+6 = 32, so the control is (10 - 2) % 10 = 8.
      sum += i % 2 == 0 ? (2 * d) / 10 + (2 * d) % 10 : d;
    }
    const int c = (10 - sum % 10) % 10;
    EXPECT_TRUE(CheckTaxId("B" + digits + std::to_string(c)).ok()) << digits;
    // P takes the letter form: the control indexes "JABCDEFGHI", so 0 maps to J and 8 maps to H.
    EXPECT_TRUE(CheckTaxId(std::string("P") + digits + "JABCDEFGHI"[c]).ok()) << digits;
    // The next digit after the right control must fail.
    EXPECT_FALSE(CheckTaxId("B" + digits + std::to_string((c + 1) % 10)).ok()) << digits;
  }
}

// The function of the expression language: a wrong identifier is refused
// with a message that names it and what is wrong.
TEST_F(TaxIds, TheApplicationFunction) {
  EXPECT_EQ(Eval("NIF$(' es-b6471783.8')"), "B64717838");
  // Mode 1 returns the kind's name, or an empty text for an invalid identifier.
  EXPECT_EQ(Eval("NIF$('x2482300w';1)"), "NIE");
  EXPECT_EQ(Eval("NIF$('B64717839';1)"), "");
  // Mode 2 returns an empty text for a valid identifier, and otherwise a text naming the wrong
  // one.
  EXPECT_EQ(Eval("NIF$('B64717838';2)"), "");
  EXPECT_EQ(Eval("NIF$('')"), "");
  EXPECT_NE(Eval("NIF$('B64717839';2)").find("B64717839"), std::string::npos);

  EXPECT_EQ(Eval("NIF$('B64717839')"), "#163");
  const std::string detail = GetDetail().str();
  EXPECT_NE(detail.find("B64717839"), std::string::npos) << detail;
  // The detail names the control the check expected, 8.
  EXPECT_NE(detail.find(" 8"), std::string::npos) << detail;
  EXPECT_EQ(Eval("NIF$('ABC')"), "#163");
  EXPECT_NE(GetDetail().str().find("ABC"), std::string::npos);
  EXPECT_EQ(Eval("NIF$('B64717838';3)"), "#147");
  EXPECT_EQ(Eval("NIF$()"), "#147");
}

}  // namespace
}  // namespace tessaly
