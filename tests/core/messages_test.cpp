/*
 * Tests message lookup. A numbered request is answered from a language file when one loads,
 * otherwise from the built-in catalogue, and any text after the number serves as the request's own
 * default. FakeReader stands in for file access: it records each path asked for, pushes the stored
 * lines onto the line queue and returns how many it pushed, and the runtime then takes those lines
 * off the queue. The fixture clears tables, fake files and the last error, installs the reader and
 * resets the language, so each test starts with no language tried. Further tests cover
 * printf-style formatting with its length limit, language numbers and file-name variants.
 */
#include "core/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/message_box.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "tests/support/print_slice.h"

namespace tessaly {

namespace {

// Language files the fake reader knows, by the path the runtime asks for.
std::map<std::string, std::vector<std::string>>& Files() {
  // A function-local static, so the map already exists when the fixture and FakeReader first use
  // it, and both see the same one.
  static std::map<std::string, std::vector<std::string>> files;
  return files;
}
// Every path the reader was called with, in call order; tests check it to prove that a file was,
// or was not, read again.
std::vector<std::string>& PathsAsked() {
  static std::vector<std::string> asked;
  return asked;
}

// Returns -1 for an unknown path or a failed push, and otherwise the count of lines pushed, e.g. 3
// for the ES file in LanguageFileReplacesTheCatalogue.
int FakeReader(Slice path) {
  PathsAsked().push_back(path.str());
  auto it = Files().find(path.str());
  if (it == Files().end()) return -1;
  for (const std::string& line : it->second) {
    // The first failed push ends the read with -1, so a partly queued file never reports a short
    // count as success.
    if (!strtab::Push(strtab::kLineQueue, Slice::Of(line)).ok()) return -1;
  }
  return static_cast<int>(it->second.size());
}

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    strtab::ClearAll();
    Files().clear();
    PathsAsked().clear();
    // Clears the last error so that tests reading GetLastError see only what their own calls set.
    ForceLastError(0, 0);
    SetLineFileReader(FakeReader);
    SetLanguageLinesSupplier(nullptr);
    ResetLanguage();
    // The area mark is taken after the reset, so TearDown releases every slice the test and the
    // lookups left on the string area.
    depth_ = Area().Mark();
  }
  void TearDown() override {
    Area().Release(depth_);
    SetLineFileReader(nullptr);
    ResetLanguage();
    strtab::ClearAll();
  }
  // Slot 4 of the environment table holds the language code and slot 5 the folder list. An ASSERT
  // inside this void helper ends only the helper, not the calling test.
  static void SetLanguage(const char* code, const char* folders) {
    ASSERT_TRUE(strtab::Set(strtab::kEnvironment, 4, code).ok());
    ASSERT_TRUE(strtab::Set(strtab::kEnvironment, 5, folders).ok());
  }
  int depth_ = 0;
};

struct MessageCase {
  const char* request;
  const char* expected;
};

TEST_F(MessagesTest, BuiltInCatalogueGivesTheExactTexts) {
  // Covers a gap between entries, number 0, a number the catalogue lacks, and a short request:
  // "40" finds the same entry as "0040". "0040 " with nothing after the space answers empty, not
  // the catalogue text.
  static const MessageCase kCases[] = {
      {"0040", "View Log?"},
      {"0999", ""},
      {"1003", "Redundant data. %s identical registries. Confirm Deletion?"},
      {"0001", "Unable to initialize String area"},
      {"1012", "SELL_DNOTES,REGISTRY,EXPIRATIONS"},
      {"0069", ""},  // a gap between entries
      {"0000", ""},
      {"0039", "Continue?"},  // last of its block
      {"0090", "Database access"},
      {"0011", "Yy,Nn"},
      {"0033",
       "Remember your Safety Copies\n\r\xBF"
       "Do you want to Close Program? (%i Screens, %i Windows)"},
      {"0019", ".,'0123456789.-D',' NY','  ,NO,YES'"},
      {"0080", "(Bigger than),(Smaller than),(Equal to),(From),(To)  ,(No Equal to)"},
      {"0110", "'Reports','\tCreate New,[$]','\tReports,[$]%APNAME%report.ppn'"},
      {"0120", "'Help','\tHelp,Help','\tAbout,Help About'"},
      // A request with a text carries its own default before the catalogue.
      {"0040 Ver registro?", "Ver registro?"},
      {"0999 Fallback", "Fallback"},
      {"0040 ", ""},
      {"40", "View Log?"},
  };
  for (const MessageCase& c : kCases) {
    EXPECT_EQ(Message(Slice(c.request)).str(), c.expected) << c.request;
  }
  // An error slice passed as the request comes back unchanged rather than being looked up.
  EXPECT_EQ(Message(Slice::Error(Status::kOutOfMemory)), Slice::Error(Status::kOutOfMemory));
  EXPECT_EQ(Message(1003), Slice("Redundant data. %s identical registries. Confirm Deletion?"));
  // Numbers outside the catalogue, 0 and 10000, both answer with an empty slice.
  EXPECT_EQ(Message(0), Slice());
  EXPECT_EQ(Message(10000), Slice());
}

TEST_F(MessagesTest, MenuTextKeepsEveryTab) {
  Slice menu = Message("0111");
  // The length of 316 and the count of 28 tabs check that the whole menu text survives, not only
  // its two ends.
  EXPECT_EQ(menu.size(), 316);
  EXPECT_TRUE(menu.view().starts_with("'Transactions','\tExport','\t\tRelative,[$]4',"));
  EXPECT_TRUE(menu.view().ends_with(",'\tPredefinined,[$]0'"));
  EXPECT_EQ(std::count(menu.begin(), menu.end(), '\t'), 28);
}

TEST_F(MessagesTest, LanguageFileReplacesTheCatalogue) {
  SetLanguage("ES", "C:\\APP\\;D:\\OTHER");
  // Only the first folder of the list is asked, because the file is found there; D:\OTHER is never
  // tried.
  Files()["C:\\APP\\KV_LANG_ES.MSJ"] = {
      "0001 Primero",
      "0003 Tercero\\nsegunda linea",
      "0011 Ss,Nn\r",
  };
  EXPECT_EQ(Message("0001"), Slice("Primero"));
  EXPECT_EQ(CurrentLanguageState(), LanguageState::kLoaded);
  // A literal backslash-n in the file becomes CR LF, and the trailing CR on the 0011 line is
  // dropped.
  EXPECT_EQ(Message("0003"), Slice("Tercero\r\nsegunda linea"));
  EXPECT_EQ(Message("0011"), Slice("Ss,Nn"));
  // Number 0 is no message: the default text answers.
  EXPECT_EQ(Message("0000 zero"), Slice("zero"));
  // Four lookups made only one read, so the file is loaded once and then kept.
  EXPECT_EQ(PathsAsked(), std::vector<std::string>{"C:\\APP\\KV_LANG_ES.MSJ"});
  // All lines the reader queued were taken off again.
  EXPECT_EQ(strtab::Count(strtab::kLineQueue), 0);
  // Slot 2 of the language table holds the loaded texts end to end with no separators between
  // them.
  EXPECT_EQ(strtab::Get(strtab::kLanguage, 2).str(), "PrimeroTercero\r\nsegunda lineaSs,Nn");

  // The answer letters follow the language.
  RecordingMessageBoxUi ui;
  ScopedMessageBoxUi scoped(&ui);
  ui.Answer(BoxButton::kYes);
  ui.Answer(BoxButton::kNo);
  // 'S' matches the loaded 0011 text "Ss,Nn", where the built-in catalogue has "Yy,Nn".
  EXPECT_EQ(ShowMessageBox("?", BoxKind::kYesNo), 'S');
  EXPECT_EQ(ShowMessageBox("?", BoxKind::kYesNo), 'N');
}

// A working copy keeps the language file of the release that made it; the
// messages added since must not show blank.
TEST_F(MessagesTest, NumbersTheFileLacksAnswerAsWithoutAFile) {
  SetLanguage("ES", "/apps/old");
  Files()["/apps/old/KV_LANG_ES.MSJ"] = {
      "0001 Primero",
      "0003 Tercero",
      "0020 ",  // a line of its own, left blank on purpose
      "0123 Valor no aceptado",
      "1001 Factura repetida",
  };
  // A number present in the file wins even when its text is blank (0020). Numbers the file lacks
  // fall back to the catalogue, whether they lie before, between or after the file's lines.
  static const MessageCase kCases[] = {
      {"0001", "Primero"},
      {"0123", "Valor no aceptado"},
      {"1001", "Factura repetida"},
      {"0020", ""},
      {"0002", "Unable to Complete Initialization"},  // skipped by the file
      {"0124", "Warning"},                            // added after the file was written
      {"0129", "bold"},
      {"0126", "Back,Forward,Home,Close"},
      {"0130", "Exit,Print,Save"},
      {"0040 View Log?", "View Log?"},  // the request's own text before the catalogue's
      {"0999 Por omision", "Por omision"},
      {"0999", ""},
      {"1002", "VAT Registry data not found"},  // between the file's lines
      {"1029", "The IBAN %s of the company is not valid"},  // beyond its last line
  };
  for (const MessageCase& c : kCases) {
    EXPECT_EQ(Message(Slice(c.request)).str(), c.expected) << c.request;
  }
  EXPECT_EQ(Message(124), Slice("Warning"));
  EXPECT_EQ(CurrentLanguageState(), LanguageState::kLoaded);
  // LanguageFileHas is true for a number listed in the file even when its text is blank; 124 and
  // 2000 are absent from it.
  EXPECT_TRUE(LanguageFileHas(20));
  EXPECT_FALSE(LanguageFileHas(124));
  EXPECT_FALSE(LanguageFileHas(2000));
}

// 143 lines spread across numbers 1 to 9999 check that lookup reaches numbers far past the first
// 256.
TEST_F(MessagesTest, FilesSpanningMoreThan256NumbersAreIndexedWhole) {
  SetLanguage("EN", "/apps/demo");
  // For n = 7 and "m" this gives "0007 m7"; str() copies the text out while mark is still alive.
  auto line = [](int n, const char* text) {
    AreaMark mark;
    return FormatMessage(40, "%04d %s%d", n, text, n).str();
  };
  std::vector<std::string> lines;
  for (int n = 1; n <= 130; ++n) lines.push_back(line(n, "m"));
  for (int n = 1001; n <= 1012; ++n) lines.push_back(line(n, "a"));
  lines.push_back("9999 last");
  Files()["/apps/demo/KV_LANG_EN.MSJ"] = lines;  // joined with the folder's own separator
  EXPECT_EQ(Message("0001"), Slice("m1"));
  EXPECT_EQ(Message("0130"), Slice("m130"));
  EXPECT_EQ(Message("0999"), Slice(""));  // neither the file nor the catalogue
  EXPECT_EQ(Message("1001"), Slice("a1001"));
  EXPECT_EQ(Message("1012"), Slice("a1012"));
  EXPECT_EQ(Message("5000"), Slice(""));
  EXPECT_EQ(Message("9999"), Slice("last"));
}

// Bad lines are dropped one by one while loading goes on: empty or non-numeric lines, number 0, a
// number lower than the previous one, and a repeat.
TEST_F(MessagesTest, MalformedLinesLoadAsFarAsValid) {
  SetLanguage("FR", "");
  Files()["KV_LANG_FR.MSJ"] = {
      "",
      "abc",
      "0000 zero is skipped",
      "12",    // number 12, no text
      "0020",  // number 20, no text
      "0030 trente",
      "0025 going back is skipped",
      "0030 repeated is skipped",
      "0031\\",  // the backslash sits where the separator goes
      "0032 \\",
      "0040 last",
  };
  EXPECT_EQ(Message("0030"), Slice("trente"));
  // A number with no text still counts as listed, so 12 answers empty instead of falling back to
  // the catalogue.
  EXPECT_EQ(Message("0012"), Slice(""));
  EXPECT_EQ(Message("0020"), Slice(""));
  // The 0025 line came after 0030 and was dropped, so the catalogue's text answers.
  EXPECT_EQ(Message("0025"), Slice("Delete Record(s)?"));  // no usable line for it
  // A backslash where the space belongs leaves 0031 with an empty text.
  EXPECT_EQ(Message("0031"), Slice(""));
  // A lone backslash with nothing after it is kept as a literal character.
  EXPECT_EQ(Message("0032"), Slice("\\"));
  EXPECT_EQ(Message("0040"), Slice("last"));
  EXPECT_EQ(CurrentLanguageState(), LanguageState::kLoaded);
}

// A reader that claims more lines than it queued.
int OverclaimingReader(Slice) {
  (void)strtab::Push(strtab::kLineQueue, "0007 seven");
  // Claims 50 lines while queuing only one.
  return 50;
}

TEST_F(MessagesTest, ReaderCountBeyondTheQueueIsClamped) {
  SetLineFileReader(OverclaimingReader);
  // Only the one queued line is used, and the queue still ends empty despite the claim of 50.
  EXPECT_EQ(Message("0007"), Slice("seven"));
  EXPECT_EQ(strtab::Count(strtab::kLineQueue), 0);
}

TEST_F(MessagesTest, FileWithoutUsableLinesKeepsTheCatalogue) {
  SetLanguage("DE", "");
  // No line is usable, so the state stays kBuiltIn instead of kLoaded, and the queue is drained
  // all the same.
  Files()["KV_LANG_DE.MSJ"] = {"", "hello", "0000 x"};
  EXPECT_EQ(Message("0040"), Slice("View Log?"));
  EXPECT_EQ(CurrentLanguageState(), LanguageState::kBuiltIn);
  EXPECT_EQ(strtab::Count(strtab::kLineQueue), 0);
}

TEST_F(MessagesTest, LinesBeingReadByAnotherReaderAreLeftAlone) {
  SetLanguage("IT", "");
  // A line already on the queue before the load stays there: only the lines the reader added are
  // taken off, so the earlier line is still on top afterwards.
  ASSERT_TRUE(strtab::Push(strtab::kLineQueue, "someone else's line").ok());
  Files()["KV_LANG_IT.MSJ"] = {"0040 Vedere il registro?"};
  EXPECT_EQ(Message("0040"), Slice("Vedere il registro?"));
  ASSERT_EQ(strtab::Count(strtab::kLineQueue), 1);
  EXPECT_EQ(strtab::Top(strtab::kLineQueue), Slice("someone else's line"));
}

TEST_F(MessagesTest, FileNameFollowsTheLanguageSettings) {
  // Before the language is set: "*", and the catalogue answers.
  EXPECT_EQ(Message("0040"), Slice("View Log?"));
  EXPECT_EQ(CurrentLanguageState(), LanguageState::kBuiltIn);
  // With no language code set the name uses "*", and with no folders it has no path prefix.
  EXPECT_EQ(PathsAsked(), std::vector<std::string>{"KV_LANG_*.MSJ"});
  // Asking again with unchanged settings does not read again.
  (void)Message("0041");
  // The failed attempt is remembered, so the file is not read a second time while the settings
  // stay unchanged.
  EXPECT_EQ(PathsAsked().size(), 1u);
  // Settling the language and folders later tries again.
  Files()["F:\\KV\\KV_LANG_ES.MSJ"] = {"0040 Ver registro?"};
  // Commas separate the folders here, where earlier tests used a semicolon; only F:\KV is asked.
  SetLanguage("ES", "F:\\KV,G:\\X");
  EXPECT_EQ(Message("0040"), Slice("Ver registro?"));
  EXPECT_EQ(PathsAsked().back(), "F:\\KV\\KV_LANG_ES.MSJ");
  // A language change reloads; an absent file gives the catalogue back.
  SetLanguage("EN", "F:\\KV,G:\\X");
  EXPECT_EQ(Message("0040"), Slice("View Log?"));
  EXPECT_EQ(PathsAsked().back(), "F:\\KV\\KV_LANG_EN.MSJ");
  EXPECT_EQ(CurrentLanguageState(), LanguageState::kBuiltIn);
}

TEST_F(MessagesTest, OverlongLanguageCodeIsRefusedByTheNameLimit) {
  // The name built from this code exceeds the limit, so no path is asked and the catalogue
  // answers. The last error records kStringTooLong in the kFormatStrings area.
  SetLanguage("SPANISH", "");  // "KV_LANG_SPANISH.MSJ" is 19 characters
  EXPECT_EQ(LoadLanguage(), Status::kStringTooLong);
  EXPECT_TRUE(PathsAsked().empty());
  EXPECT_EQ(Message("0040"), Slice("View Log?"));
  EXPECT_EQ(GetLastError().code, Status::kStringTooLong);
  EXPECT_EQ(GetLastError().area, static_cast<uint16_t>(ErrorArea::kFormatStrings));
}

int SupplyLines(Slice code) {
  // Supplies one line for ES only; any other code gets 0 lines.
  if (code != Slice("ES")) return 0;
  (void)strtab::Push(strtab::kLineQueue, "0005 Proceso terminado");
  return 1;
}

TEST_F(MessagesTest, SupplierStandsInForAnAbsentFile) {
  SetLanguageLinesSupplier(SupplyLines);
  SetLanguage("ES", "");
  EXPECT_EQ(Message("0005"), Slice("Proceso terminado"));
  // One path was asked and found nothing, and the supplier's line answered after that.
  EXPECT_EQ(PathsAsked().size(), 1u);
  ResetLanguage();
  // With no reader installed, the supplier alone provides the ES line. Switching to EN gets 0
  // lines from it, so the catalogue answers.
  SetLineFileReader(nullptr);  // no reader installed: the supplier alone
  EXPECT_EQ(Message("0005"), Slice("Proceso terminado"));
  SetLanguage("EN", "");
  EXPECT_EQ(Message("0005"), Slice("Process Completed Succesfully"));
}

TEST_F(MessagesTest, ResetForgetsTheLoadedTexts) {
  SetLanguage("ES", "");
  Files()["KV_LANG_ES.MSJ"] = {"0040 Ver registro?"};
  EXPECT_EQ(Message("0040"), Slice("Ver registro?"));
  Files().clear();
  // ResetLanguage returns the state to kNotTried and empties language slot 2. With the file gone,
  // the next lookup falls back to the catalogue.
  ResetLanguage();
  EXPECT_EQ(CurrentLanguageState(), LanguageState::kNotTried);
  EXPECT_EQ(strtab::Get(strtab::kLanguage, 2), Slice(""));
  EXPECT_EQ(Message("0040"), Slice("View Log?"));
}

struct FormatCase {
  const char* format;
  std::vector<FormatArg> args;
  const char* expected;
};

TEST_F(MessagesTest, FormatMessageFollowsPrintf) {
  // Each argument is converted to suit its conversion. A number under %s prints its digits, a text
  // under %d prints as it stands ("12"), and %c takes the first character of a text. An unknown %q
  // and a lone trailing % are copied unchanged. A missing or error argument writes nothing.
  const FormatCase kCases[] = {
      {"%s-%s", {"a", "b"}, "a-b"},
      {"There are windows open (%i Screens, %i Windows)",
       {2, 3},
       "There are windows open (2 Screens, 3 Windows)"},
      {"[%5s|%-5s]", {"ab", "cd"}, "[   ab|cd   ]"},
      {"%05d|%-4d|%4d", {-42, 7, 7}, "-0042|7   |   7"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%x %X %u %ld", {255, 255, 3, 9}, "ff FF 3 9"},
      {"%c%c", {65, "Bz"}, "AB"},
      {"100%% %q", {}, "100% %q"},
      {"%s and %s", {"one"}, "one and "},  // a missing value writes nothing
      {"%s%s", {Slice::Error(Status::kOutOfMemory), "x"}, "x"},
      {"%d items, %s rows", {"12", 5}, "12 items, 5 rows"},
      {"tail %", {}, "tail %"},
  };
  for (const FormatCase& c : kCases) {
    Slice r = FormatMessageV(kMessageLimit, c.format, c.args);
    EXPECT_EQ(r.str(), c.expected) << c.format;
  }
  // An error slice given as the format is returned unchanged.
  EXPECT_EQ(FormatMessage(kMessageLimit, Slice::Error(Status::kBadInputData)),
            Slice::Error(Status::kBadInputData));
}

TEST_F(MessagesTest, FormatMessageLimit) {
  // The limit is inclusive: 5 characters fit and 6 give kStringTooLong. A width of 99999 overflows
  // a limit of 10 in the same way, while a zero limit still allows an empty result.
  EXPECT_EQ(FormatMessage(5, "%s", "abcde"), Slice("abcde"));
  EXPECT_EQ(GetLastError().code, 0);
  EXPECT_EQ(FormatMessage(5, "%s", "abcdef"), Slice::Error(Status::kStringTooLong));
  EXPECT_EQ(GetLastError().code, Status::kStringTooLong);
  EXPECT_EQ(GetLastError().area, static_cast<uint16_t>(ErrorArea::kFormatStrings));
  EXPECT_EQ(FormatMessage(10, "%99999d", 1), Slice::Error(Status::kStringTooLong));
  EXPECT_EQ(FormatMessage(0, ""), Slice(""));
}

struct VariantCase {
  const char* code;
  const char* name;
  int n;
  const char* expected;
};

TEST_F(MessagesTest, LanguageNumberAndVariants) {
  const struct {
    const char* code;
    int number;
  } kNumbers[] = {{"EN", 1}, {"ES", 2}, {"IT", 5}, {"", 0}, {"es", 0}, {"E", 0}, {"EN,ES", 0}};
  for (const auto& c : kNumbers) {
    ASSERT_TRUE(strtab::Set(strtab::kEnvironment, 4, c.code).ok());
    EXPECT_EQ(LanguageNumber(), c.number) << c.code;
  }
  // With n = 0 the code in slot 4 picks the suffix; a nonzero n picks by number, so 2 gives _es
  // and 5 gives _it. The suffix goes before the last dot of the file name, never before a dot in a
  // folder name. A name with no dot, or only a leading dot, gets the suffix at the end. An unknown
  // number (6) or code (XX) leaves the name unchanged.
  static const VariantCase kVariants[] = {
      {"", "index.html", 2, "index_es.html"},
      {"DE", "index.html", 0, "index_de.html"},
      {"", "report.tar.gz", 3, "report_fr.tar.gz"},
      {"", "HELP", 1, "HELP_en"},
      {"", "C:\\APP.V2\\help\\page.htm", 5, "C:\\APP.V2\\help\\page_it.htm"},
      {"", "..\\data/readme", 2, "..\\data/readme_es"},
      {"", ".profile", 2, ".profile_es"},
      {"", "index.html", 6, "index.html"},
      {"XX", "index.html", 0, "index.html"},
  };
  for (const VariantCase& c : kVariants) {
    ASSERT_TRUE(strtab::Set(strtab::kEnvironment, 4, c.code).ok());
    EXPECT_EQ(LanguageVariant(c.name, c.n).str(), c.expected) << c.name << " " << c.n;
  }
}

}  // namespace
}  // namespace tessaly
