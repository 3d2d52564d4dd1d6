/*
 * Tests the process layer: splitting a request text into process number, name and parameters, then
 * running it through RuntimeDispatch, RunProcess, RunRequestList and MainWindowEvent. Every
 * ProcessTest builds on the StartupTest fixture, so the evaluator, the choosers and the message
 * boxes are the recording fakes. A test registers its own handlers or dispatcher to see which
 * requests reach them. Handlers append to the shared Ran() list, which SetUp clears, so
 * expectations on Ran() cover one test only. Failures are checked by Status and by the detail
 * text, which Detail() reads and clears so it cannot leak into the next case.
 */
#include "core/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/core/startup_fixture.h"

namespace tessaly::testing {
namespace {

// One request text with the number, name and parameters SplitRequest should leave; a number of 0
// marks a name that matches no process.
struct SplitCase {
  const char* request;
  int number;
  const char* name;
  const char* parameters;
};

TEST(ProcessRequests, SplitsNameAndParameters) {
  // Leading and trailing blanks are dropped, and the first blank splits name from parameters, or
  // else the first comma does. Blanks and commas inside the parameters stay, names are matched
  // case by case, and an empty request gives an empty name and number 0.
  const SplitCase cases[] = {
      {"PrcExec", kProcPrcExec, "PrcExec", ""},
      {"PrcExec CLOSE.PRX 1", kProcPrcExec, "PrcExec", "CLOSE.PRX 1"},
      {"Help,About", kProcHelp, "Help", "About"},    // no blank: a comma
      {"Report a,b", kProcReport, "Report", "a,b"},  // a blank wins
      {"  ExpEval A=1  ", kProcExpEval, "ExpEval", "A=1"},
      {"ExpEval A$='x y'", kProcExpEval, "ExpEval", "A$='x y'"},
      {"MantMain", kProcMantMain, "MantMain", ""},
      {"Menu", kProcMenu, "Menu", ""},
      {"expeval 1", 0, "expeval", "1"},  // names are exact
      {"Bogus 1", 0, "Bogus", "1"},
      {"", 0, "", ""},
  };
  for (const SplitCase& c : cases) {
    ProcessRequest r;
    Status s = SplitRequest(c.request, &r);
    // Only a known process number gives kOk; name and parameters are filled in even when the name
    // is unknown, as the Bogus and expeval rows show.
    EXPECT_EQ(s, c.number ? Status::kOk : Status::kBadInputData) << c.request;
    EXPECT_EQ(r.number, c.number) << c.request;
    EXPECT_EQ(r.name.str(), c.name) << c.request;
    EXPECT_EQ(r.parameters.str(), c.parameters) << c.request;
  }
  EXPECT_EQ(ProcessName(kProcExpEval).str(), "ExpEval");
  // ProcessCode and ProcessNumberOf round-trip: the number taken back out of the code of
  // kProcFontSet is kProcFontSet again.
  EXPECT_EQ(ProcessNumberOf(ProcessCode(kProcFontSet)), kProcFontSet);
}

// Function-local static because registered handlers are plain functions with no context; it holds
// entries of the form name:parameters.
std::vector<std::string>& Ran() {
  static std::vector<std::string> ran;
  return ran;
}

// Records a Report call with SALES.PDC as Report:SALES.PDC and always succeeds.
Status RecordingHandler(int number, Slice parameters) {
  Ran().push_back(ProcessName(number).str() + ":" + parameters.str());
  return Status::kOk;
}

// Returns kUserCanceled for any call, so a list run can be seen stopping at it.
Status FailingHandler(int, Slice) { return Status::kUserCanceled; }

class ProcessTest : public StartupTest {
 protected:
  // Environment must come first: it builds the environment table from a one-word command line, and
  // the SetEnv calls then overwrite the name, description, language and default folder that later
  // processes read.
  void SetUp() override {
    StartupTest::SetUp();
    Ran().clear();
    Environment("p");
    SetEnv(kEnvApplicationName, "TYRBNQD1:VizuzIzeri");
    SetEnv(kEnvDescription, "Tessaly");
    SetEnv(kEnvLanguage, "ES");
    // The default folder is the temporary folder, where the help, font and procedure tests put
    // their files.
    SetEnv(kEnvDefaultFolder, app_.path());
  }
  Status Dispatch(int number, const char* parameters) {
    // Goes straight to RuntimeDispatch with the process code, skipping the name split that
    // RunProcess does.
    return RuntimeDispatch(ProcessCode(number), parameters);
  }
  // Reads and clears in one step so a case's detail cannot show up in the next case's comparison.
  std::string Detail() {
    std::string d = GetDetail().str();
    ClearDetail();
    return d;
  }
};

// With no handlers registered, removed features give kFeatureRemoved and a text naming what is not
// built, and processes the runtime does not own give kBadInputData with Process not defined and
// the name.
TEST_F(ProcessTest, RunsWhatTheRuntimeOwnsAndNamesWhatIsMissing) {
  struct Case {
    int number;
    const char* parameters;
    Status status;
    const char* detail;
  } cases[] = {
      {kProcFileTrans, "", Status::kFeatureRemoved, "FileTransWizzard"},
      {kProcAcceptRun, "X.PAN", Status::kFeatureRemoved,
       "AcceptRun (data capture window not available in this build)"},
      {kProcPrcExec, "X.PRX", Status::kFeatureRemoved,
       "PrcExec (procedure runner not available in this build)"},
      {kProcMenu, "", Status::kBadInputData, "Process not defined: Menu"},
      {kProcWizzSelect, "", Status::kBadInputData, "Process not defined: WizzSelect"},
      {kProcMantMain, "", Status::kBadInputData, "Process not defined: MantMain"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dispatch(c.number, c.parameters), c.status) << c.number;
    EXPECT_EQ(Detail(), c.detail) << c.number;
  }
  // An unknown name fails in the split, before any dispatch, with the same detail form.
  EXPECT_EQ(RunProcess("Bogus x"), Status::kBadInputData);
  EXPECT_EQ(Detail(), "Process not defined: Bogus");
}

TEST_F(ProcessTest, ExpEvalReturnsOnlyErrors) {
  // A warning from the evaluator becomes kOk, while an error such as kBadExpression is returned;
  // the parameters reach the evaluator exactly as written.
  Fake().evaluate_status = Status::kTypeWarning;
  EXPECT_EQ(RunProcess("ExpEval A=1;B$='x'"), Status::kOk);
  Fake().evaluate_status = Status::kBadExpression;
  EXPECT_EQ(RunProcess("ExpEval A=+"), Status::kBadExpression);
  EXPECT_EQ(Fake().evaluated, (std::vector<std::string>{"A=1;B$='x'", "A=+"}));
}

TEST_F(ProcessTest, HandsProcessesToRegisteredHandlersAndGuardsWindows) {
  // With needs_window true the display check runs before the handler is called; Report, registered
  // with false, runs with no check.
  SetProcessHandler(kProcReport, &RecordingHandler, /*needs_window=*/false);
  SetProcessHandler(kProcMantAux, &RecordingHandler, /*needs_window=*/true);
  EXPECT_EQ(RunProcess("Report SALES.PDC"), Status::kOk);

  // Marking all three variables unset hides every display the check looks at; setting DISPLAY
  // alone later is enough to pass.
  env_.values["DISPLAY"] = std::nullopt;
  env_.values["WAYLAND_DISPLAY"] = std::nullopt;
  env_.values["QT_QPA_PLATFORM"] = std::nullopt;
  // Refused with kScreenEnviron and a detail naming the process, and the handler is not called, so
  // Ran() gains nothing here.
  EXPECT_EQ(RunProcess("MantAux CUSTOMERS"), Status::kScreenEnviron);
  EXPECT_NE(Detail().find("MantAux"), std::string::npos);
  env_.values["DISPLAY"] = ":0";
  EXPECT_EQ(RunProcess("MantAux CUSTOMERS"), Status::kOk);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"Report:SALES.PDC", "MantAux:CUSTOMERS"}));
}

TEST_F(ProcessTest, RunsTheProceduresChosenFromASelection) {
  SetProcessHandler(kProcPrcExec, &RecordingHandler, false);
  for (const char* name : {"a.prx", "b.prx", "c.prx"}) WriteFile(app_ / name, "");
  // The chooser answers with positions 1 and 3 of the files matching the pattern, so the handler
  // runs once for a.prx and once for c.prx, each with its full path, and b.prx is skipped.
  Fake().choose_many = "1,3";
  std::string request = "PrcExec " + app_ / "*.prx";
  EXPECT_EQ(RunProcess(Slice::Of(request)), Status::kOk);
  EXPECT_EQ(Ran(),
            (std::vector<std::string>{"PrcExec:" + app_ / "a.prx", "PrcExec:" + app_ / "c.prx"}));
  EXPECT_EQ(Fake().chooser_titles, (std::vector<std::string>{"Target File"}));

  // A pattern that matches no file fails with the bare detail, with no name after it.
  std::string none = "PrcExec " + app_ / "*.none";
  EXPECT_EQ(RunProcess(Slice::Of(none)), Status::kBadInputData);
  EXPECT_EQ(Detail(), "Process not defined");
}

TEST_F(ProcessTest, RunsAListOfRequestsWithExclusions) {
  SetProcessHandler(kProcReport, &RecordingHandler, false);
  SetProcessHandler(kProcCopy, &FailingHandler, false);
  // Items are split at commas and run in order.
  EXPECT_EQ(RunRequestList("Report A,Report B", ""), Status::kOk);
  // Zero-terminated string of process numbers, one char each; here it bars Report.
  const char exclusions[] = {static_cast<char>(kProcReport), 0};
  // Report C is excluded, so it never reaches the handler, and the list ends with kUndefWarning
  // instead of an error.
  EXPECT_EQ(RunRequestList("Help x,Report C", exclusions), Status::kUndefWarning);
  EXPECT_EQ(RunRequestList("Copy 1,Report D", ""), Status::kUserCanceled);  // stops
  EXPECT_EQ(Ran(), (std::vector<std::string>{"Report:A", "Report:B"}));
  // Five texts: Report A, Report B, Help x, Report C and Copy 1, so the excluded item is still
  // evaluated, and Report D after the stop is not.
  EXPECT_EQ(Fake().evaluated.size(), 5u);  // each item evaluated before it runs
}

TEST_F(ProcessTest, TheApplicationDispatcherTakesRequests) {
  // An installed dispatcher receives what the runtime does not own: MantMain, otherwise Process
  // not defined, reaches it with its parameters.
  SetProcessDispatcher([](uint32_t code, Slice parameters) -> Status {
    Ran().push_back("app " + ProcessName(ProcessNumberOf(code)).str() + ":" + parameters.str());
    return Status::kOk;
  });
  EXPECT_EQ(RunProcess("MantMain CUSTOMERS"), Status::kOk);
  EXPECT_EQ(Ran(), (std::vector<std::string>{"app MantMain:CUSTOMERS"}));
}

TEST_F(ProcessTest, MainWindowEventsRunMenuActionsAndShowFailures) {
  // Menu actions are entries in a string table; the event carries the entry index above the low
  // byte, so kEventMenuAction | (2 << 8) runs entry 2.
  ASSERT_EQ(strtab::Set(strtab::kMenuActions, 3, "Bogus"), Status::kOk);
  ASSERT_EQ(strtab::Set(strtab::kMenuActions, 2, "ExpEval X=1"), Status::kOk);
  EXPECT_EQ(MainWindowEvent(kEventMenuAction | (2 << 8)), Status::kOk);
  EXPECT_EQ(Fake().evaluated, (std::vector<std::string>{"X=1"}));
  EXPECT_TRUE(boxes_.boxes.empty());
  // A failing action is returned and also shown in a box whose text joins the status name and the
  // detail.
  EXPECT_EQ(MainWindowEvent(kEventMenuAction | (3 << 8)), Status::kBadInputData);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Error BADINPUTDATA: Process not defined: Bogus");
}

TEST_F(ProcessTest, CloseRequestCountsWindowsThenAsks) {
  // Two screens open: message 0032 and no close.
  ASSERT_EQ(rtarray::Store(rtarray::kScreens, 1, nullptr, 4), Status::kOk);
  // Starts true so the test sees the event clear it.
  bool close = true;
  // With windows open the event only warns and refuses the close; it does not ask.
  EXPECT_EQ(MainWindowEvent(kEventClose, &close), Status::kOk);
  EXPECT_FALSE(close);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "There are windows open (2 Screens, 0 Windows)");
  EXPECT_EQ(boxes_.boxes[0].kind, BoxKind::kWarning);

  // After the array is freed the counts are zero, so CloseRequest asks with a yes/no box and
  // returns the answer, which is queued before each call.
  rtarray::Free(rtarray::kScreens);
  boxes_.Answer(BoxButton::kNo);
  EXPECT_FALSE(CloseRequest());
  EXPECT_EQ(boxes_.boxes.back().kind, BoxKind::kYesNo);
  EXPECT_NE(boxes_.boxes.back().text.find("(0 Screens, 0 Windows)"), std::string::npos);
  boxes_.Answer(BoxButton::kYes);
  EXPECT_TRUE(CloseRequest());

  SetBits(kAuxStat, 0x20);  // close without asking
  // Counted before the call to show that no box is added.
  size_t shown = boxes_.boxes.size();
  EXPECT_TRUE(CloseRequest());
  EXPECT_EQ(boxes_.boxes.size(), shown);
}

TEST_F(ProcessTest, HelpWithParametersShowsTheAboutBox) {
  // This word gives the Decimals: 3 in the text.
  SetWord(kPrecis, 3);
  EXPECT_EQ(RunProcess("Help About"), Status::kOk);
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  const std::string& text = boxes_.boxes[0].text;
  EXPECT_EQ(boxes_.boxes[0].caption, "About Box");
  for (const char* part : {"2017 Tessaly", "2.20.0", "Language: ES", "Decimals: 3", "1700"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  // The default folder set in SetUp is in the text too.
  EXPECT_NE(text.find(app_.path()), std::string::npos);
}

TEST_F(ProcessTest, HelpFindsTheLocalPageInTheLanguage) {
  // Kept for the whole test because FindHelpPage and HelpFileName return texts from the string
  // area, which TearDown expects back at its starting depth.
  AreaMark mark;
  EXPECT_EQ(FindHelpPage().str(), "");
  EXPECT_EQ(HelpProcess(Slice()), Status::kOk);  // no page: message 0072
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, "Help Pages");
  EXPECT_EQ(boxes_.boxes[0].text, "Help Page not defined\r\nTYindex.html");

  // Lookup order: with only index_es.html the language suffix from ES is found, once index.html
  // exists it wins, and once a help folder holding TYindex.html is set that is taken over both.
  WriteFile(app_ / "index_es.html", "");
  EXPECT_EQ(FindHelpPage().str(), app_ / "index_es.html");
  WriteFile(app_ / "index.html", "");  // the name as written comes first
  EXPECT_EQ(FindHelpPage().str(), app_ / "index.html");
  std::filesystem::create_directories(app_ / "Help");
  WriteFile(app_ / "Help/TYindex.html", "");
  SetEnv(kEnvHelpFolder, app_ / "Help");
  EXPECT_EQ(FindHelpPage().str(), app_ / "Help/TYindex.html");
  // An empty name gives the default help file name.
  EXPECT_EQ(HelpFileName("").str(), "TYHELP.HLP");
}

TEST_F(ProcessTest, FontSetMovesTheChosenFontFirst) {
  // One font per line as height;width;weight text;face. Choosing entry 2 rewrites the file with
  // that line first and registers it as the window font.
  WriteFile(app_ / "KVFONT.PPN", "24;12;;Lucida Console\r\n20;10;bold;DejaVu Sans Mono\r\n");
  Fake().choose = 2;
  EXPECT_EQ(RunProcess("FontSet"), Status::kOk);
  EXPECT_EQ(ReadFile(app_ / "KVFONT.PPN"), "20;10;bold;DejaVu Sans Mono\r\n24;12;;Lucida Console\r\n");
  ASSERT_NE(WindowFontEntry(), 0);
  const FontEntry* font = GetFont(WindowFontEntry());
  EXPECT_EQ(font->face, "DejaVu Sans Mono");
  EXPECT_TRUE(font->bold);
  // Offered by face and size, the other platform's face as the one shown.
  EXPECT_EQ(Fake().chooser_titles, (std::vector<std::string>{"Window font"}));
  EXPECT_EQ(Fake().chooser_items,
            (std::vector<std::string>{"DejaVu Sans Mono 24,DejaVu Sans Mono 20 bold"}));

  // An answer of 0 is a cancel and -1 means no chooser, and a missing file gives kFileNotFound;
  // each failure leaves a detail that ClearDetail drops.
  Fake().choose = 0;
  EXPECT_EQ(RunProcess("FontSet"), Status::kUserCanceled);
  Fake().choose = -1;  // no selection window
  EXPECT_EQ(RunProcess("FontSet"), Status::kFeatureRemoved);
  ClearDetail();
  std::filesystem::remove(app_ / "KVFONT.PPN");
  EXPECT_EQ(RunProcess("FontSet"), Status::kFileNotFound);
  ClearDetail();
}

}  // namespace
}  // namespace tessaly::testing
