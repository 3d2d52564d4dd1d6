// The file maintenance window on the offscreen platform, used with the
// keyboard as a shop owner would: the customers of the test screen
// (tests/fixtures/screens/MANT) and the demo's own customer and article
// windows, whose screenshots are kept in the build folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <filesystem>
#include <functional>
#include <string>

#include "app/app_functions.h"
#include "core/environment_table.h"
#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/builtins/builtins_data.h"
#include "data/engine/datafile.h"
#include "data/definitions/dictionary.h"
#include "data/records/datafile_structures.h"
#include "data/records/record_ops.h"
#include "data/definitions/structures.h"
#include "expr/evaluator.h"
#include "expr/functions.h"
#include "qt_fixture.h"
#include "ui/maintenance.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Drives the file maintenance window from the keyboard on the offscreen platform and then checks
// the records on disk. SetUp resets the global structure, open-set and function tables, installs
// the data and record builtins and makes a scratch folder. Customers or the demo subclass then
// define files and add records through Insert. Run queues the user's keys with Later, so they run
// while RunMaintenanceWindow is showing the window. The helpers read the window on top and the
// current screen instance, and OnDisk reads records back once the window is gone.
const std::string kFixtures = TESSALY_FIXTURES;
// The demo application's folder, reached from the fixtures; DemoMaintenanceQtTest copies its
// regular files into the scratch folder.
const std::string kDemo = kFixtures + "/../../apps/tessaly";

class MaintenanceQtTest : public QtWindowTest {
 protected:
  // Every table is cleared before the builtins and record operations are installed, so definitions
  // left by an earlier test can't leak into this one.
  void SetUp() override {
    QtWindowTest::SetUp();
    StructClearAll();
    ClearOpenSets();
    ResetFunctions();
    InstallDataBuiltinFunctions();
    UseStructuresForDataFiles();
    InstallRecordOperations();
    ClearDetail();
    ASSERT_EQ(strtab::Set(strtab::kEnvironment, 4, "EN"), Status::kOk);
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array and not a
    // string literal; the folder made here is removed in TearDown.
    char folder[] = "/tmp/tessaly_mant_qt_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
  }
  // The data files are closed and the structures cleared before the scratch folder is deleted.
  void TearDown() override {
    QtWindowTest::TearDown();
    (void)DataFileCloseAll();
    ClearOpenSets();
    StructClearAll();
    fs::remove_all(dir_);
  }

  // The customers of the test screen: CODE 6, NAME 20 (key 2), BALANCE.
  void Customers() {
    // Fields are defined in this order, and the window's field numbers used below follow it: 1
    // CODE, 2 NAME, 3 BALANCE.
    ASSERT_EQ(StructDefineFile(10, "customers", Slice::Of(dir_)), Status::kOk);
    ASSERT_EQ(StructDefineField("CODE", 6, 'A'), Status::kOk);
    ASSERT_EQ(StructDefineField("NAME", 20, 'A'), Status::kOk);
    ASSERT_EQ(StructDefineField("BALANCE", 10, '2'), Status::kOk);
    ASSERT_EQ(StructDefineField("SINCE", 8, 'D'), Status::kOk);
    ASSERT_EQ(StructDefineField("ACTIVE", 1, 'L'), Status::kOk);
    // Per the comment above, the second key is the name key that the Shift+Tab search in the first
    // test uses.
    ASSERT_EQ(StructDefineKey(1, "<0001006>"), Status::kOk);
    ASSERT_EQ(StructDefineKey(1, "<0007020>"), Status::kOk);
    // The tests rely on Ana being the first record the window opens on, and on C00003 being the
    // only name that starts with "Car".
    Insert(1, {{"CODE", "C00001"}, {"NAME", "Ana"}, {"BALANCE", "10"}});
    Insert(1, {{"CODE", "C00002"}, {"NAME", "Berta"}, {"BALANCE", "20"}});
    Insert(1, {{"CODE", "C00003"}, {"NAME", "Carmen"}, {"BALANCE", "300"}});
  }
  void Insert(int file, std::vector<std::pair<const char*, const char*>> values) {
    // The test fails if bit 0x80 of OpenSet's returned code is set; each OpenSet here is paired
    // with OpenSet("RESTORE") at the end, as in OnDisk.
    ASSERT_EQ(OpenSet(Slice::Of(std::to_string(file))).code() & 0x80, 0);
    // The buffers are cleared first, so fields not listed in `values` are stored blank and don't
    // keep values from the previous insert.
    ClearRecordBuffers(file);
    for (const auto& [field, value] : values) {
      ASSERT_EQ(FieldStore(file, FieldByName(file, field), value), Status::kOk) << field;
    }
    ASSERT_EQ(DataFileInsert(file), Status::kOk);
    ASSERT_EQ(DataFileCommit(file), Status::kOk);
    ASSERT_EQ(OpenSet("RESTORE"), Status::kOk);
  }
  // "field|field" of a record found by key 1; "" when absent.
  std::string OnDisk(int file, const std::string& key, std::vector<const char*> fields) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_EQ(OpenSet(Slice::Of(std::to_string(file))).code() & 0x80, 0);
    std::string out;
    // On any status other than kOk the result stays "", so a deleted record reads as "", e.g.
    // OnDisk(1, "C00003", {"NAME"}) after F8.
    if (DataFileFind(file, 1, Slice::Of(key), 0) == Status::kOk) {
      for (const char* f : fields) {
        AreaMark mark;
        if (!out.empty()) out += "|";
        out += Trim(FieldFetch(file, FieldByName(file, f))).str();
      }
    }
    (void)OpenSet("RESTORE");
    return out;
  }

  static WindowId Top() { return Windows().TopWindow(); }
  // Returns null when no screen instance is current, so Key fails its ASSERT instead of
  // dereferencing.
  static QWidget* Focused() {
    ScreenInstance* inst = ScreenCurrentInstance();
    return inst != nullptr ? FieldWidget(Top(), inst->current_field) : nullptr;
  }
  static QLineEdit* Edit(int field) { return qobject_cast<QLineEdit*>(FieldWidget(Top(), field)); }
  static std::string Text(int field) {
    QLineEdit* e = Edit(field);
    return e == nullptr ? "<none>" : e->text().toStdString();
  }
  // Buttons are found by object name, e.g. Button(3008) looks for "button3008"; it returns null
  // when no window is on top.
  static QPushButton* Button(int id) {
    QWidget* w = WindowWidget(Top());
    return w == nullptr ? nullptr
                        : w->findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
  }
  static std::string StatusBox() {
    QWidget* w = WindowWidget(Top());
    auto* box = w == nullptr ? nullptr : w->findChild<QLineEdit*>(QStringLiteral("box1481"));
    return box == nullptr ? "<none>" : box->text().toStdString();
  }
  // No null check: only call while a screen instance is current.
  static int Current() { return ScreenCurrentInstance()->current_field; }
  // Types into the current field and presses a key there.
  static void Key(const char* text, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = Focused();
    ASSERT_NE(focus, nullptr);
    // With text, the line edit's content is selected first so the typing replaces it; with empty
    // text only the key is pressed, e.g. Key("", Qt::Key_Tab).
    if (*text != '\0') {
      if (auto* e = qobject_cast<QLineEdit*>(focus)) e->selectAll();
      QTest::keyClicks(focus, text);
    }
    QTest::keyClick(focus, key, modifiers);
  }
  void Shot(const char* name) {
    (void)WindowWidget(Top())->grab().save(QString(TESSALY_SCREENSHOTS) + "/" + name);
  }

  // Runs `step` once the window on top has `title` (a window opened from a
  // key the test is about to press).
  static void WhenTitled(const std::string& title, std::function<void()> step, int tries = 250) {
    // Polls every 20 ms, scheduling a fresh single shot each time, for up to 250 retries before
    // failing. It must be queued before the key that opens the window, since that key press
    // doesn't return until the window is done.
    QTimer::singleShot(20, [title, step, tries] {
      QWidget* w = WindowWidget(Top());
      if (w != nullptr && w->windowTitle().toStdString() == title) {
        step();
      } else if (tries > 0) {
        WhenTitled(title, step, tries - 1);
      } else {
        ADD_FAILURE() << "no window titled " << title;
      }
    });
  }

  // Runs the window of `request` with `user` acting on it; a window the
  // user's part left open is a failure, and closed.
  Status Run(const std::string& request, std::function<void()> user) {
    // Any window the closure leaves open is closed, so RunMaintenanceWindow returns and the test
    // can fail instead of waiting forever.
    Later([user] {
      user();
      if (Windows().WindowCount() > 0) {
        ADD_FAILURE() << "the window was left open";
        Windows().CloseAllWindows();
      }
    }, 50);
    return RunMaintenanceWindow(Slice::Of(request));
  }

  std::string dir_;
};

// The same screen request the narrow-screen test uses, with 40 where that test has 30.
const std::string kRequest = kFixtures + "/screens/MANT,1,40,8,1,,20";

TEST_F(MaintenanceQtTest, FindByKeyAndByNameChangeSaveAndTheRecordIsOnDisk) {
  Customers();
  ASSERT_EQ(Run(kRequest,
                [&] {
                  EXPECT_EQ(Focused(), Edit(1)) << "the code takes the key";
                  EXPECT_EQ(Text(2), "Ana") << "the window opens on the first record";
                  // Until a key is read, the window is in index search: Save is off and the name
                  // can't be edited.
                  EXPECT_FALSE(Button(3008)->isEnabled()) << "no Save in index search";
                  EXPECT_FALSE(Edit(2)->isEnabled());
                  Key("C00002", Qt::Key_Tab);
                  EXPECT_EQ(Text(2), "Berta");
                  EXPECT_TRUE(Button(3008)->isEnabled());
                  EXPECT_EQ(Focused(), Edit(2));
                  EXPECT_FALSE(Edit(1)->isEnabled()) << "the key of a record read is kept";
                  // Ctrl+End saves the changed name and clears the screen for the next key.
                  Key("Berta Ruiz", Qt::Key_End, Qt::ControlModifier);
                  EXPECT_EQ(Text(2), "") << "saved: the screen is ready for the next search";
                  EXPECT_EQ(Focused(), Edit(1));
                  // The second index: Shift+Tab, and the start of a name.
                  Key("", Qt::Key_Backtab);
                  // After Shift+Tab the caption shows the second index as the one in use.
                  EXPECT_EQ(Button(3101)->text().toStdString(), "[ 2 ]");
                  EXPECT_EQ(Focused(), Edit(2));
                  Key("Car", Qt::Key_Tab);
                  EXPECT_EQ(Text(1), "C00003");
                  EXPECT_EQ(StatusBox(), "Editing [PgDn/PgUp] F1 ayuda");
                  Shot("maintenance_test_screen.png");
                  Key("", Qt::Key_Escape);
                  Key("", Qt::Key_Escape);
                }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty());
  EXPECT_EQ(Windows().WindowCount(), 0);
  // BALANCE, inserted as "20" in a field of type '2', reads back as "20.00".
  EXPECT_EQ(OnDisk(1, "C00002", {"NAME", "BALANCE"}), "Berta Ruiz|20.00");
}

TEST_F(MaintenanceQtTest, AMissingKeyWarnsAndTheKeyCanBeTypedAgain) {
  Customers();
  ASSERT_EQ(Run(kRequest,
                [&] {
                  // A key that isn't on file brings a warning box (recorded, not shown), empties
                  // the code and keeps the focus on it.
                  Key("C00077", Qt::Key_Return);
                  EXPECT_EQ(Focused(), Edit(1));
                  EXPECT_EQ(Text(1), "");
                  Key("C00001", Qt::Key_Return);
                  EXPECT_EQ(Text(2), "Ana");
                  WindowWidget(Top())->close();
                }),
            Status::kOk);
  ASSERT_EQ(recorded_.boxes.size(), 1u);
  EXPECT_EQ(recorded_.boxes[0].text, "Key not Found");
}

TEST_F(MaintenanceQtTest, EscWithUnsavedChangesAsksAndDeleteAsks) {
  Customers();
  // Answers are used in the order the boxes come up: the first Esc is declined, the second
  // accepted, and F8's deletion accepted; boxes[1] is the second Esc's question.
  recorded_.Answer(BoxButton::kNo);   // Esc: keep typing
  recorded_.Answer(BoxButton::kYes);  // Esc: drop the change
  recorded_.Answer(BoxButton::kYes);  // F8: delete
  ASSERT_EQ(Run(kRequest,
                [&] {
                  Key("C00001", Qt::Key_Tab);
                  Key("Anita", Qt::Key_Escape);
                  EXPECT_EQ(Text(2), "Anita") << "declined: nothing is lost";
                  Key("", Qt::Key_Escape);
                  EXPECT_EQ(Text(2), "");
                  EXPECT_EQ(Focused(), Edit(1));
                  Key("C00003", Qt::Key_Tab);
                  Key("", Qt::Key_F8);
                  Key("", Qt::Key_Escape);
                }),
            Status::kOk);
  ASSERT_EQ(recorded_.boxes.size(), 3u);
  EXPECT_EQ(recorded_.boxes[0].text, "Posible loss of data. Please Confirm");
  EXPECT_EQ(recorded_.boxes[2].text, "Delete Record(s)?");
  // Ana is untouched, since the change to "Anita" was dropped.
  EXPECT_EQ(OnDisk(1, "C00001", {"NAME"}), "Ana");
  EXPECT_EQ(OnDisk(1, "C00003", {"NAME"}), "");
}

TEST_F(MaintenanceQtTest, PgDnOnAFieldWithAnUpdateListRecomputesAndTheCalculatorAdds) {
  Customers();
  ASSERT_EQ(Run(kRequest,
                [&] {
                  Key("C00001", Qt::Key_Tab);
                  Key("", Qt::Key_Tab);
                  // Two Tabs from the code land on field 3, the balance.
                  ASSERT_EQ(Current(), 3);
                  // Field 6 follows the balance at twice its value: 40 gives 80.00, and the
                  // calculator's 12 below gives 24.00.
                  Key("40", Qt::Key_PageDown);
                  EXPECT_EQ(Text(1), "C00001") << "no move to the next record";
                  EXPECT_EQ(Text(6), "80.00");
                  // F1 on the balance: the menu's second entry is the
                  // calculator; 5 and 7 added give 12 in the balance.
                  Later([] {
                    QWidget* menu = QApplication::activePopupWidget();
                    ASSERT_NE(menu, nullptr);
                    QTest::keyClick(menu, Qt::Key_Down);
                    QTest::keyClick(menu, Qt::Key_Down);
                    QTest::keyClick(menu, Qt::Key_Return);
                  }, 50);
                  WhenTitled("Sumar", [] {
                    // In the calculator PgDn enters 5 and Return enters 7; their sum, 12, goes
                    // back into the balance.
                    Key("5", Qt::Key_PageDown);
                    Key("7", Qt::Key_Return);
                  });
                  Key("", Qt::Key_F1);
                  EXPECT_EQ(Text(3), "12.00");
                  EXPECT_EQ(Text(6), "24.00");
                  Key("", Qt::Key_End, Qt::ControlModifier);
                  Key("", Qt::Key_Escape);
                }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_EQ(OnDisk(1, "C00001", {"BALANCE"}), "12.00");
}

// The only change from kRequest is 30 in place of 40, which the test name ties to a narrower
// screen.
TEST_F(MaintenanceQtTest, ANarrowScreenShowsTheToolbarSymbols) {
  Customers();
  ASSERT_EQ(Run(kFixtures + "/screens/MANT,1,30,8,1,,20",
                [&] {
                  // Captions with a letter take it as their Alt key.
                  EXPECT_EQ(Button(3002)->text().toStdString(), "<<");
                  EXPECT_EQ(Button(3006)->text().toStdString(), ">>");
                  // The & marks x as the Alt letter; the captions "<<", ">>" and "X" carry no &
                  // and so have none.
                  EXPECT_EQ(Button(3008)->text().toStdString(), "[&x]");
                  EXPECT_EQ(Button(3010)->text().toStdString(), "X");
                  Key("", Qt::Key_Escape);
                }),
            Status::kOk);
}

// The demo: its dictionary and screens in a scratch folder, a few records.
class DemoMaintenanceQtTest : public MaintenanceQtTest {
 protected:
  // Only regular files are copied, and subfolders are skipped. The dictionary must be loaded
  // before Insert, because Insert finds fields by name.
  void SetUp() override {
    MaintenanceQtTest::SetUp();
    for (const auto& entry : fs::directory_iterator(kDemo)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir_) / entry.path().filename());
    }
    ASSERT_EQ(SetEnvironment(kEnvDefaultFolder, Slice::Of(dir_)), Status::kOk);
    ASSERT_EQ(DictionaryLoad("TY", Slice::Of(dir_), Slice::Of(dir_)), Status::kOk)
        << GetDetail().str();
    ASSERT_EQ(RegisterApplicationFunctions(), Status::kOk);
    // The VAT types of file 3 go in first, so the articles' VATCODE 1 and 2 have a row to show.
    Insert(3, {{"CODE", "1"}, {"DESCR", "IVA general"}, {"RATE", "21"}, {"SURCHARGE", "5.2"}});
    Insert(3, {{"CODE", "2"}, {"DESCR", "IVA reducido"}, {"RATE", "10"}, {"SURCHARGE", "1.4"}});
    // The literal is split after each \x escape, because a hex escape in C++ would otherwise take
    // in the hex-digit letters that follow it.
    Insert(1, {{"CODE", "C00001"}, {"NAME", "Ferreter\xED" "a L\xF3" "pez, S.L."}, {"NIF", "B12345674"},
               {"ADDRESS", "Calle Mayor, 12"}, {"ZIP", "28013"}, {"CITY", "Madrid"},
               {"PROVINCE", "Madrid"}, {"PHONE", "915550101"}, {"BANK", "2100"},
               {"BRANCH", "0418"}, {"DC", "45"}, {"ACCOUNT", "0200051332"},
               {"IBAN", "ES9121000418450200051332"}, {"PAYMODE", "RB"}, {"NPAYS", "2"},
               {"DAYS", "30"}, {"SERIES", "A"}, {"BALANCE", "1250.40"}, {"CREATED", "20250115"}});
    Insert(2, {{"CODE", "A00001"}, {"DESCR", "Martillo de carpintero"}, {"FAMILY", "HERR"},
               {"PRICE", "12.50"}, {"COST", "7.80"}, {"VATCODE", "1"}, {"STOCK", "40"},
               {"MINSTOCK", "5"}, {"BARCODE", "8412345678905"}, {"UNIT", "UD"}});
  }
};

TEST_F(DemoMaintenanceQtTest, TheCustomerWindowChecksTheAccountAndSavesThePhone) {
  ASSERT_EQ(Run("TYCLI,1,78,13,1,,20",
                [&] {
                  EXPECT_EQ(WindowWidget(Top())->windowTitle().toStdString(), "File Maintenance");
                  Key("C00001", Qt::Key_Tab);
                  EXPECT_EQ(Text(14), "ES9121000418450200051332");
                  Shot("maintenance_customer.png");
                  // To the phone, a new number, saved with Ctrl+End.
                  while (Current() != 8) Key("", Qt::Key_Tab);
                  Key("600123456", Qt::Key_End, Qt::ControlModifier);
                  // A wrong account is refused at its field; the control
                  // digits and the IBAN follow a right one.
                  Key("C00001", Qt::Key_Tab);
                  while (Current() != 13) Key("", Qt::Key_Tab);
                  // The wrong account is refused: focus stays on field 13, and the single recorded
                  // box comes from this check.
                  Key("0200051333", Qt::Key_Tab);
                  EXPECT_EQ(Current(), 13);
                  // A correct account lets the focus move on, and the IBAN in field 14 matches the
                  // one stored.
                  Key("0200051332", Qt::Key_Tab);
                  EXPECT_NE(Current(), 13);
                  EXPECT_EQ(Text(14), "ES9121000418450200051332");
                  Key("", Qt::Key_Escape);
                  Key("", Qt::Key_Escape);
                }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_EQ(OnDisk(1, "C00001", {"PHONE", "IBAN"}), "600123456|ES9121000418450200051332");
  // The phone change was saved with Ctrl+End; the later account edit was left with Esc, so the
  // IBAN on disk is the inserted one.
  ASSERT_EQ(recorded_.boxes.size(), 1u) << "the wrong account said so";
}

// A tax identifier with a wrong control character is refused at its field.
TEST_F(DemoMaintenanceQtTest, TheCustomerWindowRefusesAWrongTaxIdentifier) {
  ASSERT_EQ(Run("TYCLI,1,78,13,1,,20",
                [&] {
                  Key("C00001", Qt::Key_Tab);
                  while (Current() != 3) Key("", Qt::Key_Tab);
                  // The wrong identifier keeps the focus on field 3; the one box recorded names
                  // the rejected value.
                  Key("B12345675", Qt::Key_Tab);
                  EXPECT_EQ(Current(), 3);
                  Key("B12345674", Qt::Key_Tab);
                  EXPECT_NE(Current(), 3);
                  Key("", Qt::Key_Escape);
                  Key("", Qt::Key_Escape);
                }),
            Status::kOk)
      << GetDetail().str();
  ASSERT_EQ(recorded_.boxes.size(), 1u);
  EXPECT_NE(recorded_.boxes[0].text.find("B12345675"), std::string::npos) << recorded_.boxes[0].text;
}

TEST_F(DemoMaintenanceQtTest, TheArticleWindowShowsTheVatTypeAndAddsAnArticle) {
  ASSERT_EQ(Run("TYART,1,78,9,2,,20",
                [&] {
                  Key("A00001", Qt::Key_Tab);
                  EXPECT_EQ(Text(9), "IVA general");
                  // 12.50 plus 21 % is 15.125, shown rounded to two decimals as 15.13.
                  EXPECT_EQ(Text(10), "15.13") << "12.50 with 21 %";
                  EXPECT_EQ(Text(11), "40.00");
                  // The stock passes if its edit is disabled or read-only.
                  EXPECT_FALSE(Edit(11)->isEnabled() && !Edit(11)->isReadOnly())
                      << "the stock is shown, not edited";
                  Shot("maintenance_article.png");
                  Key("", Qt::Key_Escape);
                  // A new article from the toolbar's "New".
                  QTest::mouseClick(Button(3001), Qt::LeftButton);
                  EXPECT_EQ(Focused(), Edit(1));
                  Key("A00002", Qt::Key_Tab);
                  Key("Destornillador plano", Qt::Key_Tab);
                  Key("HERR", Qt::Key_Tab);
                  Key("UD", Qt::Key_Tab);
                  Key("", Qt::Key_Tab);
                  Key("3.20", Qt::Key_Tab);
                  Key("1.90", Qt::Key_Tab);
                  // VAT code 2 makes field 9 show "IVA reducido", the description inserted for
                  // code 2 in SetUp.
                  Key("2", Qt::Key_Tab);
                  EXPECT_EQ(Text(9), "IVA reducido");
                  Key("", Qt::Key_End, Qt::ControlModifier);
                  EXPECT_EQ(Focused(), Edit(1)) << "saved: ready for the next new article";
                  Key("", Qt::Key_Escape);
                  Key("", Qt::Key_Escape);
                }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
  // The new article is read back by key 1 with the values typed above.
  EXPECT_EQ(OnDisk(2, "A00002", {"DESCR", "PRICE", "VATCODE"}), "Destornillador plano|3.20|2");
}

}  // namespace
}  // namespace tessaly
