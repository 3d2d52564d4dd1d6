// The report engine over a small file of five articles (tests/fixtures/reports):
//
//   CODE  NAME        PRICE  GROUP        key 1 CODE, key 2 GROUP + CODE
//   A001  Tornillos    1.50  G1
//   A002  Tuercas      0.25  G1
//   A003  Arandelas    0.10  G1
//   A004  Clavos       2.00  G2
//   A005  Martillo    12.00  G2
//
// Templates are written on the spot and printed to a text file; what the
// file must hold is written as pages of numbered rows, each page as long as
// the device's lines per page and every row ended by CR LF.

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/process.h"
#include "core/string_tables.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/parameters.h"
#include "data/io/choices.h"
#include "data/values/conditions.h"
#include "output/report.h"
#include "platform/env.h"
#include "platform/fault_env.h"
#include "tests/output/output_fixture.h"

namespace tessaly {
namespace {

const std::string P = "\x17";  // positioned
const std::string R = "\x18";  // relative
const std::string D = "\x19";  // detail
const std::string kItems = "items";

std::string Mask(int n) { return std::string(static_cast<size_t>(n), '\\'); }

using Page = std::map<int, std::string>;

std::string Pages(const std::vector<Page>& pages, int lines) {
  std::string out;
  for (const Page& page : pages) {
    for (int row = 1; row <= lines; ++row) {
      auto it = page.find(row);
      if (it != page.end()) out += it->second;
      out += "\r\n";
    }
  }
  return out;
}

class ReportTest : public OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    InstallReports();
    ASSERT_EQ(DictionaryLoad("RP", Slice::Of(dir_),
                             Slice::Of(std::string(TESSALY_FIXTURES) + "/reports")),
              Status::kOk);
    ASSERT_EQ(OpenSet(Slice::Of(kItems)), Status::kOk);
    const char* rows[][4] = {{"A001", "Tornillos", "1.50", "G1"},
                             {"A002", "Tuercas", "0.25", "G1"},
                             {"A003", "Arandelas", "0.10", "G1"},
                             {"A004", "Clavos", "2.00", "G2"},
                             {"A005", "Martillo", "12.00", "G2"}};
    for (auto& row : rows) {
      for (int f = 0; f < 4; ++f) {
        AreaMark mark;
        ASSERT_EQ(FieldStore(1, f + 1, Slice(row[f])), Status::kOk);
      }
      ASSERT_EQ(DataFileInsert(1), Status::kOk);
    }
    ASSERT_EQ(DataFileCommit(1), Status::kOk);
    First();
  }
  void TearDown() override {
    (void)SetLimitsCapture(nullptr);
    (void)InstallChoices(nullptr);
    OutputTest::TearDown();
  }

  static void First(int key = 1) {
    ASSERT_EQ(DataFileSetKey(1, key), Status::kOk);
    ASSERT_EQ(DataFileMove(1, kMoveFirst).code(), 0);
  }

  // Prints `lines` (joined by CR LF) as "t.pdc" over the articles.
  Status Print(const std::vector<std::string>& lines, const std::string& device = "out.txt /LP:8",
               const std::string& upper = "A005", const std::string& settings = "",
               const std::string& counter = "") {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    Write("t.pdc", text);
    AreaMark mark;
    PrintRequest request;
    request.device_spec = Slice::Of(device);
    request.document = "t.pdc";
    request.upper_limit = Slice::Of(upper);
    request.settings = Slice::Of(settings);
    request.counter = Slice::Of(counter);
    request.progress_mode = "NONE";
    return mark.Release(PrintDocument(request));
  }
};

// ---- Templates against their output ------------------------------------------------

struct TemplateCase {
  const char* name;
  std::vector<std::string> lines;
  std::string device;
  std::vector<Page> pages;
  int lines_per_page;
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }

class TemplateTest : public ReportTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateTest, PrintsThePages) {
  const TemplateCase& c = GetParam();
  ASSERT_EQ(Print(c.lines, c.device), Status::kOk) << Detail();
  EXPECT_EQ(Read("out.txt"), Pages(c.pages, c.lines_per_page));
}

const std::string kG1 = "Grupo G1 ";
const std::string kG2 = "Grupo G2 ";

INSTANTIATE_TEST_SUITE_P(
    Report, TemplateTest,
    ::testing::Values(
        // A template without detail lines prints once, though the file has
        // five records and the loop condition holds.
        TemplateCase{"NoDetailLinePrintsOnce",
                     {" 1  1Hola", " 2  3" + P + "CODE{}"},
                     "out.txt /LP:4",
                     {{{1, "Hola"}, {2, "  A001"}}},
                     4},
        // Empty expressions of a detail line print the record's fields.
        TemplateCase{"MissingExpressionsPrintFields",
                     {" 2  1" + Mask(4) + "|" + Mask(10) + "|####.##" + D + ",,PRICE{}*2"},
                     "out.txt /LP:8",
                     {{{2, "A001 Tornillos     3.00"},
                       {3, "A002 Tuercas       0.50"},
                       {4, "A003 Arandelas     0.20"},
                       {5, "A004 Clavos        4.00"}},
                      {{2, "A005 Martillo     24.00"}}},
                     8},
        // MAXLINE% -3 on a page of 66 lines: row 63 is the last one.
        TemplateCase{"MaxLineCountsFromThePageEnd",
                     {"60  1" + Mask(4) + D + " /MAXLINE%=-3"},
                     "out.txt /LP:66",
                     {{{60, "A001"}, {61, "A002"}, {62, "A003"}, {63, "A004"}}, {{60, "A005"}}},
                     66},
        // Headers and footers repeat on a page break; the footer row sets
        // the last detail row two rows above it.
        TemplateCase{"PageBreakRepeatsHeadersAndFooters",
                     {" 1  1Listado" + P + P, " 3  1" + Mask(4) + D, " 7  1---" + P + P},
                     "out.txt /LP:8",
                     {{{1, "Listado"}, {3, "A001"}, {4, "A002"}, {5, "A003"}, {7, "---"}},
                      {{1, "Listado"}, {3, "A004"}, {4, "A005"}, {7, "---"}}},
                     8},
        // TOTALBASE% 5: the three values add to accumulators 5, 6 and 7,
        // which a row-0 line prints after the list.
        TemplateCase{"TotalBaseFillsAccumulators",
                     {" 1  1###.##|###.##|###.##" + D + "PRICE{},PRICE{}*2,1 /TOTALBASE%=5",
                      "    1" + std::string("1\t####.##|####.##|####.##") + P + "_#(5),_#(6),_#(7)"},
                     "out.txt /LP:10",
                     {{{1, "  1.50   3.00   1.00"},
                       {2, "  0.25   0.50   1.00"},
                       {3, "  0.10   0.20   1.00"},
                       {4, "  2.00   4.00   1.00"},
                       {5, " 12.00  24.00   1.00"},
                       {6, "  15.85   31.70    5.00"}}},
                     10},
        // Row-0 lines print on the next line, and only when true.
        TemplateCase{"RowZeroLinesOnlyWhenTrue",
                     {" 1  1Inicio", "    11==1\tSi", "    11==2\tNo",
                      "    1CODE{}=='A001'\tPrimero", "    3CODE{}=='A002'\tSegundo"},
                     "out.txt /LP:4",
                     {{{1, "Inicio"}, {2, "Si"}, {3, "Primero"}}},
                     4},
        // A nested group per article group: CONTINUE% prints the group's
        // heading again above the articles that go on to a new page.
        TemplateCase{"ContinuePrintsTheHeadingAgain",
                     {" 1  1Cabecera" + P + P, " 3  1Grupo " + Mask(3) + D + "G$=GROUP{}",
                      " 4  3" + Mask(4) + D + "CODE{} /BRKEND$='GROUP{}<>G$' /CONTINUE%='0:1'"},
                     "out.txt /LP:8",
                     {{{1, "Cabecera"}, {3, kG1}, {4, "  A001"}, {5, "  A002"}},
                      {{1, "Cabecera"}, {3, kG1}, {4, "  A003"}, {5, kG2}},
                      {{1, "Cabecera"}, {3, kG2}, {4, "  A004"}, {5, "  A005"}}},
                     8},
        // An empty text keeps the columns with blanks; a mask without an
        // expression prints as it stands.
        TemplateCase{"EmptyValuesAndLiteralMasks",
                     {" 1  1(" + Mask(4) + ")|##" + P + "'',5", " 2  1Total ###" + P},
                     "out.txt /LP:3",
                     {{{1, "        5"}, {2, "Total ###"}}},
                     3},
        // A row-0 relative line after a nested group ends that group and
        // prints once for each record of the outer one: each article
        // group's count under its articles.
        TemplateCase{"ALineAfterANestedGroupPrintsForTheOuterRecord",
                     {" 1  1Grupo " + Mask(3) + D + "G$=GROUP{};N=0;G$",
                      " 2  3" + Mask(4) + D + "N=N+1;CODE{} /BRKEND$='GROUP{}<>G$'",
                      "    11\tTotal|###" + R + ",N", " 4  1" + Mask(2) + R + "'--'"},
                     "out.txt /LP:14",
                     {{{1, kG1}, {2, "  A001"}, {3, "  A002"}, {4, "  A003"}, {5, "Total   3"},
                       {6, "--"}, {7, kG2}, {8, "  A004"}, {9, "  A005"}, {10, "Total   2"},
                       {11, "--"}}},
                     14},
        // Lines of a group print below their detail line with each record.
        TemplateCase{"RelativeLinesFollowTheirRecord",
                     {" 1  1" + Mask(4) + D + " /LINESTEP%=1", " 2  3" + Mask(10) + R + "NAME{}"},
                     "out.txt /LP:12",
                     {{{1, "A001"}, {2, "  Tornillos "}, {3, "A002"}, {4, "  Tuercas   "},
                       {5, "A003"}, {6, "  Arandelas "}, {7, "A004"}, {8, "  Clavos    "},
                       {9, "A005"}, {10, "  Martillo  "}}},
                     12}),
    [](const ::testing::TestParamInfo<TemplateCase>& info) { return info.param.name; });

// ---- Documents, copies and directives --------------------------------------------------

TEST_F(ReportTest, EachGroupIsADocumentAndEachCopyHasItsOwnTotals) {
  First(2);
  std::vector<std::string> lines = {" 1  1Grupo " + Mask(3) + P + "G$",
                                    " 2  1" + Mask(4) + D + " /BRKEND$='GROUP{}<>G$'"};
  ASSERT_EQ(Print(lines, "out.txt /LP:8", "G2", ",G$=GROUP{};1"), Status::kOk) << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, kG1}, {2, "A001"}, {3, "A002"}, {4, "A003"}},
                                    {{1, kG2}, {2, "A004"}, {3, "A005"}}},
                                   8));

  First();
  lines = {" 1  1##.##" + D + "PRICE{} /TOTALBASE%=1", "    11\t###.##" + P + "_#(1)"};
  ASSERT_EQ(Print(lines, "out.txt /LP:9", "A005", "", "1"), Status::kOk) << Detail();
  Page copy = {{1, " 1.50"}, {2, " 0.25"}, {3, " 0.10"}, {4, " 2.00"}, {5, "12.00"}, {6, " 15.85"}};
  EXPECT_EQ(Read("out.txt"), Pages({copy, copy}, 9));
}

// A run of documents into one device: each counts its pages from 1.
TEST_F(ReportTest, EachDocumentCountsItsPagesFromOne) {
  First(2);
  std::vector<std::string> lines = {
      " 1  1Grupo " + Mask(3) + "|Pag|##" + P + P + "G$,,_DEVPAG",
      " 2  1" + Mask(4) + D + " /BRKEND$='GROUP{}<>G$' /MAXLINE%=3"};
  ASSERT_EQ(Print(lines, "out.txt /LP:4", "G2", ",G$=GROUP{};1", "1"), Status::kOk) << Detail();
  const std::vector<Page> g1 = {{{1, kG1 + " Pag  1"}, {2, "A001"}, {3, "A002"}},
                                {{1, kG1 + " Pag  2"}, {2, "A003"}}};
  const std::vector<Page> g2 = {{{1, kG2 + " Pag  1"}, {2, "A004"}, {3, "A005"}}};
  std::vector<Page> expected;
  for (const auto* document : {&g1, &g1, &g2, &g2}) {  // two copies of each
    expected.insert(expected.end(), document->begin(), document->end());
  }
  EXPECT_EQ(Read("out.txt"), Pages(expected, 4));
}

// A loop condition that moves the main file on prints one document per
// record, though the template has no detail line (a document over a header
// file whose lines come from another file).
TEST_F(ReportTest, ALoopConditionThatMovesOnPrintsEachRecordAsADocument) {
  std::vector<std::string> lines = {" 1  1Doc " + Mask(4) + P + "CODE{}"};
  ASSERT_EQ(Print(lines, "out.txt /LP:2", "A003", ",,FILELOCATE('NXT')==0"), Status::kOk)
      << Detail();
  EXPECT_EQ(Read("out.txt"),
            Pages({{{1, "Doc A001"}}, {{1, "Doc A002"}}, {{1, "Doc A003"}}}, 2));
  // A loop condition that stays on the record still prints once.
  First();
  ASSERT_EQ(Print(lines, "out.txt /LP:2", "A003", ",,1"), Status::kOk) << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "Doc A001"}}}, 2));
}

TEST_F(ReportTest, IncludedAndDynamicLines) {
  Write("cab.pdc", " 1  1Cabecera\r\n");
  Write("fin.txt", "1\tFin\r\n0\tNunca\r\n");
  ASSERT_EQ(Print({"     :INCLUDE 'cab.pdc'", " 2  1Total" + P, " 3  1" + Mask(4) + D,
                   "     :DYNAMIC_LINE 'fin.txt'"},
                  "out.txt /LP:10"),
            Status::kOk)
      << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "Cabecera"}, {2, "Total"}, {3, "A001"}, {4, "A002"},
                                     {5, "A003"}, {6, "A004"}, {7, "A005"}, {8, "Fin"}}},
                                   10));
}

TEST_F(ReportTest, SelfSizingMasksTakeTheDecimalsOfDx) {
  SetWord(kDx, 1);
  ASSERT_EQ(Print({" 1  1######,." + P + "1234.56"}, "out.txt /LP:2"), Status::kOk) << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "  1,234.6"}}}, 2));
  SetWord(kDx, 0);
  ASSERT_EQ(Print({" 1  1######,." + P + "1234.56"}, "out.txt /LP:2"), Status::kOk) << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, " 1,234.56"}}}, 2));
}

// ---- Failures ----------------------------------------------------------------------------

// A report printed under the name of one of a data file's own files would
// overwrite its records or index, or be taken for the work file of an
// unfinished reorganisation ("items.txt" beside "items.DIR") and stop the
// data file from opening: it is refused, naming both, and the data stays.
TEST_F(ReportTest, OutputNamedLikeADataFilesOwnFileIsRefused) {
  const std::string records = DataFilePath(1, DataFilePart::kRecords);
  const std::string stem = records.substr(0, records.rfind('.'));
  const std::string before = Read(stem.substr(stem.find_last_of("/\\") + 1) + ".DIR");
  for (const char* ext : {".txt", ".TXT", ".dir", ".NDX", ".lock"}) {
    SCOPED_TRACE(ext);
    First();
    ClearDetail();
    EXPECT_EQ(Print({" 1  1Hola"}, stem + ext + " /LP:8"), Status::kBadInputData);
    EXPECT_NE(Detail().find(" is one of the files that keep the data of "), std::string::npos)
        << Detail();
    EXPECT_NE(Detail().find(stem + "."), std::string::npos) << Detail();
  }
  EXPECT_EQ(Read(stem.substr(stem.find_last_of("/\\") + 1) + ".txt"), "<missing>");
  ASSERT_EQ(DataFileClose(1), Status::kOk);
  ASSERT_EQ(DataFileOpen(1, 0), Status::kOk);
  EXPECT_EQ(DataFileRecordCount(1), 5);
  EXPECT_EQ(Read(stem.substr(stem.find_last_of("/\\") + 1) + ".DIR"), before);
  // Any other name is a report.
  EXPECT_EQ(Print({" 1  1Hola"}, stem + "_list.txt /LP:1"), Status::kOk) << Detail();
}

TEST_F(ReportTest, BadDocumentsStopWithAStatusAndNoOutput) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string settings;
    uint16_t status;
    const char* detail;  // a part of the error detail
  } cases[] = {
      {"FalsePrecondition", {" 1  1Hola"}, "1==2", Status::kOutOfData, ""},
      {"FailingExpression", {" 1  1Hola", " 2  1###" + P + "1+'a'"}, "", Status::kTypeMismatch,
       "t.pdc(2)"},
      {"BackPastTheFirstLine", {" 1  1" + Mask(4) + D + " /CONTINUE%='0:1' /MAXLINE%=2"}, "",
       Status::kProcedureExecution, "CONTINUE%"},
      {"UnknownDirective", {"     :INCLUDES 'x'"}, "", Status::kBadInputData, ":INCLUDES"},
      {"MissingInclude", {"     :INCLUDE 'nothere.pdc'"}, "", Status::kFileNotFound, "nothere.pdc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    First();
    ClearDetail();
    EXPECT_EQ(Print(c.lines, "out.txt /LP:8", "A005", c.settings).code(), c.status);
    EXPECT_NE(Detail().find(c.detail), std::string::npos) << Detail();
    EXPECT_EQ(Read("out.txt"), "<missing>");
  }

  AreaMark mark;
  PrintRequest request;
  request.device_spec = "out.txt";
  request.document = "";
  EXPECT_EQ(PrintDocument(request), Status::kFileNotFound);
  EXPECT_EQ(Detail(), Message(10).str());
  request.document = "missing";
  EXPECT_EQ(PrintDocument(request), Status::kFileNotFound);
  EXPECT_NE(Detail().find("missing"), std::string::npos);
}

// The user's Cancel in the progress window stops the run with 122 at the
// next step; the output is removed and the device closed.
class CancellingChoices : public HeadlessChoices {
 public:
  int steps_before_cancel = 3;
  int opened = 0;
  std::vector<std::string> texts;
  void ProgressOpen(Slice, int64_t) override { ++opened; }
  bool ProgressStep(int64_t, int64_t) override { return --steps_before_cancel > 0; }
  void ProgressText(Slice text) override { texts.push_back(text.str()); }
};

TEST_F(ReportTest, CancelInTheProgressWindowStopsTheRun) {
  CancellingChoices choices;
  (void)InstallChoices(&choices);
  Write("t.pdc", " 1  1" + Mask(4) + D + "\r\n");
  AreaMark mark;
  PrintRequest request;
  request.device_spec = "out.txt /LP:8";
  request.document = "t.pdc";
  request.upper_limit = "A005";
  EXPECT_EQ(PrintDocument(request), Status::kUserCanceled);
  EXPECT_EQ(choices.opened, 1);
  EXPECT_EQ(Read("out.txt"), "<missing>");

  // "NONE" shows nothing.
  choices.opened = 0;
  choices.steps_before_cancel = 1;
  request.progress_mode = "NONE";
  First();
  EXPECT_EQ(PrintDocument(request), Status::kOk);
  EXPECT_EQ(choices.opened, 0);
}

TEST_F(ReportTest, APrinterThatFailsMidRunGetsNoJob) {
  spooler_.queues = {"tienda"};
  spooler_.accept_bytes = 30;
  Let("LPT1$", "tienda");
  Write("t.pdc", " 1  1" + Mask(4) + D + "\r\n");
  AreaMark mark;
  PrintRequest request;
  request.device_spec = "LPT1 /LP:8";
  request.document = "t.pdc";
  request.upper_limit = "A005";
  request.progress_mode = "NONE";
  EXPECT_EQ(PrintDocument(request), Status::kDeviceIoError);
  ASSERT_EQ(spooler_.jobs.size(), 1u);
  EXPECT_FALSE(spooler_.jobs[0].finished);
}

// A disk that fills while a report is printed, at the end of a short one or
// in the middle of a long one: the run fails and no part of the file is left
// to pass for the list.
TEST_F(ReportTest, ADiskThatFillsLeavesNoReport) {
  struct Case {
    const char* name;
    int mask_width;  // wide lines: more than one block of the file's bytes
  } cases[] = {{"SmallReport", 4}, {"ReportOfSeveralBlocks", 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Write("t.pdc", " 1  1" + Mask(c.mask_width) + D + " /COND$=\"1\" /ATEND$=\"I=I+1;I<=400\"\r\n");
    AreaMark mark;
    (void)Evaluate("I=1");
    PrintRequest request;
    request.device_spec = "out.txt /LP:0 /WD:0";
    request.document = "t.pdc";
    request.upper_limit = "A005";
    request.progress_mode = "NONE";
    platform::FaultEnv env;
    {
      platform::ScopedEnv use(&env);
      env.FailNth(platform::FaultEnv::kWrite, 1, ENOSPC, /*sticky=*/true);
      EXPECT_EQ(PrintDocument(request), Status::kFileIo);
    }
    EXPECT_NE(Detail().find("out.txt"), std::string::npos) << Detail();
    EXPECT_EQ(Read("out.txt"), "<missing>");
    // With room on the disk the same report is whole.
    (void)Evaluate("I=1");
    ASSERT_EQ(PrintDocument(request), Status::kOk) << Detail();
    EXPECT_EQ(Read("out.txt").size(), 400u * (static_cast<size_t>(c.mask_width) + 2));
  }
}

// ---- Running reports -------------------------------------------------------------------

TEST_F(ReportTest, RunningAReportSelectsFromTheLimits) {
  Write("t.pdc", " 1  1" + Mask(4) + D + "\r\n");
  ReportParameters p;
  p.document = "t.pdc";
  p.device = "out.txt,LP:6";
  p.progress = "NONE";
  struct Case {
    const char* limits;
    const char* condition;
    std::vector<Page> pages;
  } cases[] = {
      {"'A002','A004'", "", {{{1, "A002"}, {2, "A003"}, {3, "A004"}}}},
      {"'A002','A004'", "PRICE{}>1", {{{1, "A004"}}}},
      // No upper limit: the group is the first record's key.
      {"'A004',''", "", {{{1, "A004"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limits);
    p.limits = c.limits;
    p.condition = c.condition;
    ASSERT_EQ(RunReport(p), Status::kOk) << Detail();
    EXPECT_EQ(Read("out.txt"), Pages(c.pages, 6));
  }

  // Nothing between the limits: message 0007, nothing printed.
  std::filesystem::remove(dir_ + "/out.txt");
  p.limits = "'B','C'";
  EXPECT_EQ(RunReport(p), Status::kOutOfData);
  EXPECT_EQ(Read("out.txt"), "<missing>");

  // The second index, and the files of OPEN$ opened for the run only.
  ASSERT_EQ(DataFileCloseAll(), Status::kOk);
  ClearOpenSets();
  SetWord(kCurFil, 0);
  p.open = kItems;
  p.index = 2;
  p.limits = "'G2','G2'";
  ASSERT_EQ(RunReport(p), Status::kOk) << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "A004"}, {2, "A005"}}}, 6));
  EXPECT_FALSE(DataFileIsOpen(1));
}

TEST_F(ReportTest, WithoutADeviceABatchRunTakesNone) {
  Write("t.pdc", " 1  1Hola\r\n");
  ReportParameters p;
  p.document = "t.pdc";
  p.limits = "'A001','A001'";
  EXPECT_EQ(RunReport(p), Status::kUserCanceled);
}

TEST_F(ReportTest, DeviceParametersTurnCommasIntoOptions) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"LPT1,LP:66", "LPT1 /LP:66"},
      {"COM1:9600,N,8,1,LP:66,WD:40", "COM1:9600,N,8,1 /LP:66 /WD:40"},
      {"informe.txt", "informe.txt"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportDeviceSpec(Slice(c.in)), c.out);
}

// The limits window of a report, answered by a capture that stores its
// values and condition as a confirmed one would.
Status FakeLimits(Slice title, Slice fields) {
  (void)title;
  (void)fields;
  (void)strtab::Set(9, 7, "'A003','A004'");
  (void)strtab::Set(9, 1, "");
  return Status::kOk;
}
Status CancelledLimits(Slice, Slice) { return Status::kUserCanceled; }

TEST_F(ReportTest, TheProcessTheHookAndTheCommands) {
  Write("t.pdc", " 1  1" + Mask(4) + D + "\r\n");
  Write("rp.ppn",
        "01 DOCNAME$='t.pdc':DEVICE$='out.txt /LP:6':PROG_MODE$='NONE'\r\n"
        "01 LIMITS$=\"'A001','A002'\":WINNAME$='Articulos'\r\n"
        "02 DOCNAME$='t.pdc':DEVICE$='out.txt /LP:6':PROG_MODE$='NONE'\r\n"
        "02 WINNAME$='Desde la captura'\r\n");
  ASSERT_EQ(RunProcess("Report rp,1"), Status::kOk) << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "A001"}, {2, "A002"}}}, 6));

  // The limits of a capture screen: values in string table 9, item 7.
  ASSERT_EQ(ParameterSetLoad("rp.ppn", 1, 2), Status::kOk);
  (void)strtab::Set(9, 7, "'A004','A005'");
  Slice answer = ReportFromScreenHook(25, Slice(), nullptr);
  EXPECT_EQ(answer.status().code(), 8);
  int capture_result = 0;  // a capture from a parameter file hands its result
  EXPECT_TRUE(ReportFromScreenHook(25, Slice(), &capture_result).ok());
  EXPECT_TRUE(ReportFromScreenHook(24, Slice(), nullptr).ok());
  (void)ParameterSetPop();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "A004"}, {2, "A005"}}}, 6));

  // REPORT, BOUNDS and DOCPRINT in a procedure.
  (void)SetLimitsCapture(&FakeLimits);
  ASSERT_EQ(RunScript("FILESEL('items')\r\n"
                      "BOUNDS 't.pdc',\"'Desde:':'A4','Hasta:':'A4'\"\r\n"
                      "REPORT 't.pdc',,'out.txt /LP:6'\r\n"),
            Status::kOk)
      << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "A003"}, {2, "A004"}}}, 6));
  ASSERT_EQ(RunScript("FILESEL('items')\r\nDOCPRINT 't.pdc','A002','out.txt /LP:6'\r\n"),
            Status::kOk)
      << Detail();
  EXPECT_EQ(Read("out.txt"), Pages({{{1, "A002"}}}, 6));
  ASSERT_EQ(RunScript("FILESEL('items')\r\nDOCPRINT 't.pdc','B','out.txt /LP:6'\r\n"), Status::kOk);
  EXPECT_EQ(Word(kStat), Status::kOutOfData);
  (void)SetLimitsCapture(&CancelledLimits);
  ASSERT_EQ(RunScript("BOUNDS 't.pdc',\"'Desde:':'A4'\"\r\n"), Status::kOk);
  EXPECT_EQ(Word(kStat), Status::kUserCanceled);
}

class RecordingProgress : public ProgressDisplay {
 public:
  std::vector<std::string> events;
  void Start(Slice text, int64_t total) override {
    events.push_back("start " + text.str() + " " + std::to_string(total));
  }
  void Step(int64_t done, int64_t total) override {
    events.push_back("step " + std::to_string(done) + "/" + std::to_string(total));
  }
  void End() override { events.push_back("end"); }
};

TEST_F(ReportTest, WinProgStartsTheProgressOfStatSteps) {
  RecordingProgress progress;
  SetProgressDisplay(&progress);
  ASSERT_EQ(RunScript("WINPROG 'Copiando',3\r\nSTATSTEPS\r\n"), Status::kOk) << Detail();
  ASSERT_GE(progress.events.size(), 2u);
  EXPECT_EQ(progress.events[0], "start Copiando 3");
  EXPECT_EQ(progress.events[1], "step 1/3");
}

}  // namespace
}  // namespace tessaly
