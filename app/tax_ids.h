// Spanish tax identifiers (NIF): the DNI of Spanish citizens, the NIE of
// foreigners, the personal NIF K/L/M and the CIF of companies and other
// bodies, each with its control character; the application function NIF$.
//
//   form              shape                     control
//   DNI               8 digits + letter         "TRWAGMYFPDXBNJZSQVHLCKE"[n mod 23]
//   NIE               X/Y/Z + 7 digits + letter the DNI rule, X/Y/Z read as 0/1/2
//   NIF K, L, M       letter + 7 digits + letter the DNI rule on the 7 digits
//   CIF               letter + 7 digits + control
//
// The CIF control: the digits at odd places (1st, 3rd, 5th, 7th) are
// doubled and their digits added, those at even places added as they are;
// c = (10 - sum mod 10) mod 10 is written as the digit c or as the letter
// "JABCDEFGHI"[c]. Forms A, B, E and H take the digit, N, P, Q, R, S and W
// the letter, the others either.
//
// Normalising: letters are upper-cased; blanks, '-', '.' and '/' are
// dropped; the prefix "ES" of the European VAT number is dropped; a DNI
// written with fewer than 8 digits gets its leading zeros back.
#pragma once

#include <string>
#include <string_view>

#include "core/slice.h"

namespace tessaly {

enum class TaxIdKind { kNone, kDni, kNie, kPersonal, kCif };

enum class TaxIdFault {
  kNone,     // valid (or empty: no identifier given)
  kShape,    // none of the forms above
  kControl,  // the form of one, with a wrong control character
};

struct TaxId {
  TaxIdKind kind = TaxIdKind::kNone;
  TaxIdFault fault = TaxIdFault::kNone;
  std::string normalized;  // the written text normalised, valid or not
  char expected = 0;       // kControl: the right control character
  bool ok() const { return fault == TaxIdFault::kNone; }
  bool empty() const { return normalized.empty(); }
};

// Checks and normalises a written identifier (Windows-1252 text).
TaxId CheckTaxId(std::string_view text);

// "DNI", "NIE", "NIF" (K, L, M) or "CIF"; empty for kNone.
const char* TaxIdKindName(TaxIdKind kind);

// The message that says what is wrong with a faulty identifier (1020 or
// 1021 of the catalogue, filled in), on the string area; empty when valid.
Slice TaxIdFaultText(const TaxId& id);

// The status of a faulty identifier for a field check or a batch: 0 when
// valid or empty; otherwise 163 with the fault text as the error detail.
Status TaxIdStatus(const TaxId& id);

}  // namespace tessaly
