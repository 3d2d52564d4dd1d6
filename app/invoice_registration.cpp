/*
 * Builds VERI*FACTU records from invoices as the runtime stores them and wraps the caller's
 * data-file write so each record is journaled before the write and committed or dropped after it.
 * The recipient's identifier is checked before any record exists, and texts move from Windows-1252
 * to UTF-8 on the way in. InvoiceWritten is the question Begin asks when a killed process left a
 * journal: it looks the invoice up in "facturas". The calls always run Begin, then the write, then
 * Commit or Abandon.
 */
#include "app/invoice_registration.h"

#include "app/tax_ids.h"
#include "app/vat_summary.h"
#include "core/flags.h"
#include "core/number.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "expr/variables.h"
#include "platform/encoding.h"

namespace tessaly {
namespace {

constexpr int kSeriesWidth = 3;
constexpr int kNumberWidth = 6;

// Only spaces are trimmed; an all-blank text gives "".
std::string Trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string Variable(const char* name) {
  AreaMark mark;
  // A variable that is not a text gives "", so a missing NIFEMP$ leaves the issuer empty rather
  // than failing.
  if (ReadVariable(Slice(name)) != kTextValue) return "";
  return Trim(Area().Top()).str();
}

// Hundredths of a scaled number of the evaluator, half away from zero.
int64_t Hundredths(int64_t scaled) {
  // With 4 decimals, 12345 gives unit 100 and (12345+50)/100 = 123; -12345 gives (-12345-50)/100 =
  // -123. With 0 decimals, 5 becomes 500.
  int64_t unit = 1;
  for (int d = Decimals(); d > 2; --d) unit *= 10;
  int64_t v = unit > 1 ? (scaled + (scaled < 0 ? -unit / 2 : unit / 2)) / unit : scaled;
  for (int d = Decimals(); d < 2; ++d) v *= 10;
  return v;
}

// Whether the invoice file holds series + number; the file is left as it
// was found.
bool InvoiceFileHolds(const std::string& series, const std::string& number) {
  const int file = FileByName(Slice("facturas"));
  if (file <= 0) return false;
  // Key 1 is the series cut or padded to 3 and the number right-aligned in 6: "A25" and "123" give
  // "A25   123". A number longer than 6 can never be held.
  std::string key = series.substr(0, kSeriesWidth);
  key.resize(kSeriesWidth, ' ');
  const std::string n = Trimmed(number);
  if (n.size() > static_cast<size_t>(kNumberWidth)) return false;
  key += std::string(static_cast<size_t>(kNumberWidth) - n.size(), ' ') + n;
  const bool was_open = DataFileIsOpen(file);
  // An open file has its position saved and restored; a closed one is opened read-only and closed
  // again.
  if (was_open) {
    if (DataFileSaveState(file).failed()) return false;
  } else if (DataFileOpen(file, kDataReadOnly).failed()) {
    return false;
  }
  bool found = false;
  Status st = DataFileFind(file, 1, Slice::Of(key), 0);
  if (st == kResultFound) {
    AreaMark mark;
    // Counts as found only when key 1 really starts with the searched key.
    found = DataFileKeyText(file, 1, 1).str().compare(0, key.size(), key) == 0;
  }
  if (was_open) {
    (void)DataFileRestoreState(file);
  } else {
    (void)DataFileClose(file);
  }
  return found;
}

}  // namespace

std::string InvoiceRecordNumber(const std::string& series, const std::string& number) {
  return Trimmed(series) + "-" + Trimmed(number);
}

Status TaxLinesOfSummary(Slice summary, std::vector<TaxLine>* lines) {
  lines->clear();
  int64_t count = 0;
  Status st = VatValue(summary, 0, 0, &count);
  if (!st.ok()) return st;
  // The count comes back scaled like any number of the evaluator.
  count = IntegerOf(count);  // a scaled number, as the function gives it
  for (int64_t n = 1; n <= count; ++n) {
    int64_t rate = 0, base = 0;
    st = VatValue(summary, n, 0, &rate);
    if (st.ok()) st = VatValue(summary, n, 1, &base);
    if (!st.ok()) return st;
    TaxLine t;
    t.rate = Hundredths(rate);
    t.base = Hundredths(base);
    const int64_t product = t.base * t.rate;  // hundredths x hundredths of a percent
    // Base 10000 (100.00) at rate 2100 (21%) gives product 21000000, and (21000000+5000)/10000 =
    // 2100, that is 21.00.
    t.quota = (product + (product < 0 ? -5000 : 5000)) / 10000;
    lines->push_back(t);
  }
  return Status::kOk;
}

Status CheckInvoiceRecipient(const InvoiceFacts& f) {
  TaxId id = CheckTaxId(f.customer_nif);
  // An empty identifier passes only on a simplified invoice; otherwise it is reported as a shape
  // fault.
  if (id.empty()) {
    if (f.simplified) return Status::kOk;
    id.fault = TaxIdFault::kShape;
  }
  return TaxIdStatus(id);
}

InvoiceRecord InvoiceAltaRecord(const InvoiceFacts& f) {
  InvoiceRecord r;
  r.issuer_nif = Variable("NIFEMP$");
  r.issuer_name = platform::Cp1252ToUtf8(Variable("EMPRESA$"));
  r.number = platform::Cp1252ToUtf8(InvoiceRecordNumber(f.series, f.number));
  r.issue_date = RecordDate(f.date);
  r.invoice_type = f.simplified ? "F2" : "F1";
  r.recipient_name = platform::Cp1252ToUtf8(f.customer_name);
  r.recipient_nif = f.customer_nif;
  r.breakdown = f.breakdown;
  r.total_quota = f.total_quota;
  r.total_amount = f.total_amount;
  r.system = ApplicationSystem();
  return r;
}

bool InvoiceWritten(const InvoiceRecord& r) {
  // The record holds UTF-8; the stored key is Windows-1252. Splitting at the last '-' lets the
  // series itself contain dashes.
  const std::string number = platform::Utf8ToCp1252(r.number);
  const size_t dash = number.rfind('-');
  if (dash == std::string::npos) return false;
  const bool held = InvoiceFileHolds(number.substr(0, dash), number.substr(dash + 1));
  // A cancellation counts as done once the invoice is no longer held.
  return r.kind == RecordKind::kAlta ? held : !held;
}

namespace {

// Writes the invoice records' file around the caller's own write: the
// records go in with it, or not at all.
Status WriteWithRecords(const std::vector<InvoiceRecord*>& records,
                        const std::function<Status()>& write) {
  InvoiceRecordFile& file = ApplicationRecordFile();
  Status st = file.Begin(records, &InvoiceWritten);
  // A failed Begin leaves nothing to undo, and `write` never runs.
  if (!st.ok()) return st;
  st = write();
  if (st.failed()) {
    (void)file.Abandon();
    return st;
  }
  return file.Commit();
}

}  // namespace

Status RegisterInvoice(const InvoiceFacts& f, const std::function<Status()>& write) {
  Status st = CheckInvoiceRecipient(f);
  if (!st.ok()) return st;
  InvoiceRecord r = InvoiceAltaRecord(f);
  return WriteWithRecords({&r}, write);
}

Status RegisterInvoices(const std::vector<InvoiceFacts>& invoices,
                        const std::function<Status()>& write) {
  std::vector<InvoiceRecord> records;
  records.reserve(invoices.size());
  // One refused recipient stops the batch before any record is begun.
  for (const InvoiceFacts& f : invoices) {
    Status st = CheckInvoiceRecipient(f);
    if (!st.ok()) return st;
    records.push_back(InvoiceAltaRecord(f));
  }
  std::vector<InvoiceRecord*> drafts;
  // The pointers are taken only after the vector is filled, so no later growth moves the records
  // they point at.
  for (InvoiceRecord& r : records) drafts.push_back(&r);
  return WriteWithRecords(drafts, write);
}

Status RegisterCancellation(const std::string& series, const std::string& number, int32_t date,
                            const std::function<Status()>& write) {
  // A cancellation carries only the invoice's identity; amounts and recipient stay empty.
  InvoiceRecord r;
  r.kind = RecordKind::kAnulacion;
  r.issuer_nif = Variable("NIFEMP$");
  r.number = platform::Cp1252ToUtf8(InvoiceRecordNumber(series, number));
  r.issue_date = RecordDate(date);
  r.system = ApplicationSystem();
  return WriteWithRecords({&r}, write);
}

}  // namespace tessaly
