/*
 * Tests the status layer: names and texts of status codes, which error is kept as the last one,
 * the bounded detail text, the message boxes and their headless answers, the assertion check, and
 * the limits of the string tables, runtime arrays and hooks. StatusTest empties the string tables,
 * language and last error before each test and marks the string area so TearDown can release
 * everything the test allocated. Every box shown goes to a recording UI, so tests compare
 * captions, icons and texts instead of showing anything.
 */
#include "core/status.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ostream>
#include <string>

#include "core/assertion.h"
#include "core/hooks.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/runtime_arrays.h"
#include "core/slice.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "tests/support/print_slice.h"
#include "tests/support/temp_folder.h"

namespace tessaly {

namespace {

class StatusTest : public ::testing::Test {
 protected:
  // The area mark is taken last, after the tables are cleared, so TearDown's release drops exactly
  // what the test itself allocated.
  void SetUp() override {
    strtab::ClearAll();
    ResetLanguage();
    ForceLastError(0, 0);
    depth_ = Area().Mark();
  }
  // The headless answer is put back to the environment mode because several tests set a fixed
  // answer and it would otherwise carry over into later tests.
  void TearDown() override {
    Area().Release(depth_);
    ForceLastError(0, 0);
    strtab::ClearAll();
    SetHeadlessAnswer(HeadlessAnswer::kFromEnvironment);
  }
  // Members are built in declaration order, so scoped_ gets a fully built ui_ and is destroyed
  // before it.
  RecordingMessageBoxUi ui_;
  ScopedMessageBoxUi scoped_{&ui_};
  int depth_ = 0;
};

// Any code without a name maps to "Undefined", including 0 and 65535; an area number past the last
// named one (23 here) gives an empty string, not null.
TEST_F(StatusTest, Names) {
  const struct {
    uint16_t code;
    const char* name;
  } kCases[] = {
      {121, "Undefined"},           {122, "User Canceled"}, {145, "OUTOFMEMORY"},
      {164, "File Not Found"},      {174, "Undefined"},     {182, "Undefined"},
      {185, "Graphic Support Low"}, {186, "Undefined"},     {0, "Undefined"},
      {65535, "Undefined"},
  };
  for (const auto& c : kCases) EXPECT_STREQ(StatusName(c.code), c.name) << c.code;
  EXPECT_STREQ(ErrorAreaName(9), "ExecRunTime");
  EXPECT_STREQ(ErrorAreaName(22), "HtmlScan");
  EXPECT_STREQ(ErrorAreaName(23), "");
}

TEST_F(StatusTest, RecordingLevels) {
  // The fourth argument is returned unchanged whatever the level, which lets callers write return
  // RecordError(...).
  EXPECT_EQ(RecordError(1, ErrorArea::kDataFile, 124, Status(7)), 7);  // a warning is not recorded
  EXPECT_EQ(GetLastError().code, 0);
  (void)RecordError(0, ErrorArea::kDataFile, Status::kDiskIo);
  EXPECT_EQ(GetLastError().code, 0);
  (void)RecordError(1, ErrorArea::kStreams, Status::kDiskIo);
  (void)RecordError(1, ErrorArea::kExpExec, Status::kBadExpression);
  EXPECT_EQ(GetLastError().code, Status::kDiskIo);
  EXPECT_EQ(GetLastError().area, static_cast<uint16_t>(ErrorArea::kStreams));
  (void)RecordError(2, ErrorArea::kExpExec, Status::kBadExpression);
  EXPECT_EQ(GetLastError().code, Status::kBadExpression);
  EXPECT_EQ(GetLastError().area, static_cast<uint16_t>(ErrorArea::kExpExec));

  Slice value("v");
  // At level 0 the given slice passes through; at level 2 the result becomes an error slice
  // carrying the code, and the code is recorded.
  EXPECT_EQ(ErrorSliceOr(0, ErrorArea::kSort, 150, value), value);
  EXPECT_EQ(ErrorSliceOr(2, ErrorArea::kSort, 150, value), Slice::Error(150));
  EXPECT_EQ(GetLastError().code, 150);
}

// Passing true appends after a CRLF; otherwise the detail is replaced.
TEST_F(StatusTest, DetailReplacesAndAppendsWithinItsLimit) {
  EXPECT_EQ(SetDetail(Status::kFileNotFound, "a.dat"), Status::kFileNotFound);
  EXPECT_EQ(GetDetail(), Slice("a.dat"));
  (void)SetDetail(Status::kOk, "b.dat", true);
  EXPECT_EQ(GetDetail(), Slice("a.dat\r\nb.dat"));
  (void)SetDetail(Status::kOk, "c.dat");
  EXPECT_EQ(GetDetail(), Slice("c.dat"));

  // Many appends: the earliest lines are kept, the text stays bounded.
  for (int i = 0; i < 500; ++i) (void)SetDetail(Status::kOk, "line of twenty bytes", true);
  (void)SetDetail(Status::kOk, "newest", true);
  std::string d = GetDetail().str();
  EXPECT_LE(d.size(), 1024u + 2 + 6);
  EXPECT_EQ(d.substr(0, 7), "c.dat\r\n");
  EXPECT_EQ(d.substr(d.size() - 8), "\r\nnewest");

  // An earlier text without any CR is cut at 1024 bytes.
  (void)SetDetail(Status::kOk, Slice::Of(std::string(3000, 'x')));
  (void)SetDetail(Status::kOk, "y", true);
  EXPECT_EQ(GetDetail().str(), std::string(1024, 'x') + "\r\ny");
  ClearDetail();
  EXPECT_EQ(GetDetail(), Slice(""));
}

// When the detail is empty the colon is left out. Codes 121 and 126 show the detail itself in
// place of their name. 124 always gives "Undef.Warning". An area with no name, such as 40, is
// shown by its number.
TEST_F(StatusTest, StatusText) {
  const struct {
    uint16_t code;
    uint16_t recorded_area;
    const char* detail;
    const char* expected;
  } kCases[] = {
      {0, 0, "", "Process Completed Succesfully"},
      {5, 0, "x", "Warning "},
      {121, 0, "", "Undefined"},
      {121, 0, "stopped", "stopped"},
      {126, 0, "", "Bad user data"},
      {126, 0, "Field 3", "Field 3"},
      {124, 9, "x", "Undef.Warning"},
      {145, 9, "x", "Error OUTOFMEMORY(ExecRunTime): x"},
      {164, 0, "", "Error File Not Found"},
      {164, 0, "CLI.DAT", "Error File Not Found: CLI.DAT"},
      {174, 18, "", "Error Undefined(DataFile)"},
      {131, 40, "", "Error File I/O(40)"},
  };
  for (const auto& c : kCases) {
    // The recorded area supplies the name in parentheses, so each case sets it before asking for
    // the text.
    ForceLastError(c.code, c.recorded_area);
    (void)SetDetail(Status::kOk, c.detail);
    EXPECT_EQ(StatusText(c.code).str(), c.expected) << c.code;
  }
  ForceLastError(Status::kFileIo, 17);
  (void)SetDetail(Status::kOk, "");
  // kUndefined falls back to the last recorded error: kFileIo in area 17, shown as "Streams".
  EXPECT_EQ(StatusText(Status::kUndefined), Slice("Error File I/O(Streams)"));
}

// Each ShowError call adds one box, in order, matched against kShown below; after showing, the
// detail is empty again.
TEST_F(StatusTest, ShowErrorPicksCaptionAndIconByWhatTheStatusSaysAndDeletesTheDetail) {
  // A success is information, a refusal a warning, a missing file an
  // operation not done; only what may have damaged data is grave.
  (void)SetDetail(Status::kOk, "CLI.DAT");
  ForceLastError(Status::kFileNotFound, 0);
  EXPECT_EQ(ShowError(Status::kFileNotFound), Status::kFileNotFound);
  (void)SetDetail(Status::kOk, "");
  EXPECT_EQ(ShowError(Status::kUserCanceled), Status::kUserCanceled);
  ForceLastError(Status::kDiskIo, 0);
  // kUndefined is replaced by the recorded kDiskIo, which is both shown and returned.
  EXPECT_EQ(ShowError(Status::kUndefined), Status::kDiskIo);
  EXPECT_EQ(ShowError(Status::kOk), Status::kOk);
  const struct {
    const char* text;
    const char* caption;
    BoxIcon icon;
  } kShown[] = {
      {"Error File Not Found: CLI.DAT", "The operation could not be completed", BoxIcon::kWarning},
      {"User Canceled", "Warning", BoxIcon::kWarning},
      {"Error Disk I/O", "Fatal Error Ocurred", BoxIcon::kStop},
      {"Process Completed Succesfully", "Information Message", BoxIcon::kInformation},
  };
  ASSERT_EQ(ui_.boxes.size(), std::size(kShown));
  for (size_t i = 0; i < std::size(kShown); ++i) {
    SCOPED_TRACE(kShown[i].text);
    EXPECT_EQ(ui_.boxes[i].caption, kShown[i].caption);
    EXPECT_EQ(ui_.boxes[i].icon, kShown[i].icon);
    EXPECT_EQ(ui_.boxes[i].text, kShown[i].text);
  }
  EXPECT_EQ(GetDetail(), Slice(""));
}

// Answers are 'Y' for Ok, Retry and Yes, 'N' for No, and 3 for Cancel. An unknown kind such as 9
// falls back to the information box.
TEST_F(StatusTest, BoxKindsCaptionsAndAnswers) {
  const struct {
    BoxKind kind;
    const char* caption;
    BoxIcon icon;
    BoxButton pressed;
    int answer;
  } kCases[] = {
      {BoxKind::kInformation, "Information Request", BoxIcon::kInformation, BoxButton::kOk, 'Y'},
      {BoxKind::kWarning, "Information Message", BoxIcon::kWarning, BoxButton::kOk, 'Y'},
      {BoxKind::kOkCancel, "Information Request", BoxIcon::kInformation, BoxButton::kCancel, 3},
      {BoxKind::kStop, "Fatal Error Ocurred", BoxIcon::kStop, BoxButton::kOk, 'Y'},
      {BoxKind::kRetryCancel, "Information Message", BoxIcon::kStop, BoxButton::kRetry, 'Y'},
      {BoxKind::kYesNo, "Information Request", BoxIcon::kInformation, BoxButton::kNo, 'N'},
      {BoxKind::kYesNoCancel, "Information Request", BoxIcon::kInformation, BoxButton::kCancel, 3},
      // A button the box does not have counts as closing it.
      {BoxKind::kYesNo, "Information Request", BoxIcon::kInformation, BoxButton::kRetry, 'N'},
      {static_cast<BoxKind>(9), "Information Request", BoxIcon::kInformation, BoxButton::kOk, 'Y'},
  };
  for (const auto& c : kCases) {
    ui_.Answer(c.pressed);
    EXPECT_EQ(ShowMessageBox("text", c.kind), c.answer) << static_cast<int>(c.kind);
    EXPECT_EQ(ui_.boxes.back().caption, c.caption);
    EXPECT_EQ(ui_.boxes.back().icon, c.icon);
  }
  // Without a main window, every box counts one drain; once has_main_window is set, the count
  // stays the same and the given caption replaces the default.
  EXPECT_EQ(ui_.drains, static_cast<int>(std::size(kCases)));
  ui_.has_main_window = true;
  (void)ShowMessageBox("text", "My caption", BoxKind::kWarning);
  EXPECT_EQ(ui_.boxes.back().caption, "My caption");
  EXPECT_EQ(ui_.drains, static_cast<int>(std::size(kCases)));

  // AskYesNo is true only when Yes is pressed, and it always asks with a kYesNo box.
  ui_.Answer(BoxButton::kYes);
  EXPECT_TRUE(AskYesNo("Continue?"));
  ui_.Answer(BoxButton::kNo);
  EXPECT_FALSE(AskYesNo("Continue?"));
  EXPECT_EQ(ui_.boxes.back().kind, BoxKind::kYesNo);
}

// The safe default picks Cancel or No where the box has one, and Ok otherwise. kYes picks the
// affirmative button, and kNo picks No or Cancel. A kStop box has only Ok, so every answer gives
// Ok.
TEST_F(StatusTest, HeadlessAnswers) {
  const struct {
    HeadlessAnswer answer;
    BoxKind kind;
    BoxButton expected;
  } kCases[] = {
      {HeadlessAnswer::kSafeDefault, BoxKind::kInformation, BoxButton::kOk},
      {HeadlessAnswer::kSafeDefault, BoxKind::kOkCancel, BoxButton::kCancel},
      {HeadlessAnswer::kSafeDefault, BoxKind::kYesNo, BoxButton::kNo},
      {HeadlessAnswer::kSafeDefault, BoxKind::kYesNoCancel, BoxButton::kCancel},
      {HeadlessAnswer::kYes, BoxKind::kOkCancel, BoxButton::kOk},
      {HeadlessAnswer::kYes, BoxKind::kRetryCancel, BoxButton::kRetry},
      {HeadlessAnswer::kYes, BoxKind::kYesNoCancel, BoxButton::kYes},
      {HeadlessAnswer::kNo, BoxKind::kYesNoCancel, BoxButton::kNo},
      {HeadlessAnswer::kNo, BoxKind::kOkCancel, BoxButton::kCancel},
      {HeadlessAnswer::kNo, BoxKind::kStop, BoxButton::kOk},
      {HeadlessAnswer::kCancel, BoxKind::kYesNo, BoxButton::kNo},
      {HeadlessAnswer::kCancel, BoxKind::kRetryCancel, BoxButton::kCancel},
  };
  for (const auto& c : kCases) {
    SetHeadlessAnswer(c.answer);
    EXPECT_EQ(HeadlessButton(c.kind), c.expected);
  }

  // TESSALY_ANSWER is read at each call: "Y" and "si" mean Yes and "N" means No. "C", an empty
  // value and an unset variable all mean Cancel.
  SetHeadlessAnswer(HeadlessAnswer::kFromEnvironment);
  const struct {
    const char* env;
    BoxButton expected;
  } kEnv[] = {{"Y", BoxButton::kYes},    {"si", BoxButton::kYes},  {"N", BoxButton::kNo},
              {"C", BoxButton::kCancel}, {"", BoxButton::kCancel}, {nullptr, BoxButton::kCancel}};
  for (const auto& e : kEnv) {
    if (e.env) {
      setenv("TESSALY_ANSWER", e.env, 1);
    } else {
      unsetenv("TESSALY_ANSWER");
    }
    EXPECT_EQ(HeadlessButton(BoxKind::kYesNoCancel), e.expected) << (e.env ? e.env : "unset");
  }
  // Unset so that no later test reads a leftover answer.
  unsetenv("TESSALY_ANSWER");

  // The headless box itself, through the public path.
  InstallMessageBoxUi(nullptr);
  // With no UI installed, the box is written to stderr as the caption in brackets, a newline, then
  // the text.
  SetHeadlessAnswer(HeadlessAnswer::kYes);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(AskYesNo("\xBFSeguro?"));
  std::string shown = ::testing::internal::GetCapturedStderr();
  // The single byte 0xBF in the text comes out as the two bytes 0xC2 0xBF.
  EXPECT_EQ(shown, "[Information Request]\n\xC2\xBFSeguro?\n");
}

// Each test runs with a fresh temporary folder as the current folder, so the assertion log is
// written there; TearDown restores the old folder before temp_ is destroyed.
class AssertionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(old_);
  }
  testing::TempFolder temp_;
  std::filesystem::path dir_, old_;
};

TEST_F(AssertionTest, FalseConditionShowsLogsAndEnds) {
  // With the fast style each EXPECT_EXIT forks a child, and the log file in the shared current
  // folder gathers both children's lines. A true condition writes no log at all.
  GTEST_FLAG_SET(death_test_style, "fast");
  Check(true, "never shown");
  EXPECT_FALSE(std::filesystem::exists(kAssertionLogName));
  // A fixed headless answer keeps the box in the child from depending on TESSALY_ANSWER.
  SetHeadlessAnswer(HeadlessAnswer::kSafeDefault);
  EXPECT_EXIT(Check(false, "index out of step"), ::testing::ExitedWithCode(kAssertionExitCode),
              "\\[Assertion Fail\\]\nindex out of step");
  EXPECT_EXIT(Check(false, "second"), ::testing::ExitedWithCode(kAssertionExitCode), "second");
  std::ifstream log(kAssertionLogName, std::ios::binary);
  std::stringstream content;
  content << log.rdbuf();
  EXPECT_EQ(content.str(), "index out of step\r\nsecond\r\n");
  SetHeadlessAnswer(HeadlessAnswer::kFromEnvironment);
}

TEST(SharedStores, StringTableLimitsGive159) {
  strtab::ClearAll();
  ForceLastError(0, 0);
  // The caller gets kStrOutBound, but the recorded error is kLoadStrError in the kStringAssign
  // area.
  EXPECT_EQ(strtab::Set(39, 0, "x"), Status::kStrOutBound);
  EXPECT_EQ(GetLastError().code, Status::kLoadStrError);
  EXPECT_EQ(GetLastError().area, static_cast<uint16_t>(ErrorArea::kStringAssign));
  EXPECT_EQ(strtab::Get(-1, 0), Slice::Error(Status::kStrOutBound));
  EXPECT_EQ(strtab::Pop(3), Status::kStrOutBound);

  // The text store is full before the item slots are.
  ForceLastError(0, 0);
  std::string big(30000, 'b');
  EXPECT_TRUE(strtab::Push(1, Slice::Of(big)).ok());
  EXPECT_TRUE(strtab::Push(1, Slice::Of(big)).ok());
  EXPECT_EQ(strtab::Push(1, Slice::Of(big)), Status::kStrOutBound);
  EXPECT_EQ(GetLastError().code, 0);
  EXPECT_EQ(strtab::Count(1), 2);
  strtab::Clear(1);

  // Item slots: 2048 in all.
  for (int i = 0; i < strtab::kMaxItems; ++i) ASSERT_TRUE(strtab::Push(2, "").ok()) << i;
  EXPECT_EQ(strtab::Push(3, ""), Status::kStrOutBound);
  EXPECT_EQ(strtab::Set(4, 1 << 30, ""), Status::kStrOutBound);
  EXPECT_EQ(GetLastError().code, Status::kLoadStrError);
  strtab::ClearAll();
  ForceLastError(0, 0);
}

// The first Store fixes the element size at 4 bytes for array 3, so the 2-byte store fails.
// Deleting past the count, a huge index and array number 24 are all refused with kStructMemError.
TEST(SharedStores, RuntimeArraysGive176) {
  rtarray::FreeAll();
  uint32_t v = 7;
  EXPECT_EQ(rtarray::Delete(3, 0), Status::kStructMemError);
  ASSERT_TRUE(rtarray::Store(3, 0, &v, sizeof v).ok());
  EXPECT_EQ(rtarray::Store(3, 1, &v, 2), Status::kStructMemError);  // another element size
  EXPECT_EQ(rtarray::Delete(3, 5), Status::kStructMemError);
  EXPECT_EQ(rtarray::Store(3, 0x7FFFFFFF, &v, sizeof v), Status::kStructMemError);
  EXPECT_EQ(rtarray::Store(24, 0, &v, sizeof v), Status::kStructMemError);
  // Storing an element of the array into a new place of the same array.
  ASSERT_TRUE(rtarray::Store(3, 1000, rtarray::Get(3, 0), sizeof v).ok());
  EXPECT_EQ(*static_cast<uint32_t*>(rtarray::Get(3, 1000)), 7u);
  EXPECT_EQ(rtarray::Count(3), 1001);
  rtarray::FreeAll();
}

Slice HookA(int, Slice, void*) { return Slice("a"); }

// Indices 0 through 24 are accepted, and RegisterHook returns the index. A call to an empty slot
// yields an error slice with kFeatureRemoved.
TEST(SharedStores, HooksBeyond24AreRefused) {
  ClearHooks();
  EXPECT_EQ(RegisterHook(24, HookA), 24);
  EXPECT_EQ(RegisterHook(25, HookA), kHookRejected);
  EXPECT_EQ(RegisterHook(-1, HookA), kHookRejected);
  EXPECT_EQ(GetHook(25), nullptr);
  EXPECT_EQ(CallHook(24, 0, Slice()), Slice("a"));
  EXPECT_EQ(CallHook(3, 0, Slice()), Slice::Error(Status::kFeatureRemoved));
  ClearHooks();
}

}  // namespace
}  // namespace tessaly
