// Grids, choice windows, button pads and the windows of procedures on the
// offscreen platform, driven with QTest keys as a user would.

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "menus/winmenu.h"
#include "proc/commands.h"
#include "ui/grid.h"
#include "ui/pads.h"
#include "ui/qt/qt_windows.h"
#include "ui/screen.h"
#include "ui/window_commands.h"
#include "qt_fixture.h"

namespace tessaly {
namespace {

std::vector<int> g_events;
// Grid callback that records the event code and answers 0; the right-click case relies on that 0
// to show that the grid window stays open.
int RecordEvent(void*, WindowId, int, int event) {
  g_events.push_back(event);
  return 0;
}

// Window action that only returns kOk; the choice window test compares the window's action pointer
// with this function to prove the action was given back.
Status KeepAction(void*, WindowId, int) { return Status::kOk; }

// Clears the recorded events and the kScrStat word before each test. After each test it drops
// every grid level, then the procedure windows, then runs the base teardown, so no level or window
// is left over for the next test.
class GridTest : public QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    g_events.clear();
    // Starts every test with kScrStat at 0, so bit 32 is off and events do not reach a callback
    // until a test sets it.
    SetWord(kScrStat, 0);
  }
  void TearDown() override {
    GridResetAll();
    ResetProcedureWindows();
    QtWindowTest::TearDown();
  }

  // A grid of its own window over two text columns, with `rows` loaded.
  int OpenItemsGrid(int rows, int flags = kGridOwnWindow) {
    // The request's rows and fetch values are fixed; only the flags vary between callers.
    GridRequest r;
    r.title = "Art\xed" "culos";
    r.titles = "C\xf3" "digo,Nombre";
    r.columns = "'A0000','Nombre del art\xed" "culo'";
    r.rows = 5;
    r.fetch = 20;
    r.flags = flags;
    r.callback = &RecordEvent;
    Status s;
    // GridOpen returns the new level, or 0 with the failure code in `s`; the expectation prints
    // that code and the detail text when the open fails.
    int level = GridOpen(r, &s);
    EXPECT_GT(level, 0) << s.code() << " " << GetDetail().str();
    LineTable* t = GridRows(level);
    // Rows are numbered from 1. The null check on `t` skips loading when the open failed. Codes
    // are "A000" plus the row number, so row 1 gives "A0001" and row 10 gives "A00010"; odd and
    // even rows get different names.
    for (int row = 1; row <= rows && t != nullptr; ++row) {
      std::string code = "A000" + std::to_string(row);
      (void)t->SetCell(row, 1, Slice::Of(code));
      (void)t->SetCell(row, 2, row % 2 ? "Pan de barra" : "Leche entera");
    }
    (void)GridShowAll(level);
    (void)Windows().RaiseWindow(GridWindow(level));
    // The level is returned even when it is 0, so callers can assert on it.
    return level;
  }

  // Collects the buttons named "button1500", "button1501" and so on, in id order. The scan stops
  // at the first id with no button, so a window with no 1500 yields an empty list. At most 200 ids
  // are tried.
  static std::vector<QPushButton*> Buttons(WindowId w) {
    std::vector<QPushButton*> out;
    for (int id = 1500; id < 1700; ++id) {
      // The top widget is fetched again for each id; a null widget ends the scan, just as a
      // missing button does.
      QWidget* top = WindowWidget(w);
      auto* b = top == nullptr ? nullptr
                               : top->findChild<QPushButton*>(QStringLiteral("button%1").arg(id));
      if (b == nullptr) break;
      out.push_back(b);
    }
    return out;
  }
};

// ---- Grids -----------------------------------------------------------------------------------

TEST_F(GridTest, PageKeysAtTheEndsOfTheLoadedRowsSendTheirEventsInsteadOfMoving) {
  // Three rows are loaded, so row 1 is the top and row 3 the end of the loaded rows.
  int level = OpenItemsGrid(3);
  ASSERT_EQ(level, 1);
  QWidget* view = ListViewWidget(GridView(level));
  ASSERT_NE(view, nullptr);
  // Bit 32 lets grid events through to the callback; it is cleared again at the end to show that
  // nothing is delivered without it.
  SetWord(kScrStat, 32);

  struct Case {
    int from;
    Qt::Key key;
    int event;  // 0: none delivered
    int row_after;
  };
  // Each case scrolls to `from`, presses one key, and expects exactly one event and the selected
  // row afterwards. Page keys at the ends keep the row, arrows move one row and report
  // kGridUpDown, and F9 and Return report their own event and keep the row.
  for (const Case& c : {Case{3, Qt::Key_PageDown, kGridPageDownAtEnd, 3},
                        Case{1, Qt::Key_PageUp, kGridPageUpAtTop, 1},
                        Case{1, Qt::Key_Down, kGridUpDown, 2},
                        Case{2, Qt::Key_Up, kGridUpDown, 1},
                        Case{2, Qt::Key_F9, kGridF9, 2},
                        Case{2, Qt::Key_Return, kGridConfirm, 2}}) {
    // Traces by key, so a failing case is named in the output.
    SCOPED_TRACE(c.key);
    g_events.clear();
    ASSERT_EQ(GridScrollTo(level, c.from), Status::kOk);
    QTest::keyClick(view, c.key);
    // A second event here would mean the key was reported twice or also moved the selection.
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0], c.event);
    EXPECT_EQ(GridSelectedRow(level), c.row_after);
  }
  // A right click is a click first; the row under the pointer is selected.
  g_events.clear();
  // The view is taken as a QTableWidget. The model index (1, 0) counts from 0, so the click lands
  // on grid row 2, which is the row expected below.
  auto* table = qobject_cast<QTableWidget*>(view);
  QPoint at = table->visualRect(table->model()->index(1, 0)).center();
  QTest::mouseClick(table->viewport(), Qt::RightButton, {}, at);
  // The right click reaches the callback as two events in this order: first the plain click, then
  // the right click.
  EXPECT_EQ(g_events, (std::vector<int>{kGridClick, kGridRightClick}));
  EXPECT_EQ(GridSelectedRow(level), 2);
  // The callback answered 0: the window stays.
  EXPECT_EQ(Windows().WindowCount(), 1);

  // Without `_SCRSTAT` bit 32 nothing reaches the callback.
  SetWord(kScrStat, 0);
  g_events.clear();
  (void)GridScrollTo(level, 3);
  QTest::keyClick(view, Qt::Key_PageDown);
  // The same PageDown at the last row that sent kGridPageDownAtEnd above now delivers nothing.
  EXPECT_TRUE(g_events.empty());
}

TEST_F(GridTest, AGridWithoutCallbackClosesItsWindowOnEscapeAndTheLevelGoesWithClose) {
  GridRequest r;
  r.title = "Lista";
  r.columns = "'x'";
  // Gives the grid no callback. kGridOkButton gives the window a control with id 3100, which is
  // checked below.
  r.flags = kGridOwnWindow | kGridOkButton;
  Status s;
  int level = GridOpen(r, &s);
  ASSERT_EQ(level, 1) << s.code();
  EXPECT_TRUE(Windows().HasControl(GridWindow(level), 3100));
  SetWord(kScrStat, 32);
  // The Escape is sent through Later, so it reaches the view while GridRun is running.
  Later([level] { QTest::keyClick(ListViewWidget(GridView(level)), Qt::Key_Escape); });
  EXPECT_EQ(GridRun(level), Status::kUserCanceled);
  // Escape closes the window, but grid level 1 stays open until GridClose, which then brings the
  // level down to 0.
  EXPECT_EQ(Windows().WindowCount(), 0);
  EXPECT_EQ(GridLevel(), 1);
  EXPECT_EQ(GridClose(), Status::kOk);
  EXPECT_EQ(GridLevel(), 0);
}

TEST_F(GridTest, BadColumnListsAndAFourthLevelLeaveNoGrid) {
  struct Case {
    const char* columns;
    const char* named;
  };
  // Each bad list names its failing column in the detail text, counting from 1 and quoting the
  // column as written: the second column in the first case, the third in the second.
  for (const Case& c : {Case{"'a',NOSUCH{1}", "Column 2: NOSUCH{1}"},
                        Case{"'a','b','x'-1", "Column 3: 'x'-1"}}) {
    GridRequest r;
    r.title = "Mal";
    r.columns = Slice::Of(c.columns);
    r.flags = kGridOwnWindow;
    Status s;
    EXPECT_EQ(GridOpen(r, &s), 0) << c.columns;
    // A refused grid gives a code of at least 128 and leaves no level and no window behind.
    EXPECT_GE(s.code(), 128);
    EXPECT_NE(GetDetail().str().find(c.named), std::string::npos) << GetDetail().str();
    EXPECT_EQ(GridLevel(), 0);
    EXPECT_EQ(Windows().WindowCount(), 0);
  }

  // Three grids take levels 1 to 3. A fourth is refused with kOutOfMemory and leaves the three
  // levels and their windows as they were.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(OpenItemsGrid(1), i);
  GridRequest fourth;
  fourth.title = "Cuarto";
  fourth.columns = "'x'";
  fourth.flags = kGridOwnWindow;
  Status s;
  EXPECT_EQ(GridOpen(fourth, &s), 0);
  EXPECT_EQ(s, Status::kOutOfMemory);
  EXPECT_EQ(GridLevel(), 3);
  EXPECT_EQ(Windows().WindowCount(), 3);
  GridResetAll();
  EXPECT_EQ(GridLevel(), 0);
  EXPECT_EQ(Windows().WindowCount(), 0);
  // Every list view slot is free again.
  EXPECT_EQ(OpenItemsGrid(1), 1);

  // With the list view table full the grid is refused and its window goes.
  WindowId lists = Windows().TopWindow();
  // Extra list views are created in the grid's own window until the table is full. The refused
  // grid takes down the window it opened, so one level and one window remain.
  for (int i = 0; i < 3; ++i) EXPECT_GE(Windows().ListViewCreate(lists, ListViewSpec{}), 0);
  EXPECT_EQ(GridOpen(fourth, &s), 0);
  EXPECT_EQ(s, Status::kWindowsControlError);
  EXPECT_EQ(GridLevel(), 1);
  EXPECT_EQ(Windows().WindowCount(), 1);
}

TEST_F(GridTest, EditingARowInPlaceWritesBackToTheRowList) {
  // Opening the field list with kListGridRow supplies the grid's columns. The request names none,
  // yet the grid gets two columns, one per field.
  ASSERT_EQ(ScreenOpenFieldList("'Cod':'A5','Desc':'A12'", kListGridRow), Status::kOk);
  GridRequest r;
  r.title = "L\xedneas";
  r.titles = "C\xf3" "digo,Descripci\xf3n";
  r.rows = 4;
  r.flags = kGridOwnWindow | kGridOkButton;
  Status s;
  int level = GridOpen(r, &s);
  ASSERT_EQ(level, 1) << s.code() << " " << GetDetail().str();
  ASSERT_EQ(GridColumns(level)->size(), 2u);
  LineTable* rows = GridRows(level);
  ASSERT_EQ(rows->SetCell(1, 1, "P01"), Status::kOk);
  ASSERT_EQ(rows->SetCell(1, 2, "Pan"), Status::kOk);
  (void)GridShowAll(level);
  WindowId w = GridWindow(level);
  (void)Windows().RaiseWindow(w);

  // Row 2 lies just beyond the loaded rows: it is added.
  ASSERT_EQ(GridEditRow(level, 2), Status::kOk);
  EXPECT_EQ(GridEditedRow(level), 2);
  EXPECT_EQ(rows->used_rows(), 2);
  // FieldWidget with 1 and 2 returns the editors for the two columns. They are children of the
  // table's viewport, so they sit over the row's cells.
  auto* code = qobject_cast<QLineEdit*>(FieldWidget(w, 1));
  auto* desc = qobject_cast<QLineEdit*>(FieldWidget(w, 2));
  ASSERT_NE(code, nullptr);
  ASSERT_NE(desc, nullptr);
  auto* view = qobject_cast<QTableWidget*>(ListViewWidget(GridView(level)));
  EXPECT_EQ(code->parentWidget(), view->viewport()) << "placed over the cells";

  QTest::keyClicks(code, "L07");
  QTest::keyClick(code, Qt::Key_Tab);
  QTest::keyClicks(desc, "Leche");
  // Return in the last editor stores the row. processEvents lets any queued work finish before the
  // results are checked.
  QTest::keyClick(desc, Qt::Key_Return);  // past the last cell: stored
  QApplication::processEvents();

  EXPECT_EQ(GridEditedRow(level), 0) << "the editors are gone";
  // Cells are compared after Trim, because stored values may carry padding.
  EXPECT_EQ(Trim(rows->Cell(2, 1)).str(), "L07");
  EXPECT_EQ(Trim(rows->Cell(2, 2)).str(), "Leche");
  // The table item (1, 1) counts from 0 and is row 2, column 2, so this checks that the view was
  // refreshed as well as the row list.
  EXPECT_EQ(view->item(1, 1)->text().toStdString(), "Leche");
  EXPECT_EQ(Trim(rows->Cell(1, 2)).str(), "Pan");
  (void)view->grab().save(QString(TESSALY_SCREENSHOTS) + "/grid_view.png");
  (void)WindowWidget(w)->grab().save(QString(TESSALY_SCREENSHOTS) + "/grid_window.png");

  // Esc in an editor drops what was typed.
  ASSERT_EQ(GridEditRow(level, 1), Status::kOk);
  code = qobject_cast<QLineEdit*>(FieldWidget(w, 1));
  ASSERT_NE(code, nullptr);
  // A new edit starts from the stored value of the row.
  EXPECT_EQ(code->text().toStdString(), "P01");
  code->setText("XXX");
  QTest::keyClick(code, Qt::Key_Escape);
  EXPECT_EQ(GridEditedRow(level), 0);
  // After Escape the editors are gone and row 1 still holds "P01", not the "XXX" that was typed.
  EXPECT_EQ(Trim(rows->Cell(1, 1)).str(), "P01");
}

// ---- Choice windows ---------------------------------------------------------------------------

TEST_F(GridTest, ChoiceWindowKeys) {
  struct Case {
    std::vector<Qt::Key> keys;
    int chosen;
    int highlighted_before_last;  // 0-based button drawn pressed before the last key; -1 none
  };
  const Case cases[] = {
      {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, 1, 0},  // Down on the last wraps to the first
      {{Qt::Key_Up, Qt::Key_Return}, 1, 0},                   // none highlighted: Up takes the first
      {{Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, 3, 2},       // Up on the first wraps to the last
      {{Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, 2, 1},
      {{Qt::Key_Escape}, 0, -1},
  };
  // Each case's keys are sent through Later while ChoiceWindow runs. Before the last key, the test
  // checks which of the three buttons is drawn pressed.
  for (const Case& c : cases) {
    // Capturing `c` by reference is enough here, because ChoiceWindow does not return until the
    // keys have been handled.
    Later([&c] {
      WindowId w = Windows().TopWindow();
      std::vector<QPushButton*> buttons = Buttons(w);
      ASSERT_EQ(buttons.size(), 3u);
      for (size_t i = 0; i < c.keys.size(); ++i) {
        if (i + 1 == c.keys.size()) {
          for (int b = 0; b < 3; ++b) EXPECT_EQ(buttons[b]->isDown(), b == c.highlighted_before_last);
        }
        QTest::keyClick(WindowWidget(w), c.keys[i]);
      }
    });
    // ChoiceWindow returns the chosen entry counted from 1, or 0 on Escape. It stores the same
    // value in kStat and closes its own window before returning.
    EXPECT_EQ(ChoiceWindow("Forma de pago", "Efectivo,Tarjeta,Vale", kChoiceOwnWindow), c.chosen);
    EXPECT_EQ(Word(kStat), c.chosen);
    EXPECT_EQ(Windows().WindowCount(), 0);
  }

  // A click chooses at once; a list box takes its caret item.
  Later([] { QTest::mouseClick(Buttons(Windows().TopWindow())[1], Qt::LeftButton); });
  EXPECT_EQ(ChoiceWindow("Forma de pago", "Efectivo,Tarjeta,Vale", kChoiceOwnWindow), 2);
  // With kChoiceListBox the caret starts on the first item, so two Downs and Return choose item 3.
  Later([] {
    auto* list = WindowWidget(Windows().TopWindow())->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
  });
  EXPECT_EQ(ChoiceWindow("Forma de pago", "Efectivo,Tarjeta,Vale",
                         kChoiceOwnWindow | kChoiceListBox),
            3);

  // Without a window of its own the top window lends its area, and gets
  // its own actions back afterwards.
  WindowRequest below;
  // The window kind, size and KeepAction action set up the window that the choice borrows; kind 5
  // is also used for the pad windows below.
  below.kind = 5;
  below.title = "Venta";
  below.columns = 40;
  below.rows = 12;
  below.action = &KeepAction;
  Status status;
  WindowId w = Windows().OpenWindow(below, &status);
  ASSERT_NE(w, kNoWindow);
  (void)Windows().RaiseWindow(w);
  // The choice's two buttons are placed in `w` itself. Down and Return then choose the second one.
  Later([w] {
    EXPECT_EQ(Windows().TopWindow(), w);
    EXPECT_EQ(Buttons(w).size(), 2u);
    QTest::keyClick(WindowWidget(w), Qt::Key_Down);
    QTest::keyClick(WindowWidget(w), Qt::Key_Return);
  });
  EXPECT_EQ(ChoiceWindow("Ticket", "Imprimir,Enviar", 0), 2);
  // Afterwards the borrowed window is still open, has no button 1500 left, and has KeepAction back
  // as its action.
  EXPECT_EQ(Windows().WindowCount(), 1);
  EXPECT_FALSE(Windows().HasControl(w, 1500));
  void* context = nullptr;
  EXPECT_EQ(Windows().WindowAction(w, &context), &KeepAction);
  (void)Windows().CloseWindow(w, Status::kOk);

  // An empty title returns -1, while an empty list returns 0, the same value as a cancel.
  EXPECT_EQ(ChoiceWindow("", "a,b", kChoiceOwnWindow), -1);
  EXPECT_EQ(ChoiceWindow("Nada", "", kChoiceOwnWindow), 0);
}

TEST_F(GridTest, AChoiceWindowWithMoreChoicesThanFitShrinksItsButtonsIntoOneColumn) {
  std::string list;
  // Builds 60 comma-separated labels, "Familia 1" to "Familia 60".
  for (int i = 1; i <= 60; ++i) list += (i > 1 ? "," : "") + std::string("Familia ") + std::to_string(i);
  Later([] {
    WindowId w = Windows().TopWindow();
    std::vector<QPushButton*> buttons = Buttons(w);
    ASSERT_EQ(buttons.size(), 60u);
    // Every button shares the first button's x, is shorter than two cell heights, and ends inside
    // its parent canvas, so all 60 fit in one column.
    QWidget* canvas = buttons[0]->parentWidget();
    for (QPushButton* b : buttons) {
      EXPECT_EQ(b->x(), buttons[0]->x());
      EXPECT_LT(b->height(), 2 * CurrentCellMetrics().height);
      EXPECT_LE(b->geometry().bottom(), canvas->height());
    }
    (void)WindowWidget(w)->grab().save(QString(TESSALY_SCREENSHOTS) + "/choice_window_long.png");
    QTest::keyClick(WindowWidget(w), Qt::Key_Escape);
  });
  // Escape cancels, so the call returns 0.
  EXPECT_EQ(ChoiceWindow("Familias", Slice::Of(list), kChoiceOwnWindow), 0);

  Later([] {
    WindowId w = Windows().TopWindow();
    QTest::keyClick(WindowWidget(w), Qt::Key_Down);
    (void)WindowWidget(w)->grab().save(QString(TESSALY_SCREENSHOTS) + "/choice_window.png");
    QTest::keyClick(WindowWidget(w), Qt::Key_Return);
  });
  EXPECT_EQ(ChoiceWindow("Forma de pago", "Efectivo,Tarjeta,Vale", kChoiceOwnWindow), 3);
}

// ---- Button pads ---------------------------------------------------------------------------------

TEST_F(GridTest, APadOfSevenIsOneRowWithFlag8AndOneColumnWithout) {
  // Each pass opens a fresh window and closes it at the end. Flag 8 lays the seven buttons out
  // along one row, where each button lies right of the one before; flag 0 stacks them down one
  // column.
  for (int flags : {8, 0}) {
    WindowRequest r;
    r.kind = 5;
    r.title = "Teclado";
    r.columns = 70;
    r.rows = 24;
    Status s;
    WindowId w = Windows().OpenWindow(r, &s);
    ASSERT_NE(w, kNoWindow);
    ButtonPadSpec pad;
    pad.items = "Caf\xe9,T\xe9,Zumo,Agua,Ca\xf1" "a,Vino,Tostada";
    pad.flags = flags;
    ASSERT_EQ(Windows().CreateButtonPad(w, pad), Status::kOk);
    std::vector<QPushButton*> b = Buttons(w);
    ASSERT_EQ(b.size(), 7u);
    for (size_t i = 1; i < b.size(); ++i) {
      if (flags == 8) {
        EXPECT_EQ(b[i]->y(), b[0]->y());
        EXPECT_GT(b[i]->x(), b[i - 1]->x());
      } else {
        EXPECT_EQ(b[i]->x(), b[0]->x());
        EXPECT_GT(b[i]->y(), b[i - 1]->y());
      }
    }
    // toStdString gives UTF-8, so the expected bytes differ from the bytes written in pad.items.
    EXPECT_EQ(b[4]->text().toStdString(), "Ca\xc3\xb1" "a");
    (void)Windows().CloseWindow(w, Status::kOk);
  }
}

TEST_F(GridTest, APadItemNamingAnImageFileIsAPictureButton) {
  // The temporary directory holds the image file and is removed when the test ends.
  QTemporaryDir dir;
  QImage image(32, 32, QImage::Format_RGB32);
  image.fill(Qt::darkGreen);
  std::string file = dir.path().toStdString() + "/cafe.png";
  ASSERT_TRUE(image.save(QString::fromStdString(file)));
  WindowRequest r;
  r.kind = 5;
  r.title = "Bebidas";
  r.columns = 40;
  r.rows = 10;
  Status s;
  WindowId w = Windows().OpenWindow(r, &s);
  ASSERT_NE(w, kNoWindow);
  ButtonPadSpec pad;
  // The first item is the full path of a saved image and becomes a button with an icon and no
  // text. "Agua" stays a text button without an icon.
  pad.items = file + ",Agua";
  ASSERT_EQ(Windows().CreateButtonPad(w, pad), Status::kOk);
  std::vector<QPushButton*> b = Buttons(w);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_FALSE(b[0]->icon().isNull());
  EXPECT_TRUE(b[0]->text().isEmpty());
  EXPECT_TRUE(b[1]->icon().isNull());
  EXPECT_EQ(b[1]->text().toStdString(), "Agua");
}

TEST_F(GridTest, IdentifierAttributesUseTheScreensPairs) {
  // The /MAX_IDS_ATTR%=2 option gives the screen two id and attribute pairs. The window is made
  // the current screen instance's window, so the calls below use those pairs.
  ASSERT_EQ(ScreenOpenFieldList("'a':'A3' /MAX_IDS_ATTR%=2", 0), Status::kOk);
  WindowRequest r;
  r.kind = 5;
  r.title = "Pad";
  Status s;
  WindowId w = Windows().OpenWindow(r, &s);
  ASSERT_NE(w, kNoWindow);
  ScreenCurrentInstance()->window = w;

  // An id that holds no pair reads as -1.
  EXPECT_EQ(IdentifierAttribute(w, 1500), -1);
  EXPECT_EQ(SetIdentifierAttribute(w, 1500, 3), Status::kOk);
  EXPECT_EQ(SetIdentifierAttribute(w, 1501, 4), Status::kOk);
  // Setting an id that already holds a pair overwrites its value without taking a new pair.
  EXPECT_EQ(SetIdentifierAttribute(w, 1500, 5), Status::kOk) << "the pair already held";
  // With both pairs in use, a third id is refused and reads as -1 afterwards.
  EXPECT_EQ(SetIdentifierAttribute(w, 1502, 6), Status::kOutOfMemory) << "both pairs taken";
  EXPECT_EQ(IdentifierAttribute(w, 1500), 5);
  EXPECT_EQ(IdentifierAttribute(w, 1501), 4);
  EXPECT_EQ(IdentifierAttribute(w, 1502), -1);

  // A pad's "/#n" marks set them too.
  ButtonPadSpec pad;
  // "/#7" sets attribute 7 for that button's id and is left out of its label. first_id makes
  // numbering start at 1501, so "Uno" is 1501 and "Dos" is 1502.
  pad.items = "Uno/#7,Dos";
  pad.first_id = 1501;
  ASSERT_EQ(Windows().CreateButtonPad(w, pad), Status::kOk);
  EXPECT_EQ(IdentifierAttribute(w, 1501), 7);
  // Buttons stops at the missing 1500, so it finds nothing even though the pad has two buttons.
  EXPECT_EQ(Buttons(w).size(), 0u) << "1500 has no button";
  auto* uno = WindowWidget(w)->findChild<QPushButton*>(QStringLiteral("button1501"));
  ASSERT_NE(uno, nullptr);
  EXPECT_EQ(uno->text().toStdString(), "Uno");
  // Gives the window a fixed size for the screenshot.
  WindowWidget(w)->resize(320, 200);
  (void)WindowWidget(w)->grab().save(QString(TESSALY_SCREENSHOTS) + "/pad_attributes.png");
}

// ---- Procedure commands -----------------------------------------------------------------------

TEST_F(GridTest, ProcedureWindowCommands) {
  InstallStandardCommands();
  InstallWindowCommands();
  // WINOPEN stores the new window's procedure number in kStat: 1 for the first window, 2 for the
  // second.
  ASSERT_EQ(CommandDispatch(kCmdWinOpen, "'Caja',10,40"), Status::kOk);
  EXPECT_EQ(Word(kStat), 1);
  ASSERT_EQ(CommandDispatch(kCmdWinOpen, "'Cierre'"), Status::kOk);
  EXPECT_EQ(Word(kStat), 2);
  EXPECT_EQ(Windows().WindowCount(), 2);
  // Colour 15 with a value is accepted; 16 with no value is refused.
  EXPECT_EQ(CommandDispatch(kCmdColor, "15,'#000080'"), Status::kOk);
  EXPECT_EQ(CommandDispatch(kCmdColor, "16"), Status::kBadInputData);
  // Selecting window 1 raises it and makes it the current procedure window, which the next line
  // then writes to.
  EXPECT_EQ(CommandDispatch(kCmdWinSelect, "1"), Status::kOk);
  EXPECT_EQ(Windows().TopWindow(), CurrentProcedureWindow());
  EXPECT_EQ(ProcedureWindowLine("Total caja: 120,50"), Status::kOk);
  // No window has number 3, so the command is refused and the detail text names the command and
  // its argument.
  EXPECT_EQ(CommandDispatch(kCmdWinSelect, "3"), Status::kBadInputData);
  EXPECT_NE(GetDetail().str().find("WINSELECT 3"), std::string::npos);
  // An empty argument closes the current window. Window 1 is then gone, so closing it again is
  // refused, while window 2 still closes.
  EXPECT_EQ(CommandDispatch(kCmdWinClose, ""), Status::kOk);  // the current one: 1
  EXPECT_EQ(Windows().WindowCount(), 1);
  EXPECT_EQ(CommandDispatch(kCmdWinClose, "1"), Status::kBadInputData);
  EXPECT_EQ(CommandDispatch(kCmdWinClose, "2"), Status::kOk);
  EXPECT_EQ(Windows().WindowCount(), 0);
  // Removes the commands installed above, so the following tests start without them.
  ClearCommands();
}

TEST_F(GridTest, WinMenuOffersTheFirstLevelOfAMenu) {
  const std::string menus = std::string(TESSALY_FIXTURES) + "/menus/";
  AreaMark mark;
  // WinMenuChoices returns the first level of a menu file as one comma-separated string; a missing
  // file gives kFileNotFound.
  EXPECT_EQ(WinMenuChoices(Slice::Of(menus + "SHOP.PMT")).str(), "Ficheros,Vac\xedo,Salir");
  EXPECT_EQ(WinMenuChoices(Slice::Of(menus + "NONE.PMT")).status(), Status::kFileNotFound);

  InstallStandardCommands();
  InstallMenuCommands();
  Later([] {
    QWidget* w = WindowWidget(Windows().TopWindow());
    QTest::keyClick(w, Qt::Key_Down);
    QTest::keyClick(w, Qt::Key_Return);
  });
  std::string arg = "'" + menus + "SHOP.PMT'";
  // WINMENU shows those choices in a window and stores the chosen number in kStat; here Down and
  // Return pick the third.
  EXPECT_EQ(CommandDispatch(kCmdWinMenu, Slice::Of(arg)), Status::kOk);
  EXPECT_EQ(Word(kStat), 3);
  ClearCommands();
}

}  // namespace
}  // namespace tessaly
