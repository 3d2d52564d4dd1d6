/*
 * Tests for reading numbered definition lines and using their values. Line layouts fix where a
 * line's number and content sit, and DefinitionLines queues every content whose number matches,
 * drawing on folder lists and undoing its work on damaged files. The parameter-set calls push and
 * pop those contents as keyword values, which `_AUX` prefixes, nesting and variables can change.
 * Keyword numbering, definition file names and bracket expansion, including how substituted values
 * are quoted, are checked directly.
 */
#include "data/definitions/definitions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/runtime_arrays.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "data/definitions/parameters.h"
#include "data/io/streams.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "tests/support/print_slice.h"
#include "tests/support/temp_folder.h"

namespace tessaly {

namespace {

namespace fs = std::filesystem;

// Fixture folder built from the TESSALY_FIXTURES macro given at build time.
const std::string kFixtures = std::string(TESSALY_FIXTURES) + "/dict";

class DefinitionsTest : public ::testing::Test {
 protected:
  // Each test starts with empty runtime arrays, string tables and variables, with no error detail
  // and no last error, so no test sees another's queued lines or parameter sets.
  void SetUp() override {
    rtarray::FreeAll();
    strtab::ClearAll();
    ResetVariables();
    ClearDetail();
    ForceLastError(0, 0);
    // Marks the string area so that TearDown can release everything the test allocated there.
    depth_ = Area().Mark();
    dir_ = temp_.path();
  }
  void TearDown() override {
    // Streams are closed before the area is released, while anything they still hold in the area
    // is valid.
    StreamCloseAll();
    Area().Release(depth_);
  }
  std::string Write(const std::string& name, const std::string& text) {
    // Binary mode writes "\r\n", NUL and Ctrl-Z bytes exactly as given, which the edge-case files
    // depend on.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }
  // Pops the `count` queued lines of table 37.
  static std::vector<std::string> Queued(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
      // Top is read before Pop, so the lines come back in the order they are popped; a failed Pop
      // is recorded and the loop goes on.
      lines.push_back(strtab::Top(strtab::kLineQueue).str());
      EXPECT_EQ(strtab::Pop(strtab::kLineQueue), Status::kOk);
    }
    return lines;
  }
  int depth_ = 0;
  testing::TempFolder temp_;
  std::string dir_;
};

// Layout 1 takes its number from columns 1-2 and its content from column 4. Layout 2 reads columns
// 2-3 and drops the last character of the content, layout 3 reads four digits, layout 4 starts the
// content at column 3, and layout 6 keeps the whole line. Layouts 0 and 5 give number 0 and the
// whole line.
TEST_F(DefinitionsTest, LayoutsPlaceTheNumberAndTheContent) {
  struct Case {
    const char* line;
    int layout;
    int number;
    const char* content;
  };
  const Case cases[] = {
      {"05 TITLE$='Sales'", 1, 5, "TITLE$='Sales'"},
      {" 5 X", 1, 5, "X"},  // blanks read as zeros
      {"5 X", 1, 50, ""},   // ... on either side
      {"05", 1, 5, ""},
      {"x12ABCDEF>", 2, 12, "ABCDEF"},
      {"x12ABCD", 2, 12, "ABC"},
      {"x12A", 2, 12, ""},
      {"0123 REST", 3, 123, "REST"},
      {"05TITLE", 4, 5, "TITLE"},
      {"00042 whole line", 6, 42, "00042 whole line"},
      {"anything at all", 0, 0, "anything at all"},
      {"anything at all", 5, 0, "anything at all"},
      {"", 0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DefinitionLineNumber(c.line, c.layout), c.number) << c.line;
    EXPECT_EQ(DefinitionLineContent(c.line, c.layout), Slice(c.content)) << c.line;
  }
  // Each pair must yield -1: a leading '*', a line too short for its number, letters among the
  // digits, or an unknown layout such as 7.
  const std::pair<const char*, int> no_number[] = {
      {"*comment", 1}, {"5", 1}, {"", 4}, {"A5 X", 1}, {"0x23 y", 3}, {"1234", 6}, {"ok", 7},
  };
  for (auto [line, layout] : no_number) {
    EXPECT_EQ(DefinitionLineNumber(line, layout), -1) << line << " " << layout;
  }
}

TEST_F(DefinitionsTest, TaggedFilesOfLayoutsOneAndFour) {
  std::string ppn = kFixtures + "/TSSALES.PPN";
  // DefinitionLines returns how many lines with number 5 it queued, in file order.
  ASSERT_EQ(DefinitionLines(Slice::Of(ppn), 1, 5), 5);
  std::vector<std::string> want = {
      "TITLE$='Sales'", "FD$=\"_SUM#,_TOT#\"", "ASSIGN$=,_SUM#+_TOT#",
      "INIT.TITLE$='Init sales':INIT.EMPTY$=", "LIST$='a,b,c':PCT%='x'"};
  EXPECT_EQ(Queued(5), want);
  ASSERT_EQ(DefinitionLines(Slice::Of(ppn), 1, 6), 1);
  EXPECT_EQ(Queued(1), std::vector<std::string>{"TITLE$='Other'"});
  // No line with number 7 gives 0 and queues nothing.
  EXPECT_EQ(DefinitionLines(Slice::Of(ppn), 1, 7), 0);

  std::string pdc = kFixtures + "/TSREPORT.PDC";
  ASSERT_EQ(DefinitionLines(Slice::Of(pdc), 4, 5), 2);
  // The second matching line of layout 4 has nothing after its number, so its content is queued as
  // an empty line.
  EXPECT_EQ(Queued(2), (std::vector<std::string>{"TITLE", ""}));
  EXPECT_EQ(strtab::Count(strtab::kLineQueue), 0);
}

TEST_F(DefinitionsTest, MissingFilesAreLookedForInTheDefaultFolders) {
  // A bare name is not found until a folder list is set.
  EXPECT_EQ(DefinitionLines("TSSALES.PPN", 1, 5), -1);
  // Entry 5 of the environment table holds a comma-separated folder list; the missing first folder
  // is skipped and the fixtures folder is searched next.
  ASSERT_EQ(strtab::Set(strtab::kEnvironment, 5, Slice::Of("\\nowhere, " + kFixtures)),
            Status::kOk);
  EXPECT_EQ(DefinitionLines("TSSALES.PPN", 1, 6), 1);
  EXPECT_EQ(DefinitionLines("tssales.ppn", 1, 6), 1);  // names in any letter case
  // A name with a folder is not looked for elsewhere.
  EXPECT_EQ(DefinitionLines("sub\\TSSALES.PPN", 1, 6), -1);
  // "CON" gives -1 here, as the trailing comment says.
  EXPECT_EQ(DefinitionLines("CON", 0, 0), -1);  // never a standard stream
  EXPECT_EQ(GetLastError().code, 0);            // not found is no error
}

TEST_F(DefinitionsTest, DamagedFilesGiveAStatusAndTakeTheirLinesBack) {
  // A line already in the queue must survive the failed read below untouched.
  ASSERT_EQ(strtab::Push(strtab::kLineQueue, "someone else's"), Status::kOk);
  std::string path = Write("LONG.PPN", "05 A=1\n05 " + std::string(600, 'x') + "\n05 B=2\n");
  // A failure is returned as the negated status, so a negative result means either not found (-1)
  // or an error code.
  EXPECT_EQ(DefinitionLines(Slice::Of(path), 1, 5), -Status::kStringTooLong);
  EXPECT_EQ(GetDetail().str(), path + " line 2");
  EXPECT_EQ(strtab::Count(strtab::kLineQueue), 1);
  EXPECT_EQ(strtab::Top(strtab::kLineQueue), Slice("someone else's"));
  // ParameterSetLoad reports the same status unnegated and pushes no set.
  EXPECT_EQ(ParameterSetLoad(Slice::Of(path), 1, 5), Status::kStringTooLong);
  EXPECT_EQ(ParameterSetDepth(), 0);
  ASSERT_EQ(strtab::Pop(strtab::kLineQueue), Status::kOk);

  // A 512-byte line is the longest read; binary bytes and a final Ctrl-Z are
  // no trouble.
  std::string bytes("05 \x00\x01\xff", 6);
  // "05 " plus 509 bytes makes exactly 512, the longest line accepted; "\r\n" ends each line and
  // the trailing Ctrl-Z yields no third line.
  path = Write("EDGE.PPN", "05 " + std::string(509, 'y') + "\r\n" + bytes + "\r\n\x1a");
  EXPECT_EQ(DefinitionLines(Slice::Of(path), 1, 5), 2);
  // The content is everything after "05 ", NUL and 0xff bytes included.
  EXPECT_EQ(Queued(2)[1], bytes.substr(3));
}

TEST_F(DefinitionsTest, ParameterSetsAndTheirValues) {
  std::string ppn = kFixtures + "/TSSALES.PPN";
  // Loading number 5 from the fixture pushes one set whose keywords come from its five lines.
  ASSERT_EQ(ParameterSetLoad(Slice::Of(ppn), 1, 5), Status::kOk);
  EXPECT_EQ(ParameterSetDepth(), 1);
  EXPECT_EQ(ParameterValue(kKwTitle), Slice("Sales"));
  EXPECT_EQ(ParameterValue(kKwFd), Slice("_SUM#,_TOT#"));
  // The second argument picks an item of the comma-separated value: "_SUM#,_TOT#" item 2 is
  // "_TOT#".
  EXPECT_EQ(ParameterValue(kKwFd, 2), Slice("_TOT#"));
  EXPECT_EQ(ParameterValue(kKwAssign), Slice(",_SUM#+_TOT#"));
  EXPECT_EQ(ParameterValueByName("LIST$", 3), Slice("c"));
  EXPECT_EQ(ParameterValueByName("PCT%"), Slice("'x'"));  // '%' keeps its quotes

  // `_AUX` selects a prefix; an absent qualified keyword falls back to the
  // plain one, a present empty one does not.
  ASSERT_EQ(strtab::Set(9, 8, "INIT,LOAD"), Status::kOk);
  // With `_AUX` at 1 the first prefix, INIT, applies, so INIT.TITLE$ is read before TITLE$.
  SetWord(kAux, 1);
  EXPECT_EQ(ParameterValue(kKwTitle), Slice("Init sales"));
  EXPECT_EQ(ParameterValue(kKwFd, 1), Slice("_SUM#"));
  EXPECT_TRUE(ParameterPresent("EMPTY$"));
  // LOAD has no qualified TITLE$, so the plain one is used. EMPTY$ only exists as INIT.EMPTY$, so
  // it is now absent.
  SetWord(kAux, 2);
  EXPECT_EQ(ParameterValue(kKwTitle), Slice("Sales"));
  EXPECT_FALSE(ParameterPresent("EMPTY$"));
  SetWord(kAux, 0);

  // Absent keywords are read as variables, except those with '('.
  ASSERT_FALSE(AssignText("DOC$", "INVOICE").failed());
  // DOC$ is in no set, so its value comes from the variable of the same name.
  EXPECT_EQ(ParameterValue(kKwDoc), Slice("INVOICE"));
  ASSERT_FALSE(AssignNumber("MAXLINE", 1500).failed());
  EXPECT_EQ(ParameterValue(kKwMaxLine), Slice("15"));
  // IK$(1) contains '(', so it is never read as a variable and stays empty.
  EXPECT_EQ(ParameterValue(kKwIk1), Slice(""));

  // A nested set hides the outer one until popped.
  ASSERT_EQ(ParameterSetLoad(Slice::Of(ppn), 1, 6), Status::kOk);
  EXPECT_EQ(ParameterValue(kKwTitle), Slice("Other"));
  EXPECT_EQ(ParameterSetPop(), Status::kOk);
  EXPECT_EQ(ParameterValue(kKwTitle), Slice("Sales"));
  EXPECT_EQ(ParameterSetPop(), Status::kOk);
  // Popping with no set left fails with kStrOutBound.
  EXPECT_EQ(ParameterSetPop(), Status::kStrOutBound);

  // No matching line pushes an empty set; a missing file pushes nothing.
  ASSERT_EQ(ParameterSetLoad(Slice::Of(ppn), 1, 9), Status::kOk);
  // The set pushed for number 9 has no text, yet ParameterSetDepth counts it.
  EXPECT_EQ(ParameterSet(), Slice(""));
  // The failed load leaves the depth at 1, the empty set from the previous step.
  EXPECT_EQ(ParameterSetLoad("NOSUCH.PPN", 1, 1), Status::kFileNotFound);
  EXPECT_EQ(ParameterSetDepth(), 1);
}

// Keyword numbers come in groups with gaps at 10, 30, 49, 100 and above 116; numbers in a gap or
// at or below 0 have no name.
TEST_F(DefinitionsTest, KeywordNumbersFollowTheirSets) {
  const std::pair<int, const char*> cases[] = {
      {1, "MODULES$"},
      {9, "STATMSG$"},
      {10, ""},
      {11, "SCREENSIZE$"},
      {29, "VOIDMODE%"},
      {30, ""},
      {31, "NUMCAB$"},
      {48, "MAXLIN%"},
      {49, ""},
      {51, "FD$"},
      {65, "IK$(1)"},
      {67, "IK$(3)"},
      {71, "ATEND$"},
      {80, "TITLE$"},
      {81, "WD"},
      {91, "DEVICE$"},
      {99, "PRCNAME$"},
      {100, ""},
      {101, "ACCEPT_PRC%"},
      {116, "STRUCT$"},
      {117, ""},
      {0, ""},
      {-3, ""},
  };
  for (auto [number, name] : cases) {
    EXPECT_EQ(KeywordName(number), Slice(name)) << number;
    // Only named numbers are checked in reverse; KeywordNumber maps each name back to its number.
    if (*name) {
      EXPECT_EQ(KeywordNumber(name), number) << name;
    }
  }
  // Names are matched with their letter case: "title$" is unknown and gives 0.
  EXPECT_EQ(KeywordNumber("title$"), 0);
}

TEST_F(DefinitionsTest, DefinitionFileNames) {
  EXPECT_EQ(DefinitionFileName("MENU", kDefMenu), Slice("MENU.PPN"));
  EXPECT_EQ(DefinitionFileName("A", kDefProcedure), Slice("A.PRX"));
  EXPECT_EQ(DefinitionFileName("A", kDefData2), Slice("A.DAT"));
  EXPECT_EQ(DefinitionFileName("A", kDefConfig), Slice("A.CFG"));
  // Kinds without an extension, such as 0 and 15, return the name unchanged.
  EXPECT_EQ(DefinitionFileName("A", 0), Slice("A"));
  EXPECT_EQ(DefinitionFileName("A", 15), Slice("A"));
}

TEST_F(DefinitionsTest, BracketExpansion) {
  ASSERT_FALSE(AssignText("X$", " hi ").failed());
  ASSERT_FALSE(AssignText("E$", "").failed());
  ASSERT_FALSE(AssignText("R$", "[X$]").failed());
  // Entry 1 of the environment table holds a command line whose "/OPT=val" option the lookup cases
  // read.
  ASSERT_EQ(strtab::Set(strtab::kEnvironment, 1, "prog /OPT=val"), Status::kOk);
  ASSERT_EQ(setenv("TESSALY_BRACKET_TEST", "envval", 1), 0);
  struct Case {
    const char* text;
    int flags;
    const char* list;
    const char* want;
  };
  // By default a bracket's content is evaluated and its result is trimmed; an empty result is
  // written as "0" unless kBracketKeepEmpty is set. kBracketLookup searches the given
  // colon-separated list, then the command-line options, then the process environment. A name
  // found nowhere is evaluated unless it ends in '%'.
  const Case cases[] = {
      {"n=[1+2]", 0, "", "n=3"},
      {"a[X$]b", 0, "", "ahib"},
      {"a[X$]b", kBracketNoTrim, "", "a hi b"},
      {"a[X$]b", kBracketQuote, "", "a'hi'b"},
      {"a[X$]b", kBracketQuote | kBracketDoubleQuote, "", "a\"hi\"b"},
      {"[E$]", 0, "", "0"},
      {"[E$]", kBracketKeepEmpty, "", ""},
      {"[1][2]", kBracketFirstOnly, "", "1[2]"},
      {"[R$]", 0, "", "[X$]"},  // the inserted value is not scanned again
      {"\\{x\\}[1]", kBracketEscapes, "", "[x]1"},
      {"\\{x\\}", 0, "", "\\{x\\}"},
      {"[NAME]", kBracketLookup, "NAME=Ana:B=2", "Ana"},
      {"[OPT]", kBracketLookup, "", "val"},
      {"[TESSALY_BRACKET_TEST]", kBracketLookup, "", "envval"},
      {"<[NOPE%]>", kBracketLookup, "", "<>"},  // not found, not evaluated
      {"[X$]", kBracketLookup, "", "hi"},       // not found: evaluated
      {"open [abc", 0, "", "open [abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BracketExpand(c.text, c.flags, c.list), Slice(c.want)) << c.text;
  }
  // An expression that does not parse makes the whole expansion an error Slice.
  EXPECT_TRUE(BracketExpand("a[1+]b", 0).is_error());
  // Removes the process variable so that later tests do not see it.
  unsetenv("TESSALY_BRACKET_TEST");
}

// Inside a quoted text a substituted value stays text, whatever quotes it
// holds: it reads back as itself and never runs. Outside quotes it is code.
TEST_F(DefinitionsTest, ASubstitutedValueStaysTextInsideQuotes) {
  // A value which, if it ran as code, would create x.txt in the test folder. The file's absence at
  // the end shows that it never ran.
  const std::string payload = "'+FN$TRIM(WRITE('" + dir_ + "/x.txt';0;'1'))+'";
  struct Case {
    std::string value;
    const char* line;
    const char* expanded;  // null: not checked
    std::string shown;
  };
  const Case cases[] = {
      {"plain", "'a [N$] b'", "'a plain b'", "a plain b"},
      {"O'Brien", "'Customer [N$] owes'", "'Customer O'+\"'\"+'Brien owes'", "Customer O'Brien owes"},
      {"say \"hi\"", "\"<[N$]>\"", "\"<say \"+'\"'+\"hi\"+'\"'+\">\"", "<say \"hi\">"},
      {"it's \"x\"", "'[N$]'", nullptr, "it's \"x\""},
      {payload, "'Customer [N$] owes'", nullptr, "Customer " + payload + " owes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each case releases its area allocations on leaving the loop body.
    AreaMark mark;
    ASSERT_FALSE(AssignText("N$", Slice::Of(c.value)).failed());
    Slice line = BracketExpand(c.line, 0);
    ASSERT_TRUE(line.ok());
    if (c.expanded != nullptr) {
      // A quote in the value closes the surrounding text, joins the quote itself in the other kind
      // of quotes with '+', then reopens the text. For example O'Brien becomes O'+"'"+'Brien.
      EXPECT_EQ(line, Slice(c.expanded));
    }
    EXPECT_EQ(EvaluateToText(line), Slice::Of(c.shown));
  }
  EXPECT_FALSE(fs::exists(dir_ + "/x.txt"));
  // Outside quotes the value becomes part of the line.
  ASSERT_FALSE(AssignText("N$", "2+3").failed());
  // Outside quotes the text is inserted as is, with no parentheses, so "2+3" times 2 reads as
  // 2+3*2.
  EXPECT_EQ(BracketExpand("X#=[N$]*2", 0), Slice("X#=2+3*2"));
}

}  // namespace
}  // namespace tessaly
