// The document window: one business document (budget, order, delivery note,
// invoice) of a header record and numbered line records, edited through one
// screen whose line part is shown as a grid of lines.
//
// A window opens from the process request "LnManMain" (through the
// application's dispatcher) whose parameters are those of a maintenance
// request (ui/maintenance.h): screen file, screen number, the window's size
// in columns and rows, the header (main) file, item 6 the line file (empty:
// the header file holds the lines too), item 7 the window flags.
//
// The screen: header fields before the line part (BOUNDS$), the line part
// (one row of fields, shown as the grid's columns; its labels two rows above
// it give the column titles), summary fields after it. A line field is a
// screen variable; its column is stored in the line file's field of the
// variable's name without the leading '_' and the type mark ("_QTY#" holds
// QTY). A column the line file has no field for is not stored and is read
// back from the matching item of LNASSIGN$.
//
// What a user can count on:
//   - the key fields of the header load the document; a key that is not
//     found starts a new document with that key;
//   - Enter and Tab walk the header into the lines; in the lines Enter goes
//     through the line's fields and on to the next line (a new one after
//     the last), Up and Down move between lines, Ctrl+End leaves the lines
//     for the summary and from there saves; F9 inserts a line, F8 deletes
//     the current one, F5 switches printing after saving, F10 deletes the
//     document (asked first);
//   - the totals follow every line: each numeric column's sum is in the
//     accumulator `_#(column)` when FTCLC$ runs;
//   - nothing typed goes unasked (message 0018), a document without lines is
//     not saved (the text of status 127), a document changed by another till
//     since it was loaded is not overwritten (message 0023 item 7), and a
//     document loaded read-only (VOIDMODE% bit 0x400) writes nothing.
#pragma once

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

// The document flags (request parameters aside).
enum DocumentFlags : int {
  kDocPrintAfterSave = 0x01,
  kDocLoadedOnce = 0x02,
  kDocExisting = 0x04,  // a stored document is shown: saving replaces it
  kDocReadOnly = 0x20,
};

// Opens the window of a request, runs it until it closes and closes what it
// opened. 0 when it ran; a status of 128 and more when it could not open.
Status RunDocumentWindow(Slice parameters);

// The process handler of LnManMain (8).
Status DocumentProcess(int process, Slice parameters);

// The line grid's column titles from the screen's label row two rows above
// the first line field, joined with commas (for the current screen).
std::string DocumentGridTitles();

// The quick search's confirm (the application registers it as hook 8): on
// the confirming event (25) the documents of the open document window's
// main file from the capture's first value to its second (compared over
// the second's length), through INDEX% and satisfying RD_COND$, are listed;
// the one chosen is loaded by the window once the capture has closed.
Slice DocumentQuickSearchHook(int event, Slice argument, void* object);

// Registers LnManMain.
void InstallDocumentWindows();

}  // namespace tessaly
