// The application's functions of the expression language, registered after
// the 33 built-ins in this order (codes 34-44):
//
//   VATv(summary; n; selector = 0)        entry n's rate (0) or base (1);
//                                         the entry count for n = 0
//   VAT$(summary; rate; amount)           amount added to the rate's base
//   VAT$(summary; rates)                  an entry of base 0 per listed rate
//   AUTONUM(name)                         the counter's next value
//   AUTONUM(name; value)                  stores the value (and returns it)
//   DocSer$(series; date)                 three-character series code
//   FN$TXTN(number)                       the number in Spanish words
//   FN$TXTN(text; width = 0)              the next line of the text
//   PayDate$(date; days; day step; month step; n; pay days)
//                                         date of payment n
//   Iban$(country; bank; branch; control; account)
//                                         "prefix,bank,branch,control,account"
//   Mod(text; modulus = 97)               remainder of the number it spells
//   NIF$(identifier; mode = 0)            a Spanish tax identifier checked
//                                         (app/tax_ids.h): mode 0 its
//                                         normalised form, 163 naming the
//                                         fault when it is wrong (a field
//                                         check refuses the value); mode 1
//                                         "DNI", "NIE", "NIF" or "CIF", empty
//                                         when wrong; mode 2 the fault's
//                                         message, empty when right. An
//                                         empty identifier is no fault.
//   SEPA$(from; to; file)                 the pain.008 direct debits of the
//                                         due dates between two dates
//                                         (yyyymmdd) into the file
//                                         (app/sepa.h); what was done, with
//                                         a line per due date left out
//   VERIFACTU$('QR'; nif; number; date; amount; png)
//                                         the invoice's validation address
//                                         (date yyyymmdd or dd-mm-yyyy);
//                                         with a PNG path its QR code is
//                                         written there (app/invoice_qr.h)
//   VERIFACTU$('QRPRINT'; series; number; column = 1)
//                                         the QR code of the invoice's
//                                         registration record on the page
//                                         being printed: on PDF and desktop
//                                         printing drawn 30 mm wide (its
//                                         quiet zone around that) with the
//                                         legend "VERI*FACTU" under it, its
//                                         top at the device's line and its
//                                         left at the column, and the
//                                         result is empty; on devices of
//                                         text the result is the legend and
//                                         the validation address, to print.
//                                         Empty when the invoice has no
//                                         record (not issued through the
//                                         invoicing batch)
//   VERIFACTU$('CHECK')                   checks the invoice record chains
//                                         (app/invoice_records.h): their
//                                         count, or 163 naming the first
//                                         broken record
//   VERIFACTU$('EXPORT'; from; to; file)  the agency's XML of the company's
//                                         records of a period; their count
//
// Every function checks its argument count (147 outside it) and reads its
// arguments through the call: an argument left empty takes its default; a
// text where a number is needed is 128 (AUTONUM's value: 147); a number
// where a text is needed is taken in its text form (`_PRECIS` decimals).
// FN$TXTN with one text that reads as a number writes that number.
#pragma once

#include "core/slice.h"

namespace tessaly {

inline constexpr int kApplicationFunctionCount = 11;
inline constexpr char kApplicationFunctionNames[] =
    "VATv,VAT$,AUTONUM,DocSer$,FN$TXTN,PayDate$,Iban$,Mod,NIF$,SEPA$,VERIFACTU$";

// Registers the functions above, in order. Registering again keeps their
// codes. 168 when the function list has no room for them.
Status RegisterApplicationFunctions();

}  // namespace tessaly
