// The document window on the offscreen platform, used with the keyboard as
// a shop owner would: the demo's delivery notes (apps/tessaly/TYALB) over a
// scratch copy of the demo's dictionary, with two articles whose stock the
// saved lines move. Screenshots are kept in the build folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>

#include "app/app_functions.h"
#include "app/payments.h"
#include "core/environment_table.h"
#include "core/flags.h"
#include "core/line_table.h"
#include "core/message_box.h"
#include "core/number.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/builtins/builtins_data.h"
#include "data/definitions/dictionary.h"
#include "data/definitions/structures.h"
#include "data/engine/datafile.h"
#include "data/records/datafile_structures.h"
#include "data/records/record_ops.h"
#include "data/records/relup.h"
#include "expr/evaluator.h"
#include "expr/functions.h"
#include "qt_fixture.h"
#include "ui/accept.h"
#include "ui/documents.h"
#include "ui/grid.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

const std::string kDemo = std::string(TESSALY_FIXTURES) + "/../../apps/tessaly";
const std::string kDeliveryNotes = "TYALB,1,96,22,11,12,20";
constexpr int kNotes = 11;
constexpr int kNoteLines = 12;
constexpr int kArticles = 2;
// Fields of the delivery-note screen.
constexpr int kSeries = 1, kNumber = 2, kDate = 3, kCustomer = 4, kArticle = 6, kQuantity = 8,
              kNotesField = 14, kTotal = 17;

class DocumentQtTest : public QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    StructClearAll();
    ClearOpenSets();
    ResetFunctions();
    InstallDataBuiltinFunctions();
    UseStructuresForDataFiles();
    InstallRecordOperations();
    InstallRelationalUpdates();
    ClearDetail();
    ASSERT_EQ(strtab::Set(strtab::kEnvironment, 4, "EN"), Status::kOk);
    char folder[] = "/tmp/tessaly_docs_qt_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    dir_ = folder;
    for (const auto& entry : fs::directory_iterator(kDemo)) {
      if (entry.is_regular_file()) fs::copy_file(entry.path(), fs::path(dir_) / entry.path().filename());
    }
    ASSERT_EQ(SetEnvironment(kEnvDefaultFolder, Slice::Of(dir_)), Status::kOk);
    // The application's code names its relational updates (TYRELUP.DAT).
    ASSERT_EQ(SetEnvironment(kEnvApplicationName, "TY"), Status::kOk);
    ASSERT_EQ(DictionaryLoad("TY", Slice::Of(dir_), Slice::Of(dir_)), Status::kOk) << GetDetail().str();
    ASSERT_EQ(RegisterApplicationFunctions(), Status::kOk);
    Insert(3, {{"CODE", "1"}, {"DESCR", "IVA general"}, {"RATE", "21"}});
    Insert(3, {{"CODE", "2"}, {"DESCR", "IVA reducido"}, {"RATE", "10"}});
    Insert(1, {{"CODE", "C00001"}, {"NAME", "Ferreter\xED" "a L\xF3" "pez, S.L."}, {"SERIES", "A"}});
    Insert(kArticles, {{"CODE", "A00001"}, {"DESCR", "Martillo de carpintero"}, {"PRICE", "12.50"},
                       {"VATCODE", "1"}, {"STOCK", "40"}});
    Insert(kArticles, {{"CODE", "A00002"}, {"DESCR", "Tornillos 4x40 (caja)"}, {"PRICE", "3.20"},
                       {"VATCODE", "2"}, {"STOCK", "100"}});
  }
  void TearDown() override {
    QtWindowTest::TearDown();
    GridResetAll();
    (void)DataFileCloseAll();
    ClearOpenSets();
    StructClearAll();
    fs::remove_all(dir_);
  }

  void Insert(int file, std::vector<std::pair<const char*, const char*>> values) {
    ASSERT_EQ(OpenSet(Slice::Of(std::to_string(file))).code() & 0x80, 0);
    ClearRecordBuffers(file);
    for (const auto& [field, value] : values) {
      ASSERT_EQ(FieldStore(file, FieldByName(file, field), value), Status::kOk) << field;
    }
    ASSERT_EQ(DataFileInsert(file), Status::kOk);
    ASSERT_EQ(DataFileCommit(file), Status::kOk);
    ASSERT_EQ(OpenSet("RESTORE"), Status::kOk);
  }
  // "field|field" of the record whose key 1 is `key`; "" when absent.
  std::string OnDisk(int file, const std::string& key, std::vector<const char*> fields) {
    if (DataFileIsOpen(file)) return WhileOpen(file, key, fields);
    EXPECT_EQ(OpenSet(Slice::Of(std::to_string(file))).code() & 0x80, 0);
    std::string out;
    AreaMark mark;
    if (DataFileFind(file, 1, Slice::Of(key), 0) == Status::kOk &&
        DataFileKeyText(file, 1, 1).view().substr(0, key.size()) == key) {
      for (const char* f : fields) {
        if (!out.empty()) out += "|";
        out += Trim(FieldFetch(file, FieldByName(file, f))).str();
      }
    }
    (void)OpenSet("RESTORE");
    return out;
  }
  // The same read of a file the window has open, which keeps its place
  // and its record.
  std::string WhileOpen(int file, const std::string& key, std::vector<const char*> fields) {
    RecordBuffers b = FileRecordBuffers(file);
    const std::string current(b.current, b.length), saved(b.saved, b.length);
    EXPECT_EQ(DataFileSaveState(file), Status::kOk);
    std::string out;
    AreaMark mark;
    if (DataFileFind(file, 1, Slice::Of(key), 0) == Status::kOk &&
        DataFileKeyText(file, 1, 1).view().substr(0, key.size()) == key) {
      for (const char* f : fields) {
        if (!out.empty()) out += "|";
        out += Trim(FieldFetch(file, FieldByName(file, f))).str();
      }
    }
    EXPECT_EQ(DataFileRestoreState(file), Status::kOk);
    std::memcpy(b.current, current.data(), current.size());
    std::memcpy(b.saved, saved.data(), saved.size());
    return out;
  }
  // The lines of a document as "article qty amount" joined with ';'.
  std::string LinesOnDisk(const std::string& key) {
    std::string out;
    for (int n = 1; n < 10; ++n) {
      std::string number = std::to_string(n);
      std::string line = OnDisk(kNoteLines, key + std::string(4 - number.size(), ' ') + number,
                                {"ARTICLE", "QTY", "AMOUNT"});
      if (line.empty()) continue;
      if (!out.empty()) out += ";";
      out += line;
    }
    return out;
  }
  std::string Stock(const char* article) { return OnDisk(kArticles, article, {"STOCK"}); }

  static WindowId Top() { return Windows().TopWindow(); }
  static int Current() { return ScreenCurrentInstance()->current_field; }
  static QWidget* Focused() {
    ScreenInstance* inst = ScreenCurrentInstance();
    return inst != nullptr ? FieldWidget(Top(), inst->current_field) : nullptr;
  }
  static std::string Text(int field) {
    auto* e = qobject_cast<QLineEdit*>(FieldWidget(Top(), field));
    return e == nullptr ? "<none>" : e->text().toStdString();
  }
  static std::string StatusBox() {
    QWidget* w = WindowWidget(Top());
    auto* box = w == nullptr ? nullptr : w->findChild<QLineEdit*>(QStringLiteral("box1481"));
    return box == nullptr ? "<none>" : box->text().toStdString();
  }
  static int Lines() {
    LineTable* rows = GridRows(1);
    return rows == nullptr ? -1 : rows->used_rows();
  }
  // Types into the current field and presses a key there.
  static void Key(const char* text, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = Focused();
    ASSERT_NE(focus, nullptr) << "field " << Current();
    if (*text != '\0') {
      if (auto* e = qobject_cast<QLineEdit*>(focus)) e->selectAll();
      QTest::keyClicks(focus, text);
    }
    QTest::keyClick(focus, key, modifiers);
  }
  // A line: article, quantity (Tab through the description), the rest
  // taken from the article, Enter to the next line.
  static void Line(const char* article, const char* quantity) {
    ASSERT_EQ(Current(), kArticle);
    Key(article, Qt::Key_Tab);
    Key("", Qt::Key_Tab);
    ASSERT_EQ(Current(), kQuantity);
    Key(quantity, Qt::Key_Return);
    while (Current() != kArticle) Key("", Qt::Key_Return);
  }
  // The key fields: the document is loaded (or a new one started).
  static void Open(const char* series, const char* number) {
    ASSERT_EQ(Current(), kSeries);
    Key(series, Qt::Key_Tab);
    Key(number, Qt::Key_Tab);
  }
  void Shot(const char* name) {
    (void)WindowWidget(Top())->grab().save(QString(TESSALY_SCREENSHOTS) + "/" + name);
  }

  // Runs `step` once a list of choices is shown (at most 3 s).
  static void WhenChoices(std::function<void(QWidget*, QListWidget*)> step, int tries = 150) {
    Later([step, tries] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* list = top->isVisible() ? top->findChild<QListWidget*>() : nullptr;
        if (list != nullptr && list->isVisible()) return step(top, list);
      }
      if (tries > 0) return WhenChoices(step, tries - 1);
      ADD_FAILURE() << "no choices shown";
      Windows().CloseAllWindows();
    }, 20);
  }

  Status Run(std::function<void()> user) {
    Later([user] {
      user();
      if (Windows().WindowCount() > 0) {
        ADD_FAILURE() << "the window was left open";
        Windows().CloseAllWindows();
      }
    }, 50);
    return RunDocumentWindow(Slice::Of(kDeliveryNotes));
  }

  std::string dir_;
};

const char kNote1[] = "A25     1";

TEST_F(DocumentQtTest, ADeliveryNoteTypedLineByLineIsSavedReloadedChangedAndDeleted) {
  ASSERT_EQ(Run([&] {
              EXPECT_EQ(WindowWidget(Top())->windowTitle().toStdString(), "File Maintenance");
              EXPECT_EQ(StatusBox().rfind("New/Print Disabled", 0), 0u) << StatusBox();
              Open("A25", "1");
              EXPECT_EQ(Current(), kDate);
              Key("150125", Qt::Key_Tab);
              Key("C00001", Qt::Key_Tab);
              EXPECT_EQ(Text(5), "Ferreter\xC3\xAD" "a L\xC3\xB3" "pez, S.L.");
              EXPECT_EQ(StatusBox().rfind("Insert Mode", 0), 0u) << StatusBox();
              Line("A00001", "2");
              Line("A00002", "10");
              Line("A00001", "1");
              EXPECT_EQ(Lines(), 4) << "three lines and the new one";
              // 3 x 12.50 + 10 x 3.20 = 69.50; VAT 7.88 + 3.20.
              EXPECT_EQ(Text(kTotal), "80.58");
              Shot("document_delivery_note.png");
              Key("", Qt::Key_End, Qt::ControlModifier);
              EXPECT_EQ(Current(), kNotesField) << "Ctrl+End leaves the lines for the summary";
              Key("", Qt::Key_End, Qt::ControlModifier);
              EXPECT_EQ(Current(), kSeries) << "saved: a new document";
              EXPECT_EQ(Lines(), 0);

              // Again, by its key: the quantity of the first line changes and
              // the second line goes.
              Open("A25", "1");
              EXPECT_EQ(Lines(), 3);
              EXPECT_EQ(StatusBox().rfind("Modify/Print Disabled", 0), 0u) << StatusBox();
              Key("", Qt::Key_Tab);
              Key("", Qt::Key_Tab);
              ASSERT_EQ(Current(), kArticle);
              Key("", Qt::Key_Tab);
              Key("", Qt::Key_Tab);
              Key("5", Qt::Key_Down);
              Key("", Qt::Key_F8);
              EXPECT_EQ(Lines(), 2);
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_End, Qt::ControlModifier);
              EXPECT_EQ(Current(), kSeries);
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
  EXPECT_EQ(OnDisk(kNotes, kNote1, {"CUSTOMER", "BASE", "VAT", "TOTAL"}), "C00001|75.00|15.76|90.76");
  EXPECT_EQ(LinesOnDisk(kNote1), "A00001|5.00|62.50;A00001|1.00|12.50");
  EXPECT_EQ(Stock("A00001"), "34.00");
  EXPECT_EQ(Stock("A00002"), "100.00") << "the deleted line gave its stock back";

  recorded_.Answer(BoxButton::kYes);
  ASSERT_EQ(Run([&] {
              Open("A25", "1");
              Key("", Qt::Key_F10);
              EXPECT_EQ(Current(), kSeries);
              Key("", Qt::Key_Escape);
            }),
            Status::kOk);
  ASSERT_EQ(recorded_.boxes.size(), 1u);
  EXPECT_EQ(OnDisk(kNotes, kNote1, {"CUSTOMER"}), "");
  EXPECT_EQ(LinesOnDisk(kNote1), "");
  EXPECT_EQ(Stock("A00001"), "40.00");
}

TEST_F(DocumentQtTest, NothingIsSavedWithoutLinesAndAnUnknownArticleIsRefused) {
  recorded_.Answer(BoxButton::kOk);
  recorded_.Answer(BoxButton::kOk);
  recorded_.Answer(BoxButton::kYes);
  ASSERT_EQ(Run([&] {
              Open("A25", "2");
              Key("150125", Qt::Key_Tab);
              Key("C00001", Qt::Key_Tab);
              Key("Z99999", Qt::Key_Tab);
              EXPECT_EQ(Current(), kArticle) << "no such article";
              // Esc drops the line; the save finds no lines.
              Key("", Qt::Key_Escape);
              EXPECT_EQ(Current(), kNotesField);
              Key("", Qt::Key_End, Qt::ControlModifier);
              EXPECT_EQ(Current(), kNotesField) << "the document stays on screen";
              // Esc asks before the typed header goes, then closes.
              Key("", Qt::Key_Escape);
              EXPECT_EQ(Current(), kSeries);
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  ASSERT_EQ(recorded_.boxes.size(), 3u);
  EXPECT_NE(recorded_.boxes[0].text.find("Z99999"), std::string::npos) << recorded_.boxes[0].text;
  EXPECT_EQ(recorded_.boxes[1].text, StatusText(Status::kOutOfData).str());
  EXPECT_EQ(OnDisk(kNotes, "A25     2", {"CUSTOMER"}), "");
}

TEST_F(DocumentQtTest, ThePrintToggleShowsInTheStatusBoxAndEscClosesAnEmptyWindow) {
  ASSERT_EQ(Run([&] {
              Key("", Qt::Key_F5);
              EXPECT_EQ(StatusBox().rfind("New/Print Enabled", 0), 0u) << StatusBox();
              Key("", Qt::Key_F5);
              EXPECT_EQ(StatusBox().rfind("New/Print Disabled", 0), 0u) << StatusBox();
              EXPECT_EQ(GridRows(1)->row_capacity(), 100) << "MAXLIN% not given: 100 lines";
              // The column titles are the screen's label row above the line
              // fields, each cut at the field that follows.
              EXPECT_EQ(DocumentGridTitles(),
                        "Art\xED" "culo,Descripci\xF3n,Cantidad,Precio,Dto %,IVA %,Importe,Cuota");
              Key("", Qt::Key_Escape);
            }),
            Status::kOk);
  EXPECT_TRUE(recorded_.boxes.empty());
}

// F9 in a line inserts an empty one before it, F8 takes the current line
// out; the lines are stored in their new order.
TEST_F(DocumentQtTest, ALineInsertedBetweenTwoIsSavedInItsPlace) {
  ASSERT_EQ(Run([&] {
              Open("A25", "7");
              Key("150125", Qt::Key_Tab);
              Key("C00001", Qt::Key_Tab);
              Line("A00001", "1");
              Line("A00002", "2");
              Key("", Qt::Key_Up);
              Key("", Qt::Key_F9);
              EXPECT_EQ(Current(), kArticle);
              Line("A00002", "5");
              EXPECT_EQ(Lines(), 3);
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
  EXPECT_EQ(LinesOnDisk("A25     7"), "A00001|1.00|12.50;A00002|5.00|16.00;A00002|2.00|6.40");
  EXPECT_EQ(Stock("A00002"), "93.00");
}

// A number left blank is the next of its series; a document loaded while
// VOIDMODE% has bit 0x400 is shown read-only and saving it writes nothing.
TEST_F(DocumentQtTest, TheNextNumberOfTheSeriesAndAReadOnlyDocument) {
  ASSERT_EQ(Run([&] {
              for (const char* quantity : {"1", "2"}) {
                Open("A25", "");
                EXPECT_EQ(Current(), kDate);
                Key("150125", Qt::Key_Tab);
                Key("C00001", Qt::Key_Tab);
                Line("A00002", quantity);
                Key("", Qt::Key_End, Qt::ControlModifier);
                Key("", Qt::Key_End, Qt::ControlModifier);
              }
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_EQ(LinesOnDisk("A25     1"), "A00002|1.00|3.20");
  EXPECT_EQ(LinesOnDisk("A25     2"), "A00002|2.00|6.40");

  ASSERT_EQ(EvaluateForErrors("VOIDMODE=1024"), Status::kOk);
  ASSERT_EQ(Run([&] {
              Open("A25", "2");
              EXPECT_EQ(StatusBox().rfind("Read Only/Print Disabled", 0), 0u) << StatusBox();
              EXPECT_EQ(Lines(), 1);
              // Only the key takes input: the header's other fields and the
              // lines are shown, not edited.
              EXPECT_EQ(Current(), kSeries);
              for (int field : {kDate, kCustomer, kNotesField}) {
                EXPECT_FALSE(FieldWidget(Top(), field)->isEnabled()) << field;
              }
              for (int i = 0; i < 4; ++i) Key("", Qt::Key_Tab);
              EXPECT_TRUE(Current() == kSeries || Current() == kNumber) << Current();
              EXPECT_EQ(GridEditedRow(1), 0) << "no line is edited";
              Key("", Qt::Key_F9);
              Key("", Qt::Key_F8);
              EXPECT_EQ(Lines(), 1);
              Key("", Qt::Key_F10);
              Key("", Qt::Key_End, Qt::ControlModifier);
              EXPECT_EQ(Current(), kSeries);
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
  EXPECT_EQ(LinesOnDisk("A25     2"), "A00002|2.00|6.40");
  EXPECT_EQ(Stock("A00002"), "97.00");
}

// NAVIGATION: each line is written as it is left (WRITELINS$ item 1 runs
// over it first), and a line its item 2 refuses is taken out again. A
// deleted line takes the stored lines after it one number up; the save
// replaces what was written meanwhile without moving the stock twice.
TEST_F(DocumentQtTest, NavigationModeWritesEachLineAsItIsLeft) {
  {
    std::string ppn;
    {
      std::ifstream in(fs::path(dir_) / "TYALB.PPN", std::ios::binary);
      ppn.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string mode = "MODE$=\"DOCUMENT\"";
    ASSERT_NE(ppn.find(mode), std::string::npos);
    ppn.replace(ppn.find(mode), mode.size(),
                "MODE$=\"NAVIGATION\":WRITELINS$=\"WRITTEN=WRITTEN+1,QTY{12}<=50\"");
    std::ofstream(fs::path(dir_) / "TYALB.PPN", std::ios::binary) << ppn;
  }
  ASSERT_EQ(EvaluateForErrors("WRITTEN=0"), Status::kOk);
  ASSERT_EQ(Run([&] {
              Open("A25", "4");
              Key("150125", Qt::Key_Tab);
              Key("C00001", Qt::Key_Tab);
              Line("A00001", "2");
              EXPECT_EQ(LinesOnDisk("A25     4"), "A00001|2.00|25.00");
              EXPECT_EQ(Stock("A00001"), "38.00");
              Line("A00002", "60");
              EXPECT_EQ(LinesOnDisk("A25     4"), "A00001|2.00|25.00") << "more than 50: not kept";
              EXPECT_EQ(Stock("A00002"), "100.00");
              EXPECT_EQ(Lines(), 2) << "the first line and the new one";
              Line("A00002", "5");
              Line("A00001", "1");
              EXPECT_EQ(LinesOnDisk("A25     4"), "A00001|2.00|25.00;A00002|5.00|16.00;A00001|1.00|12.50");
              // The first line goes: the others move up a number on disk too.
              Key("", Qt::Key_Up);
              Key("", Qt::Key_Up);
              Key("", Qt::Key_Up);
              Key("", Qt::Key_F8);
              EXPECT_EQ(LinesOnDisk("A25     4"), "A00002|5.00|16.00;A00001|1.00|12.50");
              EXPECT_EQ(Stock("A00001"), "39.00");
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_End, Qt::ControlModifier);
              EXPECT_EQ(Current(), kSeries) << "saved";
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
  EXPECT_EQ(OnDisk(kNotes, "A25     4", {"CUSTOMER", "TOTAL"}), "C00001|32.73");
  EXPECT_EQ(LinesOnDisk("A25     4"), "A00002|5.00|16.00;A00001|1.00|12.50");
  EXPECT_EQ(Stock("A00001"), "39.00");
  EXPECT_EQ(Stock("A00002"), "95.00");
  AreaMark mark;
  EXPECT_NE(Trim(EvaluateToText("WRITTEN")).str(), "0");
}

// The shop's day: a delivery note of five lines typed and saved, found
// again through the quick search (F6: from and to keys, then the list of
// notes), a quantity changed, and the article's stock following.
TEST_F(DocumentQtTest, ADeliveryNoteOfFiveLinesFoundThroughTheQuickSearchAndChanged) {
  Insert(kArticles, {{"CODE", "A00003"}, {"DESCR", "Cinta americana 50 m"}, {"PRICE", "4.75"},
                     {"VATCODE", "1"}, {"STOCK", "25"}});
  InstallCaptureWindows();
  ASSERT_NE(RegisterHook(8, &DocumentQuickSearchHook), kHookRejected);
  ASSERT_EQ(Run([&] {
              // An earlier note, so that the list has two.
              Open("A25", "1");
              Key("140125", Qt::Key_Tab);
              Key("C00001", Qt::Key_Tab);
              Line("A00002", "1");
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_End, Qt::ControlModifier);

              Open("A25", "2");
              Key("150125", Qt::Key_Tab);
              Key("C00001", Qt::Key_Tab);
              Line("A00001", "2");
              Line("A00002", "10");
              Line("A00003", "3");
              Line("A00001", "1");
              Line("A00003", "1");
              EXPECT_EQ(Lines(), 6) << "five lines and the new one";
              Shot("document_five_lines.png");
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_End, Qt::ControlModifier);
              ASSERT_EQ(Current(), kSeries) << "saved";

              // F6: the capture of the keys, then the list; the second is chosen.
              Later([this] {
                ASSERT_EQ(WindowWidget(Top())->windowTitle().toStdString(), "Buscar albar\xC3\xA1n");
                Key("A25", Qt::Key_Tab);
                WhenChoices([](QWidget* top, QListWidget* list) {
                  ASSERT_EQ(list->count(), 2) << "both notes are offered";
                  EXPECT_EQ(list->item(1)->text().toStdString().rfind("A25     2", 0), 0u)
                      << list->item(1)->text().toStdString();
                  (void)top->grab().save(QString(TESSALY_SCREENSHOTS) + "/document_quick_search.png");
                  list->setCurrentRow(1);
                  QTest::keyClick(list, Qt::Key_Return);
                });
                Key("A25", Qt::Key_Return);
              }, 50);
              Key("", Qt::Key_F6);
              EXPECT_EQ(Lines(), 5) << "the note found is loaded";
              EXPECT_EQ(StatusBox().rfind("Modify", 0), 0u) << StatusBox();
              EXPECT_EQ(Text(kNumber), "2");
              // The second line's quantity: 10 becomes 4.
              Key("", Qt::Key_Tab);
              Key("", Qt::Key_Tab);
              ASSERT_EQ(Current(), kArticle);
              Key("", Qt::Key_Down);
              Key("", Qt::Key_Tab);
              Key("", Qt::Key_Tab);
              ASSERT_EQ(Current(), kQuantity);
              Key("4", Qt::Key_Return);
              Shot("document_found_and_changed.png");
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
  EXPECT_EQ(LinesOnDisk("A25     2"),
            "A00001|2.00|25.00;A00002|4.00|12.80;A00003|3.00|14.25;A00001|1.00|12.50;A00003|1.00|4.75");
  EXPECT_EQ(Stock("A00001"), "37.00");
  EXPECT_EQ(Stock("A00002"), "95.00") << "1 on the first note, 4 on this one";
  EXPECT_EQ(Stock("A00003"), "21.00");
}

// F7 in the lines imports an order's lines: the capture of message 0058
// asks the order, its lines follow those typed, and saving the note moves
// the stock (the order itself moves none).
TEST_F(DocumentQtTest, AnOrdersLinesImportedIntoADeliveryNote) {
  Insert(9, {{"SERIES", "P25"}, {"NUMBER", "3"}, {"CUSTOMER", "C00001"}});
  struct OrderLine {
    const char* number;
    const char* line;
    const char* article;
    const char* quantity;
    const char* amount;
  };
  for (const OrderLine& l : {OrderLine{"3", "1", "A00002", "20", "64.00"},
                             OrderLine{"3", "2", "A00001", "4", "50.00"},
                             OrderLine{"4", "1", "A00001", "9", "112.50"}}) {
    Insert(10, {{"SERIES", "P25"}, {"NUMBER", l.number}, {"N_LINE", l.line}, {"ARTICLE", l.article},
                {"QTY", l.quantity}, {"PRICE", std::string(l.article) == "A00001" ? "12.50" : "3.20"},
                {"VATRATE", std::string(l.article) == "A00001" ? "21" : "10"}, {"AMOUNT", l.amount}});
  }
  recorded_.Answer(BoxButton::kOk);
  ASSERT_EQ(Run([&] {
              Open("A25", "5");
              Key("150125", Qt::Key_Tab);
              Key("C00001", Qt::Key_Tab);
              Line("A00001", "1");
              Later([] {
                EXPECT_EQ(WindowWidget(Top())->windowTitle().toStdString(), "Import Window");
                Key("P25", Qt::Key_Tab);
                Key("3", Qt::Key_Return);
              }, 50);
              Key("", Qt::Key_F7);
              EXPECT_EQ(Lines(), 4) << "the typed line, the order's two, a new one";
              EXPECT_EQ(Current(), kArticle);
              Shot("document_imported_order.png");
              Key("", Qt::Key_End, Qt::ControlModifier);
              Key("", Qt::Key_End, Qt::ControlModifier);
              EXPECT_EQ(Current(), kSeries) << "saved";
              Key("", Qt::Key_Escape);
            }),
            Status::kOk)
      << GetDetail().str();
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
  EXPECT_EQ(LinesOnDisk("A25     5"), "A00001|1.00|12.50;A00002|20.00|64.00;A00001|4.00|50.00");
  // VAT: 2.63 + 6.40 + 10.50.
  EXPECT_EQ(OnDisk(kNotes, "A25     5", {"BASE", "VAT"}), "126.50|19.53");
  EXPECT_EQ(Stock("A00001"), "35.00");
  EXPECT_EQ(Stock("A00002"), "80.00");
}

// ---- The payments window (hook 11) over the demo's due dates (file 13) ----------------------

constexpr int kDueDates = 13;

class PaymentsQtTest : public DocumentQtTest {
 protected:
  void SetUp() override {
    DocumentQtTest::SetUp();
    InstallCaptureWindows();
    // A payments record that leaves every keyword to its default but the title.
    std::ofstream(fs::path(dir_) / "TYPAGOS.PPN", std::ios::binary) << "01 WINNAME$=\"Vencimientos\"\r\n";
    ASSERT_EQ(EvaluateForErrors("IMP#=100"), Status::kOk);
  }
  // The payments of F25/7 as "date amount" joined with ';'.
  std::string Stored() {
    std::string out;
    for (int n = 1; n < 50; ++n) {
      std::string number = std::to_string(n);
      std::string line = OnDisk(kDueDates, std::string(kKey) + std::string(4 - number.size(), ' ') + number,
                                {"DUEDATE", "AMOUNT"});
      if (line.empty()) continue;
      if (!out.empty()) out += ";";
      out += line;
    }
    return out;
  }
  // Answers the schedule question: first date, payments, days, months.
  static void Schedule(const char* first, const char* payments, const char* days, const char* months) {
    Key(first, Qt::Key_Tab);
    Key(payments, Qt::Key_Tab);
    Key(days, Qt::Key_Tab);
    Key(months, Qt::Key_Return);
  }
  // Confirms the pad once it shows.
  static void ConfirmPad(std::function<void()> before = nullptr) {
    WhenPad([before] {
      if (before) before();
      QTest::keyClick(ListViewWidget(GridView()), Qt::Key_End, Qt::ControlModifier);
    });
  }
  static void WhenPad(std::function<void()> step, int tries = 150) {
    Later([step, tries] {
      if (GridLevel() > 0 && GridWindow() != kNoWindow && WindowWidget(GridWindow()) != nullptr) return step();
      if (tries > 0) return WhenPad(step, tries - 1);
      ADD_FAILURE() << "no payments shown";
      Windows().CloseAllWindows();
    }, 20);
  }
  Status Payments() {
    Status s = StatusOf(PaymentsHook(25, Slice::Of("TYPAGOS,1,13,,,,,,'" + std::string(kKey) + "'"), nullptr));
    if (Windows().WindowCount() > 0) {
      ADD_FAILURE() << "a window was left open";
      Windows().CloseAllWindows();
    }
    return s;
  }
  static Status StatusOf(Slice answer) { return answer.ok() ? Status(Status::kOk) : answer.status(); }
  static std::string Cells() {
    std::string out;
    LineTable* rows = GridRows();
    for (int r = 1; rows != nullptr && r <= rows->used_rows(); ++r) {
      AreaMark mark;
      if (!out.empty()) out += ";";
      // Amounts as numbers, without the zeros of whole ones ("50").
      out += Trim(rows->Cell(r, 1)).str() + " " + FormatCurrent(ParseNumber(Trim(rows->Cell(r, 2)))).str();
    }
    return out;
  }

  static constexpr char kKey[] = "F25     7";
};

// The schedules the compiled-in question and line expressions make.
TEST_F(PaymentsQtTest, SchedulesFromTheQuestion) {
  struct Case {
    const char* first;
    const char* payments;
    const char* days;
    const char* months;
    const char* lines;
  } cases[] = {
      // Equal amounts, the rounding remainder on the last.
      {"150127", "3", "0", "1", "20270115 33.33;20270215 33.33;20270315 33.34"},
      // Neither days nor months between payments: all on the first date.
      {"150127", "2", "0", "0", "20270115 50.00;20270115 50.00"},
      // Monthly from the 31st: the last day of the shorter months.
      {"310127", "3", "0", "1", "20270131 33.33;20270228 33.33;20270331 33.34"},
      // Every 30 days.
      {"310127", "2", "30", "0", "20270131 50.00;20270302 50.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::string shown;
    Later([&] {
      ASSERT_EQ(WindowWidget(Top())->windowTitle().toStdString(), "Vencimientos");
      ConfirmPad([&] { shown = Cells(); });
      Schedule(c.first, c.payments, c.days, c.months);
    }, 50);
    ASSERT_EQ(Payments(), Status::kOk) << GetDetail().str();
    std::string whole = c.lines;
    for (size_t at; (at = whole.find(".00")) != std::string::npos;) whole.erase(at, 3);
    EXPECT_EQ(shown, whole);
    std::string stored = c.lines;
    for (size_t at = 0; (at = stored.find(' ', at)) != std::string::npos;) stored[at] = '|';
    EXPECT_EQ(Stored(), stored);
    // The next case asks again: the stored payments go.
    ASSERT_EQ(OpenSet("13;0"), Status::kOk);
    for (Status f = DataFileFind(kDueDates, 1, kKey, 0); f == Status::kOk; f = DataFileFind(kDueDates, 1, kKey, 0)) {
      if (DataFileKeyText(kDueDates, 1, 1).view().substr(0, 9) != kKey) break;
      ASSERT_EQ(DataFileDelete(kDueDates, 0).code() & 0x80, 0);
    }
    ASSERT_EQ(DataFileCommit(kDueDates), Status::kOk);
    ASSERT_EQ(OpenSet("RESTORE"), Status::kOk);
  }
  EXPECT_TRUE(recorded_.boxes.empty()) << recorded_.boxes[0].text;
}

// More than 36 payments asks again; stored payments are shown without a
// question, changed and stored again; amounts that do not add up are said
// first; cancelling writes nothing.
TEST_F(PaymentsQtTest, StoredPaymentsAreShownChangedAndReplaced) {
  Later([] {
    Schedule("150127", "40", "0", "1");
    Later([] {
      ASSERT_EQ(WindowWidget(Top())->windowTitle().toStdString(), "Vencimientos") << "asked again";
      ConfirmPad();
      Schedule("150127", "2", "0", "1");
    }, 50);
  }, 50);
  ASSERT_EQ(Payments(), Status::kOk) << GetDetail().str();
  EXPECT_EQ(Stored(), "20270115|50.00;20270215|50.00");

  // No question now: the stored lines show; the second amount changes, the
  // total no longer adds up and the user keeps it all the same.
  recorded_.Answer(BoxButton::kYes);
  std::string shown;
  ConfirmPad([&] {
    shown = Cells();
    QWidget* view = ListViewWidget(GridView());
    (void)GridScrollTo(0, 2);
    QTest::keyClick(view, Qt::Key_Return);
    auto* amount = qobject_cast<QLineEdit*>(FieldWidget(GridWindow(), 2));
    ASSERT_NE(amount, nullptr);
    QTest::keyClick(qobject_cast<QLineEdit*>(FieldWidget(GridWindow(), 1)), Qt::Key_Tab);
    amount->selectAll();
    QTest::keyClicks(amount, "60");
    QTest::keyClick(amount, Qt::Key_Return);
    (void)WindowWidget(GridWindow())->grab().save(QString(TESSALY_SCREENSHOTS) + "/payments_window.png");
  });
  ASSERT_EQ(Payments(), Status::kOk) << GetDetail().str();
  EXPECT_EQ(shown, "20270115 50;20270215 50");
  ASSERT_EQ(recorded_.boxes.size(), 1u);
  EXPECT_NE(recorded_.boxes[0].text.find("110.00"), std::string::npos) << recorded_.boxes[0].text;
  EXPECT_EQ(Stored(), "20270115|50.00;20270215|60.00");

  // Esc: nothing changes.
  WhenPad([] { QTest::keyClick(ListViewWidget(GridView()), Qt::Key_Escape); });
  EXPECT_EQ(Payments(), Status::kOk);
  EXPECT_EQ(Stored(), "20270115|50.00;20270215|60.00");
}

}  // namespace
}  // namespace tessaly
