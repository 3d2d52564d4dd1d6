/*
 * Converts between decimal text and scaled int64_t values, and holds the out-of-line parts of the
 * saturating arithmetic declared in number.h. ReadNumberText splits a text into a sign, up to 24
 * significant digits and the position of the decimal point. ParseNumber keeps as many of those
 * digits as the point and the clamped decimals allow, and rounds on the next one. FormatNumber,
 * IntegerToText and PadLeft build digits backwards from the magnitude, then place the text on the
 * string area. Results pass through Saturated or WideSaturated, and the __int128 helpers serve
 * products that overflow 64 bits.
 */
#include "core/number.h"

#include <algorithm>
#include <climits>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"

namespace tessaly {
namespace {

// Holds 10^0 to 10^18, the powers that fit int64_t; ClampDecimals keeps a count of decimals within
// these indexes.
constexpr int64_t kPowersOfTen[19] = {
    1,
    10,
    100,
    1000,
    10000,
    100000,
    1000000,
    10000000,
    100000000,
    1000000000,
    10000000000,
    100000000000,
    1000000000000,
    10000000000000,
    100000000000000,
    1000000000000000,
    10000000000000000,
    100000000000000000,
    1000000000000000000,
};
static_assert(sizeof kPowersOfTen / sizeof kPowersOfTen[0] == 19);
// 10^19 exceeds INT64_MAX, so it exists only as an unsigned divisor for DivideByTenSlow.
constexpr uint64_t kTenToThe19 = 10000000000000000000ULL;

constexpr uint64_t kMaxMagnitude = static_cast<uint64_t>(INT64_MAX);

using number_internal::Magnitude;
using number_internal::RoundedQuotient;
using number_internal::Saturated;

inline int ClampDecimals(int decimals) { return std::clamp(decimals, 0, 18); }

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The parts of a number text: sign, significant digits (leading zeros
// dropped), where the decimal point falls among them after the 'D'
// exponent, and whether the whole text was a well-formed number.
struct NumberText {
  static constexpr int kKeptDigits = 24;  // more never fit 64 bits
  bool negative = false;
  char digits[kKeptDigits] = {};
  int64_t count = 0;  // significant digits seen (only the first 24 kept)
  // This can be negative or larger than count: "0.005" ends with point -2, and "5D3" ends with
  // point 4.
  int64_t point = 0;  // significant digits before the decimal point
  bool any_digit = false;
  bool well_formed = false;
};

// Reading stops at the first character that cannot continue the number, and well_formed records
// whether that was the end; an error slice or blank text leaves count 0 and well_formed false.
NumberText ReadNumberText(Slice text) {
  NumberText t;
  Slice s = Trim(text);
  if (!s.ok()) return t;
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  if (i < n && (p[i] == '+' || p[i] == '-')) t.negative = p[i++] == '-';
  auto digit = [&](char c, bool fraction) {
    t.any_digit = true;
    // In "0.005" the three zeros leave count 0 and point -2, then the 5 is stored as digits[0];
    // digits[0] is therefore never 0.
    if (t.count == 0 && c == '0') {
      if (fraction) --t.point;  // 0.005: the 5 is the third decimal
      return;
    }
    // Digits past the 24th are still counted and still move point, but they are not stored;
    // ParseNumber reads at most index 19.
    if (t.count < NumberText::kKeptDigits) t.digits[t.count] = static_cast<char>(c - '0');
    ++t.count;
    if (!fraction) ++t.point;
  };
  for (; i < n && IsDigit(p[i]); ++i) digit(p[i], false);
  if (i < n && p[i] == '.') {
    for (++i; i < n && IsDigit(p[i]); ++i) digit(p[i], true);
  }
  bool exponent_ok = true;
  if (i < n && p[i] == 'D') {
    ++i;
    bool neg = false;
    if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
    // A 'D' without digits makes the text ill-formed, though ParseNumber still uses what was read
    // before it.
    exponent_ok = i < n && IsDigit(p[i]);
    int64_t e = 0;
    // Any exponent past a few hundred already over- or underflows.
    for (; i < n && IsDigit(p[i]); ++i) e = std::min<int64_t>(e * 10 + (p[i] - '0'), 100000);
    t.point += neg ? -e : e;
  }
  t.well_formed = t.any_digit && exponent_ok && i == n;
  return t;
}

}  // namespace

int64_t ParseNumber(Slice text, int decimals) {
  NumberText t = ReadNumberText(text);
  if (t.count == 0) return 0;
  // The scaled value is made of the first `keep` significant digits; the
  // digit after them rounds half away from zero.
  int64_t keep = t.point + ClampDecimals(decimals);
  // keep counts the digits that form the scaled integer. "-1.005" with 2 decimals has digits
  // 1,0,0,5, point 1 and keep 3, giving mag 100; the fourth digit, 5, rounds that to 101, so the
  // result is -101. Because digits[0] is nonzero, a keep above 19 means at least 10^19.
  if (keep > 19) return Saturated(UINT64_MAX, t.negative);  // at least 10^19
  // Here the digit that would decide rounding is a dropped leading zero, so the value is 0.
  if (keep < 0) return 0;
  uint64_t mag = 0;
  // Positions past the digits read count as zeros: "5D3" has one digit and keep 6, giving 500000.
  for (int64_t k = 0; k < keep; ++k) mag = mag * 10 + (k < t.count ? t.digits[k] : 0);
  if (keep < t.count && t.digits[keep] >= 5) ++mag;
  return Saturated(mag, t.negative);
}

int64_t ParseNumber(Slice text) { return ParseNumber(text, Decimals()); }

bool IsNumberText(Slice text) { return ReadNumberText(text).well_formed; }

Slice FormatNumber(int64_t value, int decimals) {
  decimals = ClampDecimals(decimals);
  char digits[24];
  int len = 0;
  uint64_t mag = Magnitude(value);
  // A do-while is used so that 0 still yields one digit.
  do {
    digits[len++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  while (len < decimals + 1) digits[len++] = '0';
  // digits[] holds the number backwards: the decimals are digits[0..decimals).
  int skip = 0;
  while (skip < decimals && digits[skip] == '0') ++skip;
  // The zero padding guarantees an integer digit. For 5 with 2 decimals, the digits are stored
  // backwards as 5,0,0; skip stays 0 and the output is "0.05". For 12300, skip is 2 and the output
  // is just "123".
  char out[48];
  int k = 0;
  if (value < 0) out[k++] = '-';
  for (int i = len - 1; i >= decimals; --i) out[k++] = digits[i];
  if (skip < decimals) {
    out[k++] = '.';
    for (int i = decimals - 1; i >= skip; --i) out[k++] = digits[i];
  }
  return Area().Push(Slice(out, static_cast<uint16_t>(k)));
}

Slice FormatCurrent(int64_t value) { return FormatNumber(value, Decimals()); }

int64_t PowerOfTen(int n) {
  if (n <= 0) return 1;
  if (n > 18) return INT64_MAX;
  return kPowersOfTen[n];
}

int64_t IntegerOf(int64_t value) { return DivideByTen(value, Decimals()); }

int64_t Scale(int64_t integer) { return TimesTen(integer, Decimals()); }

int64_t TimesTen(int64_t value, int n) {
  // The clamp keeps -n defined when n is INT_MIN; a shift of 1000 places rounds to 0 in any case.
  if (n < 0) return DivideByTen(value, n < -1000 ? 1000 : -n);
  if (value == 0 || n == 0) return value;
  int64_t r;
  // kPowersOfTen has no entry for n above 18, and with a nonzero value such a product always
  // overflows.
  if (n > 18 || __builtin_mul_overflow(value, kPowersOfTen[n], &r)) {
    return Saturated(UINT64_MAX, value < 0);
  }
  return r;
}

namespace number_internal {

int64_t DivideByTenSlow(int64_t value, int n) {
  if (n <= 0) return TimesTen(value, n < -1000 ? 1000 : -n);
  // 10^20 is more than twice any magnitude, so the quotient rounds to 0. 10^19 is not, so n = 19
  // still gives ±1 for magnitudes of at least 5 x 10^18.
  if (n > 19) return 0;
  uint64_t divisor = n == 19 ? kTenToThe19 : static_cast<uint64_t>(kPowersOfTen[n]);
  return Saturated(RoundedQuotient(Magnitude(value), divisor), value < 0);
}

namespace {

using Wide = unsigned __int128;

// Negating in unsigned arithmetic keeps the most negative __int128 defined.
Wide WideMagnitude(__int128 v) { return v < 0 ? Wide{0} - static_cast<Wide>(v) : static_cast<Wide>(v); }

// REQUIRES: divisor != 0.
Wide WideRoundedQuotient(Wide magnitude, Wide divisor) {
  Wide q = magnitude / divisor, rem = magnitude % divisor;
  if (rem >= divisor - rem) ++q;
  return q;
}

// Magnitudes past INT64_MAX become UINT64_MAX, which Saturated turns into ±INT64_MAX.
int64_t WideSaturated(Wide magnitude, bool negative) {
  return Saturated(magnitude > kMaxMagnitude ? UINT64_MAX : static_cast<uint64_t>(magnitude),
                   negative);
}

}  // namespace

int64_t DivideWideRounded(__int128 value, int64_t divisor) {
  if (divisor == 0) return 0;
  Wide q = WideRoundedQuotient(WideMagnitude(value), Magnitude(divisor));
  return WideSaturated(q, (value < 0) != (divisor < 0));
}

int64_t PercentWide(__int128 product, int decimals) {
  // Rounds twice, like the 64-bit path of Percent. For 12.34 at 15.50% with 2 decimals: 1234 x
  // 1550 = 1912700, /100 = 19127, /100 = 191 (remainder 27 rounds down), so the result is 1.91.
  Wide hundredth = WideRoundedQuotient(WideMagnitude(product), 100);
  Wide q = WideRoundedQuotient(hundredth, static_cast<Wide>(kPowersOfTen[ClampDecimals(decimals)]));
  return WideSaturated(q, product < 0);
}

}  // namespace number_internal

Slice IntegerToText(int64_t n, int base) {
  if (base < 2 || base > 36) return Slice::Error(Status::kBadInputData);
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Large enough for 64 base-2 digits plus a sign, the longest possible output.
  char buf[72];
  int k = sizeof buf;
  uint64_t mag = Magnitude(n);
  do {
    buf[--k] = kDigits[mag % static_cast<uint64_t>(base)];
    mag /= static_cast<uint64_t>(base);
  } while (mag != 0);
  if (n < 0) buf[--k] = '-';
  return Area().Push(Slice(buf + k, static_cast<uint16_t>(sizeof buf - k)));
}

int64_t TextToInteger(Slice text, int base) {
  if (!text.ok() || base < 2 || base > 36) return 0;
  const char* p = text.data();
  size_t n = text.size(), i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
  uint64_t mag = 0;
  for (; i < n; ++i) {
    char c = p[i];
    // Characters outside 0-9, a-z and A-Z map to 99, past any base, so they end the loop as an
    // out-of-base digit would. "ff" in base 16 is 255, and "12abc" in base 10 is 12.
    int d = IsDigit(c)               ? c - '0'
            : (c >= 'a' && c <= 'z') ? c - 'a' + 10
            : (c >= 'A' && c <= 'Z') ? c - 'A' + 10
                                     : 99;
    if (d >= base) break;
    uint64_t next;
    // Once past kMaxMagnitude the value stays past it, because each further digit overflows or
    // exceeds the limit again. "-9223372036854775808" therefore reads as -INT64_MAX.
    if (__builtin_mul_overflow(mag, static_cast<uint64_t>(base), &next) ||
        __builtin_add_overflow(next, static_cast<uint64_t>(d), &next) || next > kMaxMagnitude) {
      next = kMaxMagnitude + 1;  // saturates below
    }
    mag = next;
  }
  return Saturated(mag, neg);
}

Slice PadLeft(int64_t n, int width, char ch) {
  char digits[24];
  int len = 0;
  uint64_t mag = Magnitude(n);
  do {
    digits[len++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  int sign = n < 0 ? 1 : 0;
  // total is never less than the digits plus the sign, so a small width adds nothing and cuts
  // nothing.
  size_t total =
      std::max<size_t>(static_cast<size_t>(len + sign), width > 0 ? static_cast<size_t>(width) : 0);
  StringArea& area = Area();
  // The text is written in place at the top of the string area; a failed Reserve is returned as it
  // is.
  Slice out = area.Reserve(total);
  if (!out.ok()) return out;
  char* w = area.MutableTop();
  size_t fill = total - static_cast<size_t>(len + sign);
  // Zeros go between the sign and the digits (-0042), other fills before
  // the sign (  -42).
  size_t k = 0;
  if (sign && ch == '0') w[k++] = '-';
  for (size_t i = 0; i < fill; ++i) w[k++] = ch;
  if (sign && ch != '0') w[k++] = '-';
  for (int i = len - 1; i >= 0; --i) w[k++] = digits[i];
  return out;
}

}  // namespace tessaly
