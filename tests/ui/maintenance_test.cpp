// The file maintenance window on the recording window layer: a script
// stands for the user (typing into the current field and sending the
// actions the keys and buttons give), then what the window showed and what
// the customers file holds on disk are checked.
//
// The screen (tests/fixtures/screens/MANT, screen 1) shows the customers:
//   1 CODE (key 1)  2 NAME (key 2)  3 BALANCE  4 SINCE  5 ACTIVE
//   6 _DOUBLE# = BALANCE * 2, in BALANCE's update list
// BALANCE has the calculator and a help page in its F1 menu; SINCE has a
// field window whose condition is BALANCE{1} < 100.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <fstream>
#include <sstream>

#include "core/message_box.h"
#include "core/string_tables.h"
#include "data/io/log.h"
#include "core/messages.h"
#include "core/text.h"
#include "data/definitions/parameters.h"
#include "screen_fixture.h"
#include "ui/maintenance.h"

namespace tessaly {
namespace {

// Key indexes and the actions key map 0 gives them.
struct Key {
  // Written to kLastKey just before the dispatch, so the window can read which key produced the
  // action.
  int index;
  // The action handed to Dispatch; for action 25 the byte above the low one carries a command
  // number, as Button(op) builds it.
  int action;
};
// Enter and Tab send the same action 1 and differ only in the index put in kLastKey, so the window
// can still tell them apart.
constexpr Key kEnter{0, 1};
constexpr Key kTab{9, 1};
constexpr Key kShiftTab{8, 2};
constexpr Key kEsc{3, 21};
constexpr Key kF1{11, 19};
// F6 sends action 25 with command 7 in the high byte: 25 | (7 << 8) = 25 + 1792 = 1817; the field
// search test opens "Fields Selection" with it.
constexpr Key kF6{16, 25 | (7 << 8)};
// F8 carries command 10: 25 + 2560 = 2585; DeleteAsksAndOnlyYesDeletes deletes with it.
constexpr Key kF8{18, 25 | (10 << 8)};
// PgDn carries command 5: 25 + 1280 = 1305.
constexpr Key kPgDn{29, 25 | (5 << 8)};
// Ctrl+End has its own action 22; the tests use it to end the screen and save in one press.
constexpr Key kCtrlEnd{32, 22};
// A toolbar button: the command of its identifier.
constexpr Key Button(int op) { return Key{4, 25 | (op << 8)}; }
// Closing the frame shares key index 4 with the toolbar buttons but sends action 28, not 25.
constexpr Key kCloseFrame{4, 28};

// The control whose text StatusBox() reads, such as "Index search [PgDn/PgUp] F1 ayuda".
constexpr int kStatusBox = 1481;
// The control that shows the current index, as "[ 1 ]" or "[ 2 ]".
constexpr int kIndexButton = 3101;

// Screen 1 of the MANT fixture; ANarrowScreenShowsTheToolbarSymbols swaps the 40 for 30, and the
// compile-failure test asks for screen 2 instead.
const std::string kRequest = kScreenFixtures + "/MANT,1,40,8,1,,20";

// Each test opens the maintenance window over a customers file seeded with three records; the
// recording layer runs the test's script in place of a user.
class MaintenanceTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    ASSERT_EQ(StructDefineKey(1, "<0007020>"), Status::kOk);
    // The recording layer starts with no window on top.
    windows_.top = kNoWindow;
    // Message boxes go to recorded_ while boxes_ lives; TearDown drops it before the base
    // teardown, the reverse of SetUp's order.
    boxes_ = std::make_unique<ScopedMessageBoxUi>(&recorded_);
    // The balances matter: C00001's 10 meets SINCE's condition BALANCE{1} < 100 and C00003's 300
    // does not.
    Seed({{"C00001", "Ana", "10"}, {"C00002", "Berta", "20"}, {"C00003", "Carmen", "300"}});
  }
  void TearDown() override {
    boxes_.reset();
    ScreenTest::TearDown();
  }

  // Values as typed; BALANCE reads back with two decimals, so "10" is checked as "10.00".
  struct Row {
    const char* code;
    const char* name;
    const char* balance;
  };
  // A status code with bit 0x80 set counts as a failure here, in line with the last test's check
  // of codes 128 and above.
  void Seed(const std::vector<Row>& rows) {
    ASSERT_EQ(OpenSet("1").code() & 0x80, 0);
    for (const Row& r : rows) {
      // Each row starts from cleared buffers, so a field one row sets cannot carry into the next
      // insert.
      ClearRecordBuffers(1);
      Store("CODE", r.code);
      Store("NAME", r.name);
      Store("BALANCE", r.balance);
      ASSERT_EQ(DataFileInsert(1), Status::kOk);
    }
    // One commit after all inserts makes the three rows durable together.
    ASSERT_EQ(DataFileCommit(1), Status::kOk);
    // RESTORE undoes OpenSet("1"), keeping the set depth balanced; the first test checks
    // OpenSetDepth() is 0 after the window closes.
    ASSERT_EQ(OpenSet("RESTORE"), Status::kOk);
  }
  // What the file holds for a code: "name|balance", or "" when absent.
  std::string OnDisk(const std::string& code) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    EXPECT_EQ(OpenSet("1").code() & 0x80, 0);
    std::string out;
    // Any status other than kOk leaves out empty, so a deleted or never written code reads as "".
    Status found = DataFileFind(1, 1, Slice::Of(code), 0);
    if (found == Status::kOk) {
      // The fields are read while an AreaMark is alive, as in the other record reads of these
      // tests.
      AreaMark mark;
      // Both values are trimmed so padding in the stored fields does not enter the comparison;
      // Ana's record gives "Ana|10.00".
      out = Trim(Slice::Of(Record("NAME"))).str() + "|" + Trim(Slice::Of(Record("BALANCE"))).str();
    }
    (void)OpenSet("RESTORE");
    return out;
  }
  // Counts through the same open/restore bracket; tests use it to prove that a refused save or key
  // change added nothing.
  int64_t RecordsOnDisk() {
    EXPECT_EQ(OpenSet("1").code() & 0x80, 0);
    int64_t n = DataFileRecordCount(1);
    (void)OpenSet("RESTORE");
    return n;
  }

  // The user's part: `script` runs once the window is shown; the windows it
  // opens in turn run the scripts queued with Then(), each with its window.
  using Script = std::function<void()>;
  using NestedScript = std::function<void(WindowId)>;
  // Each window the layer runs calls on_run: while no live maintenance window is recorded, the run
  // is taken as that window and the main script runs; any later run is a nested window and takes
  // the next queued script. nested_ and window_ are reset first so nothing from a previous Open in
  // the same test, as in the looped cases, leaks in.
  Status Open(Script script, const std::string& request = kRequest) {
    nested_.clear();
    windows_.on_run = [this, script](RecordingWindowLayer&, WindowId window) {
      // The no-argument Open() overload: a recorded window that has closed no longer counts as the
      // maintenance window.
      if (window_ == kNoWindow || !Open()) {
        window_ = window;
        script();
        return;
      }
      // A nested window with nothing queued returns without acting.
      if (nested_.empty()) return;
      // Scripts are taken front first, so they run in the order Then queued them.
      NestedScript next = nested_.front();
      nested_.erase(nested_.begin());
      next(window);
    };
    window_ = kNoWindow;
    return RunMaintenanceWindow(Slice::Of(request));
  }
  // Must be called before the press that opens the window, as the F1 test queues the calculator's
  // script before pressing F1.
  void Then(NestedScript script) { nested_.push_back(std::move(script)); }
  // In a window opened from the maintenance window: types into its current
  // field and presses a key.
  void PressIn(WindowId window, const std::string& text, Key key) {
    // The field typed into is the current screen instance's current field, not one chosen by the
    // caller.
    if (!text.empty()) windows_.Type(window, ScreenCurrentInstance()->current_field, text);
    // kLastKey is set before the dispatch because several keys share an action and the window
    // tells them apart by it.
    SetWord(kLastKey, static_cast<uint16_t>(key.index));
    (void)windows_.Dispatch(window, key.action);
  }
  // Types into the current field and presses a key there.
  void Press(const std::string& text, Key key) {
    // Once the maintenance window has closed, further presses do nothing, so a script may keep
    // pressing after a key closed it.
    if (windows_.open.count(window_) == 0 || windows_.open[window_].closed) return;
    int field = ScreenCurrentInstance()->current_field;
    if (!text.empty()) windows_.Type(window_, field, text);
    SetWord(kLastKey, static_cast<uint16_t>(key.index));
    // The dispatch status is kept so a test can check a refusal, as
    // AValueThatDoesNotFitIsRefusedAtTheField checks kDataOutBound.
    last_ = windows_.Dispatch(window_, key.action);
  }
  int Current() const { return ScreenCurrentInstance()->current_field; }
  int Mode() const { return ScreenCurrentInstance()->mode; }
  std::string Shown(int field) const { return windows_.Text(window_, field); }
  std::string StatusBox() const { return windows_.ControlText(window_, kStatusBox); }
  bool Enabled(int id) const { return windows_.Enabled(window_, id); }
  // A window counts as open only while it is recorded and not marked closed.
  bool Open() const { return windows_.open.count(window_) != 0 && !windows_.open.at(window_).closed; }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> out;
    // In the order the boxes were shown.
    for (const auto& b : recorded_.boxes) out.push_back(b.text);
    return out;
  }

  // Holds each box shown and the answers queued with Answer(), given out in order: No then Yes
  // means the first box gets No and the second Yes.
  RecordingMessageBoxUi recorded_;
  // Held by pointer so TearDown can end its scope at a chosen point.
  std::unique_ptr<ScopedMessageBoxUi> boxes_;
  // The maintenance window of the current Open call; kNoWindow until its first run.
  WindowId window_ = kNoWindow;
  Status last_;
  std::vector<NestedScript> nested_;
};

// Opening lands on C00001 in index search with only index 1's key field taking input, Save and
// Search off, and Esc closes it, leaving no screen instance and no open set.
TEST_F(MaintenanceTest, OpensOnTheFirstRecordInIndexSearch) {
  ASSERT_EQ(Open([&] {
              EXPECT_EQ(windows_.open[window_].title, "File Maintenance");
              EXPECT_EQ(windows_.open[window_].request.kind, 3);
              EXPECT_EQ(Mode(), kMantModeIndexSearch);
              EXPECT_EQ(Current(), 1) << "the key field of index 1 has the input";
              EXPECT_EQ(Shown(1), "C00001");
              EXPECT_EQ(Shown(2), "Ana");
              EXPECT_EQ(StatusBox(), "Index search [PgDn/PgUp] F1 ayuda");
              EXPECT_EQ(windows_.ControlText(window_, kIndexButton), "[ 1 ]");
              // The toolbar of the maintenance, Save off in index search.
              std::vector<std::string> bars = windows_.CallsStartingWith("toolbar ");
              ASSERT_EQ(bars.size(), 1u);
              EXPECT_EQ(bars[0], "toolbar " + std::to_string(window_) +
                                     " 3001:New|3002:Top|3003:Prev.|3005:Next|3006:Bottom|"
                                     "3007:Search|3008:Save|3010:Delete");
              EXPECT_FALSE(Enabled(3008));
              EXPECT_FALSE(Enabled(3007));
              EXPECT_TRUE(Enabled(3010));
              // Only the key fields of the current index take input.
              EXPECT_EQ(windows_.CallsStartingWith("enable " + std::to_string(window_) + " 1 ").back(),
                        "enable " + std::to_string(window_) + " 1 1");
              EXPECT_EQ(windows_.CallsStartingWith("enable " + std::to_string(window_) + " 2 ").back(),
                        "enable " + std::to_string(window_) + " 2 0");
              Press("", kEsc);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_FALSE(Open()) << "Esc in index search closes the window";
  EXPECT_EQ(ScreenInstanceCount(), 0);
  EXPECT_EQ(OpenSetDepth(), 0);
}

// Typing a key and Tab reads the record into editing; after the name and a balance of 25, field 6
// shows 25 * 2 = 50.00, and the Tabs through SINCE and ACTIVE run past the end and save.
TEST_F(MaintenanceTest, LookUpEditAndSaveReachesTheDisk) {
  ASSERT_EQ(Open([&] {
              Press("C00002", kTab);
              EXPECT_EQ(Mode(), kMantModeEditing);
              EXPECT_EQ(Shown(2), "Berta");
              EXPECT_EQ(Current(), 2);
              EXPECT_EQ(StatusBox(), "Editing [PgDn/PgUp] F1 ayuda");
              EXPECT_TRUE(Enabled(3008)) << "Save is on while editing";
              Press("Berta Ruiz", kTab);
              Press("25", kTab);
              EXPECT_EQ(Shown(6), "50.00") << "the dependant followed";
              Press("", kTab);
              Press("", kTab);  // past the last field: saved
              EXPECT_EQ(Mode(), kMantModeIndexSearch);
              EXPECT_EQ(Current(), 1);
              EXPECT_EQ(Shown(2), "") << "the screen is cleared for the next search";
              Press("", kEsc);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << BoxTexts()[0];
  // The save reached the disk for C00002 only; C00001 is unchanged.
  EXPECT_EQ(OnDisk("C00002"), "Berta Ruiz|25.00");
  EXPECT_EQ(OnDisk("C00001"), "Ana|10.00");
}

// An unknown key shows "Key not Found", clears the key field and keeps index search, twice over,
// before a real key is found.
TEST_F(MaintenanceTest, AKeyNotFoundWarnsClearsTheKeyAndStaysInIndexSearch) {
  ASSERT_EQ(Open([&] {
              Press("C00009", kTab);
              EXPECT_EQ(Mode(), kMantModeIndexSearch);
              EXPECT_EQ(Current(), 1);
              EXPECT_EQ(Shown(1), "");
              // Past the last key is not found either; nothing typed as a
              // key is left in the record, and the next key is found.
              Press("C00000X", kTab);
              EXPECT_EQ(Shown(1), "");
              Press("C00001", kTab);
              EXPECT_EQ(Shown(2), "Ana");
              // Ends the window in one step whatever mode it is in.
              windows_.CloseAllWindows();
            }),
            Status::kOk);
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Key not Found", "Key not Found"}));
  EXPECT_EQ(OnDisk("C00001"), "Ana|10.00");
  // Still the three seeded records: no lookup inserted anything.
  EXPECT_EQ(RecordsOnDisk(), 3);
}

// Shift+Tab in index search moves to index 2, whose key is NAME, and a prefix of a name is enough
// to find the record.
TEST_F(MaintenanceTest, ShiftTabSwitchesToTheNameIndexAndTheStartOfANameFindsIt) {
  ASSERT_EQ(Open([&] {
              Press("", kShiftTab);
              EXPECT_EQ(windows_.ControlText(window_, kIndexButton), "[ 2 ]");
              EXPECT_EQ(Current(), 2) << "the name is the key of index 2";
              EXPECT_EQ(Mode(), kMantModeIndexSearch);
              Press("Car", kTab);
              EXPECT_EQ(Mode(), kMantModeEditing);
              EXPECT_EQ(Shown(1), "C00003");
              EXPECT_EQ(Shown(2), "Carmen");
              // While index 2 is current neither key is edited: the walk
              // goes past them.
              Press("", kShiftTab);
              EXPECT_EQ(Current(), 3);
              // The bottom button goes back to index search and then on to
              // the next index.
              Press("", Button(101));
              EXPECT_EQ(Mode(), kMantModeIndexSearch);
              EXPECT_EQ(windows_.ControlText(window_, kIndexButton), "[ 2 ]");
              Press("", Button(101));
              EXPECT_EQ(windows_.ControlText(window_, kIndexButton), "[ 1 ]");
              EXPECT_EQ(Current(), 1);
              Press("", kEsc);
            }),
            Status::kOk);
  EXPECT_TRUE(recorded_.boxes.empty());
}

// Each case answers the loss-of-data box once: No keeps editing with "Anita" shown, Yes drops the
// typing and returns to an empty index search; the disk is unchanged either way. SCOPED_TRACE
// labels a failure with the case's mode.
TEST_F(MaintenanceTest, EscWithUnsavedChangesAsksFirst) {
  struct Case {
    BoxButton answer;
    int mode_after;
    std::string shown_after;
  };
  const Case cases[] = {{BoxButton::kNo, kMantModeEditing, "Anita"},
                        {BoxButton::kYes, kMantModeIndexSearch, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode_after);
    // Boxes and answers are reset per case so each Open sees exactly one queued answer.
    recorded_.boxes.clear();
    recorded_.Answer(c.answer);
    ASSERT_EQ(Open([&] {
                Press("C00001", kTab);
                Press("Anita", kTab);
                Press("", kEsc);
                EXPECT_EQ(Mode(), c.mode_after);
                EXPECT_EQ(Shown(2), c.shown_after);
                windows_.CloseAllWindows();
              }),
              Status::kOk);
    ASSERT_EQ(recorded_.boxes.size(), 1u);
    EXPECT_EQ(recorded_.boxes[0].text, "Posible loss of data. Please Confirm");
    EXPECT_EQ(OnDisk("C00001"), "Ana|10.00") << "nothing is written without saving";
  }
}

// Two closes, each asking once: the queued No refuses the first, the Yes lets the second close.
TEST_F(MaintenanceTest, ClosingTheWindowWithUnsavedChangesAsksFirst) {
  recorded_.Answer(BoxButton::kNo);
  recorded_.Answer(BoxButton::kYes);
  ASSERT_EQ(Open([&] {
              Press("C00001", kTab);
              Press("Anita", kTab);
              Press("", kCloseFrame);
              EXPECT_TRUE(Open()) << "declined: the window stays with what was typed";
              EXPECT_EQ(Shown(2), "Anita");
              Press("", kCloseFrame);
              EXPECT_FALSE(Open());
            }),
            Status::kOk);
  EXPECT_EQ(recorded_.boxes.size(), 2u);
  EXPECT_EQ(OnDisk("C00001"), "Ana|10.00");
}

// The file carries over between the two passes: No leaves three records, Yes then deletes C00002,
// hence two at the end.
TEST_F(MaintenanceTest, DeleteAsksAndOnlyYesDeletes) {
  for (BoxButton answer : {BoxButton::kNo, BoxButton::kYes}) {
    recorded_.boxes.clear();
    recorded_.Answer(answer);
    ASSERT_EQ(Open([&] {
                Press("C00002", kTab);
                Press("", kF8);
                EXPECT_EQ(Mode(), answer == BoxButton::kYes ? kMantModeIndexSearch : kMantModeEditing);
                windows_.CloseAllWindows();
              }),
              Status::kOk);
    ASSERT_EQ(recorded_.boxes.size(), 1u);
    EXPECT_EQ(recorded_.boxes[0].text, "Delete Record(s)?");
    EXPECT_EQ(OnDisk("C00002"), answer == BoxButton::kYes ? "" : "Berta|20.00");
  }
  EXPECT_EQ(RecordsOnDisk(), 2);
}

// Button(1) sends 25 | (1 << 8) = 281 and starts a new record; Mode is tested with & because the
// modify bit combines with the others, as in kMantModeEditing | kMantModeModify.
TEST_F(MaintenanceTest, NewRecordsAreInsertedAndARepeatedOrBlankKeyWritesNothing) {
  ASSERT_EQ(Open([&] {
              Press("", Button(1));
              EXPECT_EQ(Mode() & kMantModeModify, kMantModeModify);
              EXPECT_EQ(StatusBox(), "Modify F1 ayuda");
              EXPECT_EQ(Current(), 1) << "a new record starts at its first field";
              EXPECT_FALSE(Enabled(3008));
              Press("C00007", kTab);
              EXPECT_EQ(Mode(), kMantModeEditing | kMantModeModify) << "no look-up in a new record";
              Press("Dolores", kTab);
              // Ctrl+End on BALANCE saves the new record; the later count of 4 is the three seeded
              // plus this one.
              Press("70", kCtrlEnd);  // the end of the screen: saved
              EXPECT_EQ(Mode() & kMantModeModify, kMantModeModify) << "ready for the next one";
              EXPECT_EQ(Shown(1), "");
              // A key that exists: refused, and what was typed stays.
              Press("C00001", kTab);
              Press("Otra", kCtrlEnd);
              EXPECT_EQ(Shown(2), "Otra");
              EXPECT_EQ(Shown(1), "C00001");
              // Esc gives the typing up (after asking); without a key a new
              // record is refused too.
              recorded_.Answer(BoxButton::kYes);
              Press("", kEsc);
              Press("", Button(1));
              Press("", kTab);
              Press("Sin clave", kCtrlEnd);
              EXPECT_EQ(Shown(2), "Sin clave");
              windows_.CloseAllWindows();
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_EQ(OnDisk("C00007"), "Dolores|70.00");
  EXPECT_EQ(OnDisk("C00001"), "Ana|10.00");
  EXPECT_EQ(RecordsOnDisk(), 4);
  std::vector<std::string> texts = BoxTexts();
  ASSERT_GE(texts.size(), 2u);
  // The repeated key is the first refusal shown.
  EXPECT_EQ(texts[0], "Bad Key");
  EXPECT_EQ(Eval("AFTERNEW#"), "3") << "SET$ item 2 after every NEW";
}

// Another till changes the record while this one edits it: the save is
// refused with "Concurrent Change. Update canceled", nothing is written,
// and what was typed stays on screen to be saved again after a new read.
TEST_F(MaintenanceTest, ARecordAnotherTillChangedIsNotOverwrittenAndTheEditsStay) {
  // A child process plays the other till: it finds C00002, stores 99 in BALANCE and commits,
  // exiting 0 only when all of that succeeded; _exit skips the atexit handlers and stdio flushing
  // the parent still relies on.
  ASSERT_EQ(Open([&] {
              Press("C00002", kTab);
              Press("Berta Ruiz", kTab);
              pid_t till = ::fork();
              ASSERT_GE(till, 0);
              if (till == 0) {
                bool ok = DataFileFind(1, 1, Slice::Of("C00002"), 0) == Status::kOk;
                if (ok) {
                  AreaMark mark;
                  ok = FieldStore(1, FieldByName(1, "BALANCE"), "99") == Status::kOk &&
                       DataFileUpdate(1) == Status::kOk && DataFileCommit(1) == Status::kOk;
                }
                ::_exit(ok ? 0 : 1);
              }
              int status = 0;
              // Waiting for the child makes sure its commit is done before this till saves, so the
              // save always meets the changed record.
              ASSERT_EQ(::waitpid(till, &status, 0), till);
              ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other till's save";
              // The save is refused: the name and 25 stay on screen, and the disk keeps the
              // child's 99 with the old name.
              Press("25", kCtrlEnd);
              EXPECT_EQ(Shown(2), "Berta Ruiz");
              EXPECT_EQ(Shown(3), "25.00");
              windows_.CloseAllWindows();
            }),
            Status::kOk)
      << GetDetail().str();
  ASSERT_FALSE(recorded_.boxes.empty());
  EXPECT_EQ(BoxTexts()[0], "Concurrent Change. Update canceled");
  EXPECT_EQ(OnDisk("C00002"), "Berta|99.00") << "the other till's change stays";
}

// Going back to the key of a record already read and typing another one is refused at PgDn:
// neither C00099 appears nor does C00001 change.
TEST_F(MaintenanceTest, TheKeyOfARecordReadCannotBeChanged) {
  ASSERT_EQ(Open([&] {
              Press("C00001", kTab);
              // Back to the key through the index button, the key typed over,
              // and PgDn: the key change is refused and nothing is saved.
              Press("", Button(101));
              Press("C00099", kPgDn);
              windows_.CloseAllWindows();
            }),
            Status::kOk);
  ASSERT_FALSE(recorded_.boxes.empty());
  EXPECT_EQ(recorded_.boxes[0].text, "Key Updated Canceled");
  EXPECT_EQ(OnDisk("C00099"), "");
  EXPECT_EQ(OnDisk("C00001"), "Ana|10.00");
  EXPECT_EQ(RecordsOnDisk(), 3);
}

// BALANCE has an update list, so PgDn there recomputes field 6 (40 * 2 = 80.00) and stays on the
// same field and record; from SINCE, PgDn saves and reads the next record, and the disk shows
// 40.00.
TEST_F(MaintenanceTest, PgDnOnAFieldWithAnUpdateListRecomputesInsteadOfMoving) {
  ASSERT_EQ(Open([&] {
              Press("C00001", kTab);
              Press("", kTab);
              ASSERT_EQ(Current(), 3);
              Press("40", kPgDn);
              EXPECT_EQ(Shown(1), "C00001") << "still the same record";
              EXPECT_EQ(Shown(6), "80.00");
              EXPECT_EQ(Current(), 3);
              EXPECT_EQ(Mode(), kMantModeEditing);
              // Elsewhere PgDn saves and moves on.
              Press("", kTab);
              Press("", kPgDn);
              EXPECT_EQ(Shown(1), "C00002");
              windows_.CloseAllWindows();
            }),
            Status::kOk);
  EXPECT_EQ(OnDisk("C00001"), "Ana|40.00");
}

// The same screen at 30 gives symbol labels in place of words; find() is used because the call
// starts with the window id.
TEST_F(MaintenanceTest, ANarrowScreenShowsTheToolbarSymbols) {
  ASSERT_EQ(Open([&] { windows_.CloseAllWindows(); }, kScreenFixtures + "/MANT,1,30,8,1,,20"),
            Status::kOk);
  std::vector<std::string> bars = windows_.CallsStartingWith("toolbar ");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_NE(bars[0].find("3001:/ / /|3002:<<|3003:<|3005:>|3006:>>|3007:?|3008:[x]|3010:X"),
            std::string::npos)
      << bars[0];
}

// Answer 2 picks "Sumar", the second entry of the three-entry popup checked below, and the window
// it opens is the calculator whose script is queued here.
TEST_F(MaintenanceTest, TheF1MenuOffersHelpAndTheFieldsWindowsAndTheCalculatorFillsTheField) {
  WindowId calculator = kNoWindow;
  ASSERT_EQ(Open([&] {
              Press("C00001", kTab);
              Press("", kTab);
              ASSERT_EQ(Current(), 3);
              // The calculator: 5 added with PgDn, then 7; Enter takes 12.
              windows_.popup_answers = {2};
              Then([&](WindowId capture) {
                calculator = capture;
                (void)windows_.Dispatch(capture, 95);
                // 5 is added with PgDn and 7 taken with Enter: 5 + 7 = 12, so BALANCE shows 12.00
                // and field 6 shows 12 * 2 = 24.00.
                PressIn(capture, "5", kPgDn);
                PressIn(capture, "7", kEnter);
              });
              Press("", kF1);
              EXPECT_EQ(Shown(3), "12.00");
              EXPECT_EQ(Shown(6), "24.00") << "the dependants ran";
              windows_.CloseAllWindows();
            }),
            Status::kOk)
      << GetDetail().str();
  std::vector<std::string> popups = windows_.CallsStartingWith("popup ");
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0], "popup " + std::to_string(window_) + " 3 Help|Sumar|Untitled Window #2");
  ASSERT_NE(calculator, kNoWindow);
  EXPECT_EQ(windows_.CallsStartingWith("open " + std::to_string(calculator))[0].substr(0, 8),
            "open " + std::to_string(calculator) + " 5");
  EXPECT_EQ(windows_.titles[calculator], "Sumar");
}

// SINCE's window opens only while BALANCE{1} < 100 holds: with C00001's 10 it opens (here a box
// naming SINCE.html), and with C00003's 300 the typed date is cleared and the input stays on field
// 4.
TEST_F(MaintenanceTest, AFieldWindowOpensWhenItsConditionHoldsAndClearsTheFieldWhenNot) {
  ASSERT_EQ(Open([&] {
              Press("C00001", kTab);  // balance 10: the condition holds
              Press("", kTab);
              Press("", kTab);
              ASSERT_EQ(Current(), 4);
              Press("01/02/2024", kEnter);
              ASSERT_EQ(recorded_.boxes.size(), 1u) << "the window: a help page, missing here";
              EXPECT_NE(recorded_.boxes[0].text.find("SINCE.html"), std::string::npos);
              EXPECT_EQ(Current(), 5) << "once the window is closed, Enter goes on";
              // The typed date made the record changed, so Esc asks; Yes gives it up and returns
              // to index search for the next key.
              recorded_.Answer(BoxButton::kYes);
              Press("", kEsc);
              Press("C00003", kTab);  // balance 300: it does not
              Press("", kTab);
              Press("", kTab);
              Press("01/02/2024", kEnter);
              EXPECT_EQ(Current(), 4);
              EXPECT_EQ(Shown(4), "") << "the field is cleared";
              windows_.CloseAllWindows();
            }),
            Status::kOk);
}

// The search window takes values per field; with CODE empty and "car" in lower case for the name,
// the first match read is Carmen, C00003.
TEST_F(MaintenanceTest, TheFieldSearchFindsTheFirstRecordMatchingTheFieldsGiven) {
  ASSERT_EQ(Open([&] {
              Then([&](WindowId capture) {
                EXPECT_EQ(windows_.open[capture].title, "Fields Selection");
                (void)windows_.Dispatch(capture, 95);
                PressIn(capture, "", kTab);  // CODE left empty
                PressIn(capture, "car", kCtrlEnd);
              });
              Press("", kF6);
              EXPECT_EQ(BoxTexts(), std::vector<std::string>{});
              EXPECT_EQ(Mode(), kMantModeEditing);
              EXPECT_EQ(Shown(1), "C00003");
              windows_.CloseAllWindows();
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty());
}

// A code longer than a field accepts is ignored and _SCAN$ keeps the last one; on SINCE, where
// SCANWIN$ holds, the scan clears the field and opens its window instead.
TEST_F(MaintenanceTest, ScannedCodesFillTheFieldOrOpenItsWindow) {
  // A code from a keyboard scanner arrives as action 24 with the code on
  // string table 30.
  auto scan = [&](const std::string& code) {
    ASSERT_EQ(strtab::Push(strtab::kProcedureResults, Slice::Of(code)), Status::kOk);
    Press("", Key{4, 24});
  };
  ASSERT_EQ(Open([&] {
              Press("C00001", kTab);
              ASSERT_EQ(Current(), 2);
              scan("Escaneado");
              EXPECT_EQ(Eval("_SCAN$"), "Escaneado");
              EXPECT_EQ(Shown(2), "Escaneado") << "SCANSET$ gives the field its value";
              EXPECT_EQ(Current(), 3) << "and the input goes on";
              scan("123456789012345678901");  // longer than a code
              EXPECT_EQ(Eval("_SCAN$"), "Escaneado");
              Press("", kTab);
              ASSERT_EQ(Current(), 4);
              scan("X1");  // SCANWIN$ holds: the field is cleared and its window opens
              EXPECT_EQ(Shown(4), "");
              ASSERT_EQ(recorded_.boxes.size(), 1u);
              EXPECT_NE(recorded_.boxes[0].text.find("SINCE.html"), std::string::npos);
              windows_.CloseAllWindows();
            }),
            Status::kOk);
}

// With trace bit 64 set each file operation is written to the log named by LogSetName; PgDn from
// C00002 shows as the NXT command that reads C00003.
TEST_F(MaintenanceTest, EveryOperationIsLoggedWhileTraceBit64IsSet) {
  const std::string log = dir_ + "/ops.log";
  ASSERT_EQ(LogSetName(Slice::Of(log)), Status::kOk);
  SetWord(kTrace, 64);
  ASSERT_EQ(Open([&] {
              Press("C00002", kTab);
              Press("", kPgDn);
              windows_.CloseAllWindows();
            }),
            Status::kOk);
  // The trace bit and log name are reset before reading the log, so nothing later in the process
  // writes to it.
  SetWord(kTrace, 0);
  (void)LogSetName(Slice());
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Cmd:NXT IER:0 IER():0 Key:<C00003> Keyr:<C00003> Data:<C00003Carmen"),
            std::string::npos)
      << text.str();
}

// An 11-digit balance is refused at the field with kDataOutBound, the detail names the typed text,
// and the following PgDn writes nothing: C00001 keeps 10.00.
TEST_F(MaintenanceTest, AValueThatDoesNotFitIsRefusedAtTheField) {
  ASSERT_EQ(Open([&] {
              Press("C00001", kTab);
              Press("", kTab);
              Press("12345678901", kTab);
              EXPECT_EQ(last_.code(), Status::kDataOutBound);
              EXPECT_EQ(GetDetail().str(), "12345678901") << "the refusal names what was typed";
              EXPECT_EQ(Current(), 3) << "the input stays on the field";
              Press("", kPgDn);
              windows_.CloseAllWindows();
            }),
            Status::kOk);
  EXPECT_EQ(OnDisk("C00001"), "Ana|10.00");
}

TEST_F(MaintenanceTest, AScreenThatCannotBeCompiledNamesItsFileAndLineAndOpensNoWindow) {
  Status s = Open([] {}, kScreenFixtures + "/MANT,2,40,8,1,,20");
  EXPECT_GE(s.code(), 128);
  EXPECT_NE(GetDetail().str().find("MANT.PAN"), std::string::npos) << GetDetail().str();
  EXPECT_NE(GetDetail().str().find("0311xx"), std::string::npos) << GetDetail().str();
  EXPECT_EQ(windows_.WindowCount(), 0);
  EXPECT_EQ(ScreenInstanceCount(), 0);
  EXPECT_EQ(OpenSetDepth(), 0);
}

}  // namespace
}  // namespace tessaly
