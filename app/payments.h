// The payments window: the due dates and amounts of one document (an
// invoice paid in instalments), edited on the runtime's line pad.
//
// The hook (11) is called with a comma list of words: 1 and 2 name the
// payments parameter record (".PPN" file and record number), 3 the payment
// file (name or number), 4 an expression evaluated before the window opens
// (the caller's amount: "IMP#=TOTAL{14}"), 8 an expression evaluated after
// the window has closed, 9 an expression giving the document key (the
// first two fields of the payment file's key 1, as they stand there).
//
// The parameter record is read through its sections "CREATE", "EDIT" and
// the payment file's name in upper case (keywords written "CREATE.SET$" ...).
// Every keyword it leaves out has its default:
//   EDIT    WINNAME$ "Payments", ACBOUND$ "'Pay Date':'D8','Amount':'29'",
//           MAXLIN% 100, RD_EXP$ the two fields after the key;
//   CREATE  ACBOUND$ first date into IDATE$, payments into VNE, days
//           between them into VCD, months into VCM; ALARM$ "VNE>36" (true
//           asks again); SET$ "VNEX=1"; WR_EXP$ the date of payment VNEX and
//           IMP#/VNE with the rounding remainder on the last one; EOT_EXP$
//           "(VNEX=VNEX+1)>VNE";
//   file    SET$ evaluated once before writing, RD_COND$ whether a line is
//           written (empty: always), WR_EXP$ assignments over each record
//           before its write, EOT_EXP$ stops the writing when true.
// IMP# is the amount to be split, set by the calling window.
//
// A document with stored payments shows them; one without asks the
// schedule first. Cancelling the question or the window writes nothing.
// Amounts that do not add up to IMP# are said before they are stored. The
// stored payments are replaced in one all-or-nothing step of the data files.
#pragma once

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

struct PaymentsRequest {
  Slice parameters_file;  // empty: the current screen's
  int parameters_record = 0;
  Slice payment_file;     // name or number
  Slice key;              // the document key
};

// Runs the payments window of a document. 0 when the payments were stored,
// 122 when the user cancelled, or a status.
Status RunPayments(const PaymentsRequest& request);

// Hook 11 (see above): acts on the confirming event 25.
Slice PaymentsHook(int event, Slice argument, void* object);

}  // namespace tessaly
