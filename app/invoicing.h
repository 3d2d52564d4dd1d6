// Invoicing: the batch that turns delivery notes into invoices (hook 10) and
// the invoice window's actions (hook 12).
//
// The batch is driven by the parameter set of the screen that confirmed it,
// read through ten step sections ("BEGIN,DELNOTES,CUSTOMER,INVOICE,FOOT,
// REG,PAY,PREPNEXT,SCREENUP,END"): entering step n sets `_AUX` to n, so that
// every keyword is read as "STEP.KEYWORD" first, and runs the section's
// SET$. The keywords it reads:
//
//   BEGIN.TARGET$    the delivery-note file (the main file); 163 without it
//   BEGIN.OPEN$      files opened for the run as an open set (restored)
//   BEGIN.FD$        3 field receiving each new invoice number (a variable
//                    or field; empty: none), 4-5 lower and upper group key
//                    expressions, 6 the variable of the confirmation switch,
//                    7 the field the window is placed on (unused without a
//                    window), 8 and 9 the number and series fields of the
//                    invoice file, 10 the grouping field of the main file
//   BEGIN.INDEX%     the index of the main file whose first field is the
//                    grouping field (default: the first such index)
//   BEGIN.RD_COND$   which delivery notes are invoiced (the period, and
//                    not yet invoiced); USR_COND$ skips a group when false
//   CUSTOMER.RD_COND$  joined to the selection of a customer's notes
//   CUSTOMER.RD_EXP$   per note, the condition term that puts it into an
//                    invoice (a note's series, say): one invoice per
//                    distinct term; empty: one invoice per customer
//   DELNOTES.WR_EXP$ run on each delivery note of an issued invoice, which is
//                    then rewritten with DELNOTES.RELOPT% (marks it invoiced)
//   INVOICE.SET$     prepares the invoice header (series, number, date...)
//   INVOICE.RD_EXP$  the recipient's name and tax identifier, two items,
//                    checked before anything is written (issue refused and
//                    listed when the identifier is not valid)
//   INVOICE.TARGET$  the invoice line file; INVOICE.SOURCEFILE% the line
//                    file of the delivery notes (each note's lines become
//                    invoice lines; without it each note is one line);
//                    INVOICE.RD_COND$ per note; INVOICE.WR_EXP$ per line;
//                    INVOICE.RELOPT% the lines' relational updates
//   FOOT.TARGET$     the invoice file; FOOT.WR_EXP$ the header; RELOPT%
//   REG.TARGET$      the VAT registry; REG.WR_EXP$ per invoice line, the
//                    record keyed by the invoice and "N_LINE"
//   PAY.TARGET$      the due dates; PAY.SET$ once, then PAY.RD_EXP$ per due
//                    date until PAY.EOT_EXP$ holds (at most 999)
//   DOC$, DEVICE$    the confirmation document ("kvInvSel.pdc") and device
//
// Order of the writes and why. Every invoice is written whole inside an
// all-or-nothing step of the data files (header, lines, registry, due
// dates, notes marked, the series counter its relational update keeps):
// a batch killed at any moment leaves every invoice whole or absent, so a
// second run finds the notes of an absent invoice unmarked and issues it
// with the next free number, none repeated or left out. Without
// confirmation, consecutive invoices share one step (up to 64 invoices or
// about 8,000 records written), since each commit forces every file it
// writes; with confirmation each invoice is its own step, committed before
// the next question. A cancel comes between invoices: the whole invoices
// the step holds are issued; any other failure drops the step's invoices
// and the batch stops (a second run issues them). Inside the step the
// header is written before the lines (its totals are kept by the lines'
// relational updates), and the VERI*FACTU records of the step's invoices
// are registered around its commit (app/invoice_registration.h): no
// invoice without its record, no record without its invoice.
//
// Confirmation. With the switch on, the confirmation document is printed
// for each invoice with the buttons "Cancel,Skip,Confirm" (message 1042
// in the user's language, "Cancelar,Saltar,Confirmar" in the demo's, when
// it gives the three; their order is their meaning): Cancel ends the
// batch (122), Skip leaves that invoice's notes as they are and goes on.
// In a batch run (INPUT file) the answer is the next line of the INPUT
// file: the button's word (Cancel, Skip, Confirm, or Cancelar, Saltar,
// Confirmar) or its number 1-3; an empty line or the end of the file is
// Cancel.
//
// Outcome: 0 (a final 2 counts as success), 122 cancelled, 141 a group
// without invoice keys, or the first failure of 128 and more. Message 1040
// tells what was done, with a line per invoice refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/slice.h"

namespace tessaly {

inline constexpr char kInvoicingSteps[] =
    "BEGIN,DELNOTES,CUSTOMER,INVOICE,FOOT,REG,PAY,PREPNEXT,SCREENUP,END";
enum InvoicingStep : int {
  kStepBegin = 1,
  kStepDelNotes,
  kStepCustomer,
  kStepInvoice,
  kStepFoot,
  kStepReg,
  kStepPay,
  kStepPrepNext,
  kStepScreenUp,
  kStepEnd,
};
inline constexpr char kConfirmButtons[] = "Cancel,Skip,Confirm";
inline constexpr char kDefaultConfirmDocument[] = "kvInvSel.pdc";
inline constexpr int kMaxDueDates = 999;

// What the last batch did.
struct InvoicingSummary {
  int64_t invoices = 0;
  int64_t notes = 0;
  int64_t skipped = 0;
  std::vector<std::string> refused;  // one line each (message 1041)
};
const InvoicingSummary& LastInvoicingSummary();

// Runs the batch from the parameter set in use (the hooks' body).
Status RunInvoicingBatch();
// The text of message 1040 for a summary, with a line per refusal.
std::string InvoicingSummaryText(const InvoicingSummary& summary);

// Hook 10: on the confirming event the batch; its summary is shown.
Slice InvoicingBatchHook(int event, Slice argument, void* object);

// Hook 12: the invoice window's actions, a comma list of "Registry",
// "Invoice" or "Payments" each with an optional blank and argument, the
// document window's phase in `_AUX` (INIT 1, LOAD 2, CHECK 3, SAVE 4,
// DELETE 5). "Registry <lines file>" in SAVE makes the current invoice's
// registry entries again from its stored lines (without a file, the one
// record of SET$ and WR_EXP$); "Registry" in DELETE, when the window's main
// file is the invoice file, deletes the invoice with its lines and entries
// in one step registered with its cancellation record (1003 first when
// several entries match; No answers 127 and nothing goes), elsewhere it
// rebuilds the current invoice's entries.
Status RunInvoiceActions(Slice actions);
Slice InvoiceActionsHook(int event, Slice argument, void* object);

}  // namespace tessaly
