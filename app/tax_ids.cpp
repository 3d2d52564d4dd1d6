/*
 * Recognises and checks Spanish tax identifiers. Normalize cleans the written text. CheckTaxId
 * then picks the form from the first character and the shape of the rest, and computes the control
 * character it expects, using DniLetter or CifControl. TaxIdFaultText and TaxIdStatus turn the
 * resulting fault into a catalogue message and a bad-input status.
 */
#include "app/tax_ids.h"

#include <cstring>

#include "core/messages.h"
#include "core/status.h"
#include "core/string_area.h"

namespace tessaly {
namespace {

constexpr char kDniLetters[] = "TRWAGMYFPDXBNJZSQVHLCKE";
constexpr char kCifLetters[] = "JABCDEFGHI";
constexpr char kCifForms[] = "ABCDEFGHJNPQRSUVW";
constexpr char kCifDigitForms[] = "ABEH";
constexpr char kCifLetterForms[] = "NPQRSW";

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
// The nul test is needed because strchr also finds the terminator, so '\0' would otherwise be a
// member of every set.
inline bool In(const char* set, char c) { return c != 0 && std::strchr(set, c) != nullptr; }

bool AllDigits(std::string_view s) {
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return !s.empty();
}

char DniLetter(std::string_view digits) {
  long n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return kDniLetters[n % 23];
}

// The control value 0-9 of the seven digits of a CIF.
int CifControl(std::string_view digits) {
  // For "1234567" the doubled odd places give 2, 6, 1 (from 10) and 5 (from 14), and the even ones
  // 2, 4 and 6. That is a sum of 26, so the control is (10 - 6) mod 10 = 4.
  int sum = 0;
  for (size_t i = 0; i < 7; ++i) {
    int d = digits[i] - '0';
    if (i % 2 == 0) {
      d *= 2;
      sum += d / 10 + d % 10;
    } else {
      sum += d;
    }
  }
  return (10 - sum % 10) % 10;
}

std::string Normalize(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == ' ' || c == '-' || c == '.' || c == '/' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    s += c;
  }
  // The prefix is dropped only from an 11-character text: the 9 of an identifier plus "ES".
  if (s.size() == 11 && s.compare(0, 2, "ES") == 0) s.erase(0, 2);
  // A DNI written without its leading zeros.
  if (s.size() >= 2 && s.size() < 9 && IsUpper(s.back()) &&
      AllDigits(std::string_view(s).substr(0, s.size() - 1))) {
    // "1234567L" becomes "01234567L".
    s.insert(0, 9 - s.size(), '0');
  }
  return s;
}

}  // namespace

TaxId CheckTaxId(std::string_view text) {
  TaxId id;
  id.normalized = Normalize(text);
  const std::string& s = id.normalized;
  // An empty text is no identifier: kind kNone with no fault, so both ok() and empty() hold.
  if (s.empty()) return id;
  // Every early return below reports a shape fault.
  id.fault = TaxIdFault::kShape;
  if (s.size() != 9) return id;
  const char first = s[0], last = s[8];
  const std::string_view seven = std::string_view(s).substr(1, 7);
  char expected = 0;
  // The DNI test comes first, so eight digits and a letter are never taken for another form.
  if (IsDigit(first) && AllDigits(std::string_view(s).substr(0, 8)) && IsUpper(last)) {
    id.kind = TaxIdKind::kDni;
    expected = DniLetter(std::string_view(s).substr(0, 8));
  } else if (In("XYZ", first) && AllDigits(seven) && IsUpper(last)) {
    id.kind = TaxIdKind::kNie;
    // X, Y and Z become the leading digit 0, 1 or 2 of an eight-digit number.
    expected = DniLetter(std::string(1, static_cast<char>('0' + (first - 'X'))) + std::string(seven));
  } else if (In("KLM", first) && AllDigits(seven) && IsUpper(last)) {
    id.kind = TaxIdKind::kPersonal;
    expected = DniLetter(seven);
  } else if (In(kCifForms, first) && AllDigits(seven) && (IsDigit(last) || In(kCifLetters, last))) {
    id.kind = TaxIdKind::kCif;
    const int c = CifControl(seven);
    const char digit = static_cast<char>('0' + c), letter = kCifLetters[c];
    if (In(kCifDigitForms, first)) {
      expected = digit;
    } else if (In(kCifLetterForms, first)) {
      expected = letter;
    } else {
      // Forms that take either accept the letter when it matches and otherwise expect the digit.
      expected = last == letter ? letter : digit;
    }
  } else {
    return id;
  }
  if (last != expected) {
    id.fault = TaxIdFault::kControl;
    id.expected = expected;
    return id;
  }
  id.fault = TaxIdFault::kNone;
  return id;
}

const char* TaxIdKindName(TaxIdKind kind) {
  switch (kind) {
    case TaxIdKind::kDni:
      return "DNI";
    case TaxIdKind::kNie:
      return "NIE";
    case TaxIdKind::kPersonal:
      return "NIF";
    case TaxIdKind::kCif:
      return "CIF";
    case TaxIdKind::kNone:
      break;
  }
  return "";
}

Slice TaxIdFaultText(const TaxId& id) {
  const Slice written = Slice::Of(std::string_view(id.normalized).substr(0, 40));
  switch (id.fault) {
    case TaxIdFault::kNone:
      return Slice();
    case TaxIdFault::kShape:
      return FormatMessage(kMessageLimit, Message(1020), written);
    case TaxIdFault::kControl: {
      const char expected[2] = {id.expected, 0};
      return FormatMessage(kMessageLimit, Message(1021), written, expected);
    }
  }
  return Slice();
}

Status TaxIdStatus(const TaxId& id) {
  if (id.ok()) return Status::kOk;
  AreaMark mark;
  Slice text = TaxIdFaultText(id);
  // A message that cannot be formatted leaves the status without a detail.
  return mark.Release(SetDetail(Status::kBadInputData, text.ok() ? text : Slice()));
}

}  // namespace tessaly
