/*
 * Tests fixed-point numbers held as int64 values scaled by a count of decimals. Covered are
 * parsing text with rounding and a D exponent, checking number text, formatting, rounded and
 * saturating arithmetic, powers of ten, the current decimals from _PRECIS, base conversion and
 * left padding. Texts produced as results live on the string area: the fixture marks the area in
 * SetUp, and Text copies a result out and releases back to that mark, so each case starts at the
 * same depth. Input texts are passed as Exact blocks, so any read past the end of a text is
 * caught.
 */
#include "core/number.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>

#include "core/flags.h"
#include "core/string_area.h"

namespace tessaly {
namespace {

// A text in a heap block of exactly its size (reads past it are reported by
// the address sanitizer).
class Exact {
 public:
  // memcpy is skipped for an empty view, whose data pointer may be null.
  Exact(std::string_view s) : bytes_(new char[s.size()]), size_(s.size()) {  // NOLINT
    if (!s.empty()) std::memcpy(bytes_.get(), s.data(), s.size());
  }
  // The size is cast to uint16_t, so a text must stay under 65536 bytes; every text in these tests
  // is far shorter.
  operator Slice() const { return Slice(bytes_.get(), static_cast<uint16_t>(size_)); }  // NOLINT

 private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
};

class NumberTest : public ::testing::Test {
 protected:
  void SetUp() override { depth_ = Area().Mark(); }
  void TearDown() override { Area().Release(depth_); }
  // An error slice prints as "<error N>" with its status number, so expected errors can be
  // compared as text.
  std::string Text(Slice s) {
    std::string r = s.ok() ? s.str() : "<error " + std::to_string(s.status()) + ">";
    Area().Release(depth_);
    return r;
  }
  int depth_ = 0;
};

TEST_F(NumberTest, Parse) {
  struct Case {
    const char* text;
    int decimals;
    int64_t value;
  };
  // Values round half away from zero at the requested decimals: 1.005 at 2 gives 101, -1.005 gives
  // -101 and 1.5 at 0 gives 2. D scales by a power of ten, so 5.5D1 is 55, stored as 5500 at 2.
  // Parsing stops at the first character that cannot continue the number (12abc is 12, 1,5 is 1),
  // and text with no digits gives 0. Values past the range saturate to INT64_MAX or -INT64_MAX,
  // never to INT64_MIN.
  const Case cases[] = {
      {"1.005", 2, 101},
      {"-1.005", 2, -101},
      {"1.999", 2, 200},
      {"1.0049999", 2, 100},
      {"5D3", 2, 500000},
      {"5.5D1", 2, 5500},
      {"5D-1", 2, 50},
      {"-2D+2", 0, -200},
      {"  12.34\t", 2, 1234},
      {"", 2, 0},
      {"   ", 2, 0},
      {"-", 2, 0},
      {"abc", 2, 0},
      {".5", 2, 50},
      {"5.", 2, 500},
      {"+7", 0, 7},
      {"0.005", 2, 1},
      {"0.0049", 2, 0},
      {"-0.005", 2, -1},
      {"0.0005", 2, 0},
      {"12abc", 2, 1200},
      {"1,5", 2, 100},
      {"1.5", 0, 2},
      {"-2.5", 0, -3},
      {"123.456", 4, 1234560},
      {"00000000000000000000000001.5", 2, 150},
      {"1.00000000000000000000000009", 2, 100},
      {"9223372036854775807", 0, INT64_MAX},
      {"9223372036854775808", 0, INT64_MAX},
      {"92233720368547758.07", 2, INT64_MAX},
      {"92233720368547758.075", 2, INT64_MAX},
      {"-92233720368547758.07", 2, -INT64_MAX},
      {"-99999999999999999999", 2, -INT64_MAX},
      {"1D400", 2, INT64_MAX},
      {"1D-400", 2, 0},
      {"1D99999999999999999999", 2, INT64_MAX},
      {"0D99999", 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseNumber(Exact(c.text), c.decimals), c.value) << c.text;
  }
  // An error slice parses as 0.
  EXPECT_EQ(ParseNumber(Slice::Error(Status::kBadInputData), 2), 0);
}

TEST_F(NumberTest, IsNumberText) {
  // The whole trimmed text must be one number: a D needs digits on both sides, e is no exponent,
  // and a lone point or sign fails.
  for (const char* yes : {"1", "-1.5", " +12.50 ", ".5", "5.", "5D3", "5D-3", "007"}) {
    EXPECT_TRUE(IsNumberText(Exact(yes))) << yes;
  }
  for (const char* no : {"", " ", "-", ".", "1.2.3", "12a", "5D", "D3", "1 2", "1e5", "--1"}) {
    EXPECT_FALSE(IsNumberText(Exact(no))) << no;
  }
}

TEST_F(NumberTest, Format) {
  struct Case {
    int64_t value;
    int decimals;
    const char* text;
  };
  // Trailing fraction zeros and a bare point are dropped: 12300 at 2 gives 123 and 12340 gives
  // 123.4. INT64_MIN prints in full, and more than 18 decimals are clamped to 18.
  const Case cases[] = {
      {100, 2, "1"},
      {12345, 2, "123.45"},
      {12300, 2, "123"},
      {12340, 2, "123.4"},
      {5, 2, "0.05"},
      {-5, 2, "-0.05"},
      {0, 2, "0"},
      {-1230, 3, "-1.23"},
      {7, 0, "7"},
      {-7, 0, "-7"},
      {INT64_MAX, 0, "9223372036854775807"},
      {INT64_MIN, 2, "-92233720368547758.08"},
      {1, 18, "0.000000000000000001"},
      {1, 40, "0.000000000000000001"},  // clamped to 18 decimals
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(FormatNumber(c.value, c.decimals)), c.text) << c.value;
  }
  // Parsing at 2 decimals and then formatting gives back the same text.
  for (const char* text : {"0.01", "-123.45", "99999999.99", "1"}) {
    EXPECT_EQ(Text(FormatNumber(ParseNumber(Exact(text), 2), 2)), text);
  }
}

TEST_F(NumberTest, RoundedDivisions) {
  struct Case {
    int64_t value, divisor, result;
  };
  // Halves round away from zero: 7/2 gives 4, -7/2 gives -4 and 6/4 (1.5) gives 2, while 5/4 gives
  // 1. Division by zero gives 0, and results past the range saturate to INT64_MAX or -INT64_MAX.
  const Case cases[] = {
      {7, 2, 4},
      {-7, 2, -4},
      {7, -2, -4},
      {6, 4, 2},
      {5, 4, 1},
      {4, 3, 1},
      {5, 3, 2},
      {-5, 3, -2},
      {1, 3, 0},
      {2, 3, 1},
      {10, 0, 0},
      {0, 7, 0},
      {-6, 4, -2},  // halves of both signs go away from zero
      {6, -4, -2},
      {-6, -4, 2},
      {-5, 4, -1},
      {INT64_MAX, 1, INT64_MAX},
      {INT64_MAX, -1, -INT64_MAX},
      {INT64_MIN, -1, INT64_MAX},  // saturated: never INT64_MIN
      {INT64_MIN, 1, -INT64_MAX},
      {INT64_MAX, 2, INT64_MAX / 2 + 1},
      {INT64_MIN, 2, INT64_MIN / 2},
      {INT64_MAX, INT64_MAX, 1},
      {INT64_MAX, INT64_MIN, -1},
      {1, INT64_MIN, 0},
      {INT64_MIN, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DivideRounded(c.value, c.divisor), c.result) << c.value << " / " << c.divisor;
  }

  // a x b / d with the product exact beyond 64 bits.
  struct ProductCase {
    int64_t a, b, divisor, result;
  };
  // 3 x 5 / 2 is 7.5, which rounds to 8. Because the product stays exact, INT64_MAX x 10 / 100 is
  // INT64_MAX / 10 rounded up (its last digit, 7, rounds up). Results beyond the range saturate.
  const ProductCase products[] = {
      {15, 1, 10, 2},
      {-15, 1, 10, -2},
      {INT64_MAX, 10, 100, INT64_MAX / 10 + 1},
      {INT64_MAX, -10, 100, -(INT64_MAX / 10 + 1)},
      {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX},
      {INT64_MAX, 3, 2, INT64_MAX},  // beyond the range: saturated
      {INT64_MIN, 3, 2, -INT64_MAX},
      {INT64_MAX, 3, 0, 0},
      {4611686018427387904, 4, 8, 2305843009213693952},  // 2^62 x 4 / 8
      {3, 5, 2, 8},  // 7.5
      {-3, 5, 2, -8},
  };
  for (const auto& c : products) {
    EXPECT_EQ(MultiplyDivideRounded(c.a, c.b, c.divisor), c.result)
        << c.a << " x " << c.b << " / " << c.divisor;
  }
  // The third argument is a power of ten. INT64_MAX x 50 / 10^2 ends in .5 and rounds up, -25 / 10
  // is -2.5 and rounds to -3, and an exponent of 0 divides by 1.
  EXPECT_EQ(MultiplyDivideByTen(INT64_MAX, 50, 2), INT64_MAX / 2 + 1);
  EXPECT_EQ(MultiplyDivideByTen(-25, 1, 1), -3);
  EXPECT_EQ(MultiplyDivideByTen(25, 1, 0), 25);
  // Percentages round twice: to the hundredth, then to the scale.
  EXPECT_EQ(Percent(10000, 1550, 2), 1550);  // 15.5 % of 100
  EXPECT_EQ(Percent(-333, 1500, 2), -50);    // 15 % of -3.33 is -0.4995
  // Large values still give exact results, and results past the range saturate to plus or minus
  // INT64_MAX.
  EXPECT_EQ(Percent(100000000000000000, 20000, 2), 200000000000000000);
  EXPECT_EQ(Percent(INT64_MAX, 20000, 2), INT64_MAX);
  EXPECT_EQ(Percent(INT64_MIN, 20000, 2), -INT64_MAX);

  struct SumCase {
    int64_t a, b, sum, difference, product;
  };
  // Sum, difference and product each saturate to plus or minus INT64_MAX. INT64_MIN as an input
  // comes back as -INT64_MAX even when 0 is added or subtracted.
  const SumCase sums[] = {
      {2, 3, 5, -1, 6},
      {INT64_MAX, 1, INT64_MAX, INT64_MAX - 1, INT64_MAX},
      {-INT64_MAX, 1, -INT64_MAX + 1, -INT64_MAX, -INT64_MAX},
      {-INT64_MAX, -1, -INT64_MAX, -INT64_MAX + 1, INT64_MAX},
      {INT64_MAX, -1, INT64_MAX - 1, INT64_MAX, -INT64_MAX},
      {INT64_MAX, INT64_MAX, INT64_MAX, 0, INT64_MAX},
      {INT64_MIN, 0, -INT64_MAX, -INT64_MAX, 0},
  };
  for (const auto& c : sums) {
    EXPECT_EQ(AddSaturated(c.a, c.b), c.sum) << c.a << " + " << c.b;
    EXPECT_EQ(SubtractSaturated(c.a, c.b), c.difference) << c.a << " - " << c.b;
    EXPECT_EQ(MultiplySaturated(c.a, c.b), c.product) << c.a << " x " << c.b;
  }

  struct TenCase {
    int64_t value;
    int n;
    int64_t divided, multiplied;
  };
  // DivideByTen rounds half away from zero (15 at n = 1 gives 2, 14 gives 1), and TimesTen
  // saturates. INT64_MAX divided at n = 19 is about 0.92 and rounds to 1, while at n = 20 it gives
  // 0.
  const TenCase tens[] = {
      {15, 1, 2, 150},
      {-15, 1, -2, -150},
      {14, 1, 1, 140},
      {5, 0, 5, 5},
      {5, 2, 0, 500},
      {50, 2, 1, 5000},
      {INT64_MAX, 19, 1, INT64_MAX},
      {INT64_MAX, 20, 0, INT64_MAX},
      {INT64_MIN, 19, -1, -INT64_MAX},
      {4000000000000000000, 19, 0, INT64_MAX},
      {0, 30, 0, 0},
      {-1, 18, 0, -1000000000000000000},
  };
  for (const auto& c : tens) {
    EXPECT_EQ(DivideByTen(c.value, c.n), c.divided) << c.value << " n=" << c.n;
    EXPECT_EQ(TimesTen(c.value, c.n), c.multiplied) << c.value << " n=" << c.n;
  }
  // A negative n turns each operation into the other: TimesTen by -2 divides 1234 down to 12, and
  // DivideByTen by -2 multiplies. With n = INT_MIN, TimesTen gives 0 and DivideByTen saturates.
  EXPECT_EQ(TimesTen(1234, -2), 12);
  EXPECT_EQ(DivideByTen(12, -2), 1200);
  EXPECT_EQ(TimesTen(5, INT_MIN), 0);
  EXPECT_EQ(DivideByTen(5, INT_MIN), INT64_MAX);
  // PowerOfTen gives 1 for negative n and INT64_MAX from 19 up, since 10^18 is the largest power
  // of ten an int64 holds.
  EXPECT_EQ(PowerOfTen(0), 1);
  EXPECT_EQ(PowerOfTen(18), 1000000000000000000);
  EXPECT_EQ(PowerOfTen(19), INT64_MAX);
  EXPECT_EQ(PowerOfTen(-3), 1);
}

// The current number of decimals comes from `_PRECIS`.
TEST_F(NumberTest, CurrentDecimals) {
  // The old value is restored at the end, with 2 used if _PRECIS held 0.
  uint16_t old = Word(kPrecis);
  SetWord(kPrecis, 3);
  // With 3 decimals, 1.0005 rounds to 1.001, stored as 1001.
  EXPECT_EQ(ParseNumber(Exact("1.0005")), 1001);
  EXPECT_EQ(Text(FormatCurrent(1500)), "1.5");
  // IntegerOf rounds to whole units (1.5 gives 2, -1.499 gives -1); Scale multiplies by 10^3 and
  // saturates.
  EXPECT_EQ(IntegerOf(1500), 2);
  EXPECT_EQ(IntegerOf(-1499), -1);
  EXPECT_EQ(Scale(7), 7000);
  EXPECT_EQ(Scale(INT64_MAX / 10), INT64_MAX);
  SetWord(kPrecis, 2);
  EXPECT_EQ(Scale(-7), -700);
  EXPECT_EQ(IntegerOf(250), 3);
  SetWord(kPrecis, old ? old : 2);
}

TEST_F(NumberTest, Bases) {
  struct Case {
    int64_t n;
    int base;
    const char* text;
  };
  // Digits above 9 are written as uppercase letters. Bases 1 and 37 give an error slice, while 2,
  // 10, 16 and 36 convert.
  const Case cases[] = {
      {255, 16, "FF"},
      {-255, 16, "-FF"},
      {0, 2, "0"},
      {5, 2, "101"},
      {35, 36, "Z"},
      {INT64_MIN, 10, "-9223372036854775808"},
      {INT64_MAX, 2, "111111111111111111111111111111111111111111111111111111111111111"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(IntegerToText(c.n, c.base)), c.text) << c.n << " base " << c.base;
    // INT64_MIN is left out of the round trip because parsing its text saturates to -INT64_MAX.
    if (c.n != INT64_MIN) {
      EXPECT_EQ(TextToInteger(Exact(c.text), c.base), c.n) << c.text << " base " << c.base;
    }
  }
  EXPECT_EQ(Text(IntegerToText(5, 1)), "<error 163>");
  EXPECT_EQ(Text(IntegerToText(5, 37)), "<error 163>");

  struct Back {
    const char* text;
    int base;
    int64_t n;
  };
  // Lowercase digits are accepted and a leading space is skipped. Reading stops at the first digit
  // the base lacks, overflow saturates to plus or minus INT64_MAX, and base 1 gives 0.
  const Back backs[] = {
      {"ff", 16, 255},
      {"129", 8, 10},  // stops at the first digit the base does not have
      {"-z", 36, -35},
      {" 42", 10, 42},
      {"", 10, 0},
      {"xyz", 10, 0},
      {"ffffffffffffffffffff", 16, INT64_MAX},
      {"-ffffffffffffffffffff", 16, -INT64_MAX},
      {"zzzzzzzzzzzzzzzzzzzz", 36, INT64_MAX},
      {"12", 1, 0},
  };
  for (const auto& c : backs) {
    EXPECT_EQ(TextToInteger(Exact(c.text), c.base), c.n) << c.text << " base " << c.base;
  }
}

TEST_F(NumberTest, PadLeft) {
  struct Case {
    int64_t n;
    int width;
    char ch;
    const char* text;
  };
  // The width includes the sign: zero padding goes after the minus and space padding before it. A
  // number already wider than the width, or a width of 0 or less, comes back unpadded.
  const Case cases[] = {
      {42, 5, ' ', "   42"},  {42, 5, '0', "00042"},    {-42, 5, '0', "-0042"},
      {-42, 5, ' ', "  -42"}, {12345, 3, ' ', "12345"}, {0, 0, ' ', "0"},
      {7, -3, '*', "7"},      {7, 3, '*', "**7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Text(PadLeft(c.n, c.width, c.ch)), c.text) << c.n << " " << c.width;
  }
  // A width of 70000 is refused with an error slice instead of a padded text.
  EXPECT_EQ(Text(PadLeft(1, 70000, ' ')), "<error 146>");
}

// Formatting and padding leave nothing but their result on the area.
TEST_F(NumberTest, FormattingLeavesOnlyTheResult) {
  // Each call leaves only the bytes of its result above the fixture's mark, so any working space
  // it used is already released when it returns.
  StringArea& area = Area();
  size_t used = area.bytes_in_use();
  Slice r = FormatNumber(-123456, 2);
  // A new mark lands one above the fixture's, so FormatNumber left no mark of its own open.
  EXPECT_EQ(area.Mark(), depth_ + 1);
  EXPECT_EQ(area.bytes_in_use(), used + r.size());
  // Releasing first means the count below measures PadLeft's bytes alone.
  area.Release(depth_);
  r = PadLeft(5, 10, '0');
  EXPECT_EQ(area.bytes_in_use(), used + r.size());
}

}  // namespace
}  // namespace tessaly
