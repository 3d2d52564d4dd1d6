// The report engine: print documents turned into pages.
//
// A print document (extension "PDC") is a text template, one template line
// per text line:
//
//   columns 1-2   row on the page (blanks read as 0)
//   columns 3-5   column (0: where the device is)
//   column 6 on   the body
//
// A body that begins with ':' is a directive:
//   :INCLUDE expression        the lines of the file the expression names
//                              are inserted here
//   :DYNAMIC_LINE expression   each line of the file the expression names is
//                              appended to the end of the template as a
//                              row-0 line ("    1" before it)
// Any other body is a template part (masks separated by '|'), then
// optionally a marker and the expressions (separated by ','), then
// optionally " /" and the line options:
//
//   marker  line                                  printed at
//   none    literal: the text as it stands        its row and column
//   0x17    positioned: masks filled              its row and column
//   0x18    relative                              the device's line plus its
//                                                 row less the previous
//                                                 template line's row
//   0x19    detail: once per record of a group    its row, then on down
//   twice   as above, and repeated on every new page (headers, footers)
//
// A row-0 line is conditional: its body is a condition, a tab and the text
// (any of the kinds above); when the condition holds the text is printed on
// the line after the device's line.
//
// Values: expression i fills mask i. A number is added to accumulator
// TOTALBASE% + i - 1 of `_#` when the line has TOTALBASE%, and laid into the
// mask; a text is laid into the mask; an empty text prints as many blanks
// as the mask is long; an expression left empty prints the mask as it
// stands, except on a detail line over the main file, where it prints field
// i of the current record; an empty mask prints the value as it is. Values
// are separated by one blank. A mask with
// ",." and no count after it takes `_DX` decimals (`_PRECIS` when `_DX` is
// 0).
//
// Line options (key=value, values with blanks quoted):
//   ATEND$      advances a detail line's group; true while there is a next
//               record (default: the next record of the main file that
//               meets the selection; "StatMove('NEXT')==0" with `_UPSTAT`
//               bit 4)
//   BRKEND$     ends the group (default "(KEY$()>'[$]~')", "[$]" the group
//               key)
//   BREAK$      a page break before the next record when true
//   COND$       joined to the detail line's selection
//   MAXLINE%    the last row of detail lines; negative counts back from the
//               page length; default two rows above the next positioned
//               line, or the page length less 3
//   LINESTEP%   rows from one record to the next (default the device step)
//   EXTRASTEP%  extra rows before each record
//   TOTALBASE%  first accumulator of the line's numbers
//   CONTINUE%   "row:count": after a page break found below that row
//               (negative: from the page end), the count detail lines
//               before the line are printed again on the new page before
//               the group goes on
//   WD          the device width while the line prints
//   TITLE$      read and ignored
//
// Groups. The relative lines and detail lines that follow a detail line
// print with each of its records, each below the one before (its row less
// the previous template line's row). A following detail line with its own
// ATEND$ or BRKEND$ starts a nested group, run for each record of the outer
// one; when the nested group ends on a record of the main file, the outer
// group goes on from that record. A positioned, literal or row-0 line ends
// the group: a total printed just after a list is a row-0 line.
//
// Pages. A detail record whose row passes MAXLINE% (or BREAK$) takes a page
// break: the repeated lines after the detail line whose row lies below
// MAXLINE% (footers), a new page, the repeated lines before the detail line
// (headers), then the record at the detail line's row, or below the
// headers when they reach it. A device without lines per page has no page
// breaks. `_DEVHIG` and `_DEVWID` are read again before the first value of
// every page.
//
// Documents. A document is one pass of the template. The run repeats it
// while the loop condition (DOCSETS$ item 3, by default
// "(IER()<2&&KEY$()<='<group key>'+'z')" when there is a main file) holds,
// selecting the main file's next record first; a pass that leaves the main
// file where it found it ends the loop, so a template without detail lines
// over a main file prints once. Each document (each copy too) counts its
// pages from 1 (`_DEVPAG`), whatever the device printed before it.
//
// Failures: a print document that cannot be read is 164 naming it; an empty
// document name 164 with message 0010; a false precondition 127 with
// nothing printed; an expression that fails stops the run with its status
// and the template line in the detail; going back past the first line on a
// page break 132; the user's Cancel 122. A run that fails leaves no output
// claimed as done: the screen is not shown, a viewer is not started and a
// file the run created is removed.
#pragma once

#include <cstdint>
#include <string>

#include "core/slice.h"
#include "core/status.h"
#include "output/device.h"

namespace tessaly {

// Run flags.
enum ReportFlags : uint32_t {
  kRunPositioned = 0x01,
  kRunRepeated = 0x02,
  kRunRelative = 0x04,
  kRunInDetail = 0x10,
  kRunPageBreak = 0x20,
  kRunTemplateEnd = 0x100,
  kRunCancelled = 0x800,
  kRunStopTemplate = 0x7f00,
  kRunStopDocuments = 0x7800,
};

inline constexpr char kDefaultBreakEnd[] = "(KEY$()>'[$]~')";
inline constexpr char kDefaultLoopCondition[] = "(IER()<2&&KEY$()<='%s'+'z')";
inline constexpr char kSqlAdvance[] = "StatMove('NEXT')==0";
inline constexpr char kDefaultLimits[] =
    "FN$TRIM(FN$PARM(_$(.envvar;.dialog);1);'FIT'),"
    "FN$TRIM(FN$PARM(_$(.envvar;.dialog);2);'FIT')";
inline constexpr char kPrintDocExtension[] = "PDC";
// String table 9, item 1: the global report condition, which is also the
// condition of the last confirmed capture. (Item 3 of the same table keeps
// the PDF header image chosen for the run, output/printer_config.h.)
inline constexpr int kReportSettingsTable = 9;
inline constexpr int kGlobalConditionItem = 1;

// ---- Printing a document -------------------------------------------------------------

struct PrintRequest {
  Slice device_spec;   // used when `device` is null
  Slice document;      // the print document's name
  Slice settings;      // DOCSETS$: precondition, print condition, loop condition, selection
  Slice condition;     // the record selection
  Slice upper_limit;   // the group key; empty: the main file's current key
  Slice progress_mode; // PROG_MODE$
  Slice counter;       // COUNTER$: further copies of each document
  Device* device = nullptr;  // an open device, used and left open
};

// Prints a document over the current file (`_CURFIL`, the main file; none
// when 0) from its current record on.
Status PrintDocument(const PrintRequest& request);
// The device of the document being printed (the innermost when one prints
// another), for functions that put more than text on the page; null
// outside a print.
Device* PrintingDevice();

// ---- Running a report ------------------------------------------------------------------

// The report-level parameters, as read from a parameter set: a value that
// names a variable stands for its value, except DOCSETS$, ACBOUND$,
// LIMITS$ and PROG_MODE$; COND$ is trimmed first.
struct ReportParameters {
  std::string device;      // DEVICE$, commas before an option become " /"
  std::string document;    // DOCNAME$, optionally ";" and a procedure
  std::string bounds;      // ACBOUND$: the field list of the limits window
  int index = 1;           // INDEX%
  std::string limits;      // LIMITS$: lower and upper limit expressions
  std::string aux_load;    // AUXLOAD$: file;type;number items
  std::string progress;    // PROG_MODE$
  std::string condition;   // COND$
  std::string counter;     // COUNTER$
  std::string open;        // OPEN$
  std::string settings;    // DOCSETS$
};

// Reads the parameters from the parameter set in use.
Status ReadReportParameters(ReportParameters* parameters);

// How a run starts.
struct ReportRunOptions {
  // Ask the limits of ACBOUND$ (and again after each run while they are
  // confirmed); false when the caller was itself the limits capture, whose
  // condition (string table 9, item 1 of the last capture) then applies.
  bool ask_limits = true;
  Slice caller_condition;
  Device* device = nullptr;  // an open device to print into (left open)
};

// Runs a report: the procedure of DOCNAME$ loaded, OPEN$ opened, the limits
// asked, the records selected from the lower limit to the upper one (the
// main file on index INDEX%), the device chosen when DEVICE$ names none,
// AUXLOAD$ merged into the settings, the document printed; then the index,
// the files and the procedure put back. A selection that finds nothing
// shows message 0007 and answers 127.
Status RunReport(const ReportParameters& parameters, const ReportRunOptions& options);
Status RunReport(const ReportParameters& parameters);

// DEVICE$ as a device specification: "LPT1,LP:66" is "LPT1 /LP:66" (the
// commas of a serial port's settings stay).
std::string ReportDeviceSpec(Slice device);

// The PDF header image of a document: the first that
// exists of pdf_<database>_<document>.png and pdf_<document>.png, else the
// first pdf_*.png of the default folders whose name, '@' standing for any
// one character, matches the document's. Empty when none.
std::string ChooseHeaderImage(Slice document);

// ---- The limits window ---------------------------------------------------------------

// Asks the limits of a report: the capture of `fields` titled `title`,
// stored as a confirmed capture (string table 9: values item 7, condition
// item 1). 0, 122 when cancelled, or a failure. The window layer installs
// it; without one no limits are asked.
using LimitsCapture = Status (*)(Slice title, Slice fields);
LimitsCapture SetLimitsCapture(LimitsCapture capture);
LimitsCapture CurrentLimitsCapture();

// ---- The progress display --------------------------------------------------------------

// The progress of a long job: a bar (message 0016 as title), or a text in
// its place, and a Cancel button that makes the next step answer 122. It
// uses the progress display of the file services (data/io/choices.h), so
// every long job shows the same window.
class RunProgress {
 public:
  RunProgress() = default;
  ~RunProgress() { Close(); }
  RunProgress(const RunProgress&) = delete;
  RunProgress& operator=(const RunProgress&) = delete;

  // Opens a bar of `total` steps (0: unknown), or a text when `as_text`.
  void Open(Slice text, int64_t total, bool as_text = false);
  // `done` of the total: 0, or 122 once the user pressed Cancel.
  Status Step(int64_t done);
  // Shows a text in the window (a record's key).
  Status Text(Slice text);
  void Close();
  bool open() const { return open_; }

 private:
  bool open_ = false;
  bool as_text_ = false;
  int64_t total_ = 0;
};

// ---- Processes, hooks and commands -------------------------------------------------------

// The process request "Report file[,number[,device]]": report number
// `number` of the parameter file (extension "PPN", layout 1); without a
// number the user picks one of the file's reports ("Report Selection",
// message 0114, their WINNAME$ or TITLE$ as items).
Status ReportProcess(int process, Slice parameters);

// The report from the current screen (hook 5): on the confirming event the
// report its parameter set describes runs, its limits being the capture's;
// a failure is shown; the answer closes a capture window (a capture read
// from a parameter file, `object` set, is closed already: 0 or the silent
// 121 after a failure).
Slice ReportFromScreenHook(int event, Slice argument, void* object);

// Registers the Report process and the REPORT, DOCPRINT, BOUNDS and WINPROG
// commands.
void InstallReports();

}  // namespace tessaly
