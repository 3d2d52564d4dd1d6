// Fixed-point numbers: signed 64-bit integers scaled by 10 to the current
// number of decimals (`_PRECIS`, default 2). 12.34 with 2 decimals is 1234.
// Rounding is always half away from zero; money never touches floating point.
//
// Out of range, every operation here saturates: a result that does not fit
// 64 bits is the largest value of its sign, +-INT64_MAX (never INT64_MIN, so
// that negating any result is defined). A division by 0 gives 0. The
// expression language has no overflow status of its own, so its arithmetic
// uses these operations as they are; where the language does have one (a
// number stored into a field too narrow for it, 168) that status stays. A
// number text may hold any number of digits: leading zeros and decimals past
// the first one that rounds do not count, so only a value beyond 64 bits
// saturates.
#pragma once

#include <cstdint>

#include "core/slice.h"

namespace tessaly {

// Parses "12.34", "-1.005", "5D3" (5000): trimmed of blanks and tabs, an
// optional sign, digits, '.', decimals, and a 'D' exponent that moves the
// decimal point (5.5D1 is 55, 5D-1 is 0.5); decimals beyond `decimals`
// (clamped to 0-18) rounded half away from zero. Reading stops at the first
// character that cannot continue the number ("12abc" is 12). A text with no
// digits, or an error slice, is 0.
int64_t ParseNumber(Slice text, int decimals);
int64_t ParseNumber(Slice text);  // current decimals
// Whether the whole text (trimmed) is a well-formed number: sign, digits,
// point, decimals, D exponent with digits; at least one digit before it.
bool IsNumberText(Slice text);

// Decimal text without trailing zeros in the fraction: 12300 -> "123",
// 5 -> "0.05" with 2 decimals (clamped to 0-18). On the string area.
Slice FormatNumber(int64_t value, int decimals);
Slice FormatCurrent(int64_t value);

// 10^n for n in 0-18; 1 below, INT64_MAX (saturated) above.
int64_t PowerOfTen(int n);
// value / 10^decimals, rounded half away from zero.
int64_t IntegerOf(int64_t value);
// integer x 10^decimals, saturated.
int64_t Scale(int64_t integer);
// value x 10^n, saturated; a negative n divides.
int64_t TimesTen(int64_t value, int n);

// ---- Saturating arithmetic and the rounded divisions ------------------------------
//
// The one rounded division of the runtime: magnitudes divided, and a
// remainder of at least half the divisor (2 x rem >= divisor, so 4/3 is 1
// and 5/3 is 2) moves the quotient one away from zero.

// value / divisor rounded; a divisor of 0 gives 0.
inline int64_t DivideRounded(int64_t value, int64_t divisor);
// value / 10^n rounded; a negative n multiplies.
inline int64_t DivideByTen(int64_t value, int n);
// a x b / divisor rounded, the product exact however large.
inline int64_t MultiplyDivideRounded(int64_t a, int64_t b, int64_t divisor);
// a x b / 10^n rounded (n 0-18), the product exact however large.
inline int64_t MultiplyDivideByTen(int64_t a, int64_t b, int n);
// `rate` percent of `value`, both scaled by 10^decimals (0-18):
// round(round(value x rate / 100) / 10^decimals), exact however large the
// product.
inline int64_t Percent(int64_t value, int64_t rate, int decimals);
// a + b, a - b and a x b, saturated.
inline int64_t AddSaturated(int64_t a, int64_t b);
inline int64_t SubtractSaturated(int64_t a, int64_t b);
inline int64_t MultiplySaturated(int64_t a, int64_t b);

// Digits 0-9 then upper-case letters; "-" for negatives; "0" for zero. A
// base outside 2-36 is the error slice 163. On the string area.
Slice IntegerToText(int64_t n, int base);
// Digits from "0123456789abcdef..." in either case (so that IntegerToText
// reads back), positional; leading blanks and a sign allowed; reading stops
// at the first character that is not a digit of the base; saturated. 0 for
// a base outside 2-36.
int64_t TextToInteger(Slice text, int base);
// The decimal text of n right-aligned in width with ch (a '0' fill goes
// after the sign: "-0042"); never cut when longer than width.
Slice PadLeft(int64_t n, int width, char ch);

// ---- Implementation of the inline operations ------------------------------------------
// Inline because the evaluator divides after every product and percentage:
// a divisor known at compile time becomes a multiplication.

namespace number_internal {

inline uint64_t Magnitude(int64_t v) {
  return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// A magnitude and a sign back to a value, saturated at +-INT64_MAX.
inline int64_t Saturated(uint64_t mag, bool negative) {
  if (mag > static_cast<uint64_t>(INT64_MAX)) mag = static_cast<uint64_t>(INT64_MAX);
  return negative ? -static_cast<int64_t>(mag) : static_cast<int64_t>(mag);
}

// REQUIRES: divisor != 0.
inline uint64_t RoundedQuotient(uint64_t magnitude, uint64_t divisor) {
  uint64_t q = magnitude / divisor;
  uint64_t rem = magnitude - q * divisor;
  // 2 x rem >= divisor, written so that it cannot overflow.
  if (rem >= divisor - rem) ++q;
  return q;
}

template <uint64_t kDivisor>
inline int64_t DivideByConstant(int64_t value) {
  return Saturated(RoundedQuotient(Magnitude(value), kDivisor), value < 0);
}

// The rare cases, out of line: a product beyond 64 bits, and powers of ten
// outside 1-9.
int64_t DivideWideRounded(__int128 value, int64_t divisor);
int64_t PercentWide(__int128 product, int decimals);
int64_t DivideByTenSlow(int64_t value, int n);

}  // namespace number_internal

inline int64_t DivideRounded(int64_t value, int64_t divisor) {
  using namespace number_internal;
  if (divisor == 0) return 0;
  return Saturated(RoundedQuotient(Magnitude(value), Magnitude(divisor)),
                   (value < 0) != (divisor < 0));
}

inline int64_t DivideByTen(int64_t value, int n) {
  using number_internal::DivideByConstant;
  switch (n) {
    case 0:
      return value;
    case 1:
      return DivideByConstant<10>(value);
    case 2:
      return DivideByConstant<100>(value);
    case 3:
      return DivideByConstant<1000>(value);
    case 4:
      return DivideByConstant<10000>(value);
    case 5:
      return DivideByConstant<100000>(value);
    case 6:
      return DivideByConstant<1000000>(value);
    case 7:
      return DivideByConstant<10000000>(value);
    case 8:
      return DivideByConstant<100000000>(value);
    case 9:
      return DivideByConstant<1000000000>(value);
    default:
      return number_internal::DivideByTenSlow(value, n);
  }
}

inline int64_t MultiplyDivideRounded(int64_t a, int64_t b, int64_t divisor) {
  int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return DivideRounded(product, divisor);
  return number_internal::DivideWideRounded(static_cast<__int128>(a) * b, divisor);
}

inline int64_t MultiplyDivideByTen(int64_t a, int64_t b, int n) {
  int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return DivideByTen(product, n);
  return number_internal::DivideWideRounded(static_cast<__int128>(a) * b, PowerOfTen(n));
}

inline int64_t Percent(int64_t value, int64_t rate, int decimals) {
  int64_t product;
  if (!__builtin_mul_overflow(value, rate, &product)) {
    return DivideByTen(DivideRounded(product, 100), decimals);
  }
  return number_internal::PercentWide(static_cast<__int128>(value) * rate, decimals);
}

inline int64_t AddSaturated(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum == INT64_MIN ? -INT64_MAX : sum;
  return b < 0 ? -INT64_MAX : INT64_MAX;
}

inline int64_t SubtractSaturated(int64_t a, int64_t b) {
  int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) {
    return difference == INT64_MIN ? -INT64_MAX : difference;
  }
  return b > 0 ? -INT64_MAX : INT64_MAX;
}

inline int64_t MultiplySaturated(int64_t a, int64_t b) {
  int64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product == INT64_MIN ? -INT64_MAX : product;
  return (a < 0) != (b < 0) ? -INT64_MAX : INT64_MAX;
}

}  // namespace tessaly
