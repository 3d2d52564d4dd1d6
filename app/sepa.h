// SEPA Core direct debits: the creditor identifier computed from the
// company's NIF, IBAN checks, and the pain.008.001.08 message that a bank
// takes to collect the instalments falling due in a period from customers
// who signed a mandate.
//
// Creditor identifier (AT-02): "ES", two check digits, the business code
// (3 characters, "000" unless the bank gave another; not part of the check)
// and the NIF. The check digits are 98 minus the remainder mod 97 of the
// NIF followed by "ES00", letters read as 10-35 (A-Z).
//
// What is collected: every payment due date of the payments file (VENCIM)
// between two dates that is not paid, of a customer (CLIENTES) with a
// mandate reference (MANDATE) and date (MANDDATE) and a valid IBAN.
// Customers without a mandate reference pay some other way and are not
// looked at; a due date whose customer is missing, whose IBAN is not valid
// or whose mandate has no date is left out and listed with the reason. One payment information
// block per due date, which is the date the bank is asked to collect on.
// The creditor is the company of the parameter file: EMPRESA$, NIFEMP$,
// IBANEMP$, BICEMP$ (optional) and SUFIJO$ (the business code, optional).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/slice.h"

namespace tessaly {

// "ES23ZZZ47690558N" of "47690558N" and "ZZZ"; empty when the NIF is not a
// valid one or the business code is not 3 letters or digits.
std::string CreditorIdentifier(const std::string& nif, const std::string& business_code = "000");

// Whether `text` is an IBAN: letters upper-cased and blanks dropped into
// `normalized`; 2 letters, 2 digits, up to 30 letters or digits, the
// ISO 7064 remainder 1; a Spanish one is 24 characters with its account
// control digits right.
bool CheckIban(const std::string& text, std::string* normalized);

struct SepaCreditor {
  std::string name, identifier, iban, bic;  // texts in Windows-1252
};

struct SepaDebit {
  std::string end_to_end;   // the instalment: series, number and line
  std::string mandate;      // MndtId
  int32_t mandate_date = 0;  // yyyymmdd
  std::string debtor_name, debtor_iban, remittance;
  int32_t due = 0;      // yyyymmdd: the collection date asked for
  int64_t amount = 0;   // hundredths of a euro
};

// The pain.008.001.08 message (UTF-8 XML). `created` is the ISO date and
// time of creation; `message_id` at most 35 characters.
std::string Pain008(const SepaCreditor& creditor, const std::vector<SepaDebit>& debits,
                    const std::string& message_id, const std::string& created);

struct SepaLeftOut {
  std::string customer;
  int32_t due = 0;
  int reason = 0;  // 1 invalid IBAN, 2 no mandate, 3 customer not found: items of message 1027
};

struct SepaRun {
  int64_t collected = 0;  // debits written
  int64_t total = 0;      // their sum, hundredths
  std::vector<SepaLeftOut> left_out;
};

// Collects the due dates between `from` and `to` (yyyymmdd, inclusive) from
// the application's data files into the pain.008 file `xml_path` (a runtime
// path, written whole or not at all). 163 naming the fault when the
// company's NIF or IBAN is not valid (messages 1028, 1029); nothing to
// collect writes no file and answers 0 with an empty run.
Status CollectDirectDebits(int32_t from, int32_t to, const std::string& xml_path, SepaRun* run);

// What a run did, as the user is told: message 1025 and a line of 1026 for
// each due date left out (Windows-1252, lines joined by CR LF).
std::string SepaRunText(const SepaRun& run, const std::string& xml_path);

}  // namespace tessaly
