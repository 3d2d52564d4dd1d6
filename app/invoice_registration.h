// What the invoicing batch calls to issue an invoice the law's way: the
// recipient's tax identifier checked before anything is written, and the
// invoice's VERI*FACTU record written in the same all-or-nothing step as
// the invoice (app/invoice_records.h holds the record file and its rules).
//
//   InvoiceFacts f = ...;                       // the invoice as written
//   Status st = CheckInvoiceRecipient(f);       // refuse before any write
//   st = RegisterInvoice(f, [&] { return write the header and lines; });
//
// RegisterInvoice writes the record's journal, runs `write`, and appends
// the record only when `write` succeeded; a failed `write` must leave no
// invoice behind (the batch's own undo), and then no record is kept. A
// process killed in between is put right by the next registration, which
// asks the invoice file (file "facturas", key series + number) whether the
// invoice is there.
//
// The invoice's number in the record (NumSerieFactura) is its series code
// and its number joined by '-': "A25-123".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/invoice_records.h"
#include "core/slice.h"

namespace tessaly {

// An invoice as the runtime holds it: texts in Windows-1252 as stored,
// amounts in hundredths.
struct InvoiceFacts {
  std::string series;   // the stored series code ("A25")
  std::string number;   // the stored number ("   123" or "123")
  int32_t date = 0;     // yyyymmdd
  std::string customer_name, customer_nif;
  bool simplified = false;  // a ticket (F2): no recipient needed
  std::vector<TaxLine> breakdown;
  int64_t total_quota = 0, total_amount = 0;
};

// "A25-123".
std::string InvoiceRecordNumber(const std::string& series, const std::string& number);

// The breakdown of a VAT summary (the VAT$ table of app/vat_summary.h):
// rate and base of each entry, the quota rounded half away from zero.
// 163 for a damaged summary.
Status TaxLinesOfSummary(Slice summary, std::vector<TaxLine>* lines);

// 0, or 163 naming what is wrong with the customer's identifier (an empty
// one on a full invoice is named as not valid).
Status CheckInvoiceRecipient(const InvoiceFacts& f);

// The alta record of the invoice, the issuer being the company of the
// parameter file (NIFEMP$, EMPRESA$) and the system ApplicationSystem().
InvoiceRecord InvoiceAltaRecord(const InvoiceFacts& f);

// Whether the invoice file holds the invoice a record names.
bool InvoiceWritten(const InvoiceRecord& r);

// Registers the invoice's alta record around `write` (see above). Any
// failure before `write` runs means nothing was written: the invoice is not
// issued.
Status RegisterInvoice(const InvoiceFacts& f, const std::function<Status()>& write);

// The same for several invoices written by one all-or-nothing `write`:
// their records are chained in the order given and kept or dropped together.
Status RegisterInvoices(const std::vector<InvoiceFacts>& invoices,
                        const std::function<Status()>& write);

// Registers the cancellation of an issued invoice around `write` (which
// marks or removes it); done when the invoice file no longer holds it.
Status RegisterCancellation(const std::string& series, const std::string& number, int32_t date,
                            const std::function<Status()>& write);

}  // namespace tessaly
