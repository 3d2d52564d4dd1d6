// The Qt window layer and the main menu window on the offscreen platform.

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenuBar>
#include <functional>
#include <string>

#include "core/flags.h"
#include "core/hooks.h"
#include "core/message_box.h"
#include "core/process.h"
#include "core/runtime_arrays.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "expr/variables.h"
#include "menus/menu.h"
#include "ui/qt/qt_windows.h"
#include "ui/screen.h"
#include "qt_fixture.h"

namespace tessaly {
namespace {

// Folder of the menu fixtures: SHOP.PMT, SHOP.PPN and BAD.PMT. NONE.PMT is named only to be
// missing.
const std::string kMenus = std::string(TESSALY_FIXTURES) + "/menus/";

// Copies the Slice's bytes as they are, so Windows-1252 text compares byte for byte with the
// expected literals.
std::string Str(Slice s) { return std::string(s.data(), s.size()); }

class WindowsTest : public QtWindowTest {
 protected:
  // A window of `kind` showing the inline list `spec`, its controls made.
  WindowId FieldWindow(const char* spec, int kind = 5) {
    WindowRequest r;
    r.kind = kind;
    r.title = "Datos";
    r.columns = 40;
    r.rows = 6;
    Status s;
    WindowId w = Windows().OpenWindow(r, &s);
    EXPECT_NE(w, kNoWindow) << s.code();
    EXPECT_EQ(ScreenOpenFieldList(Slice(spec), 0), Status::kOk);
    EXPECT_EQ(ScreenSetWin(0), Status::kOk);
    return w;
  }

  // Null when the field's widget is not a QLineEdit.
  QLineEdit* Edit(WindowId w, int field) { return qobject_cast<QLineEdit*>(FieldWidget(w, field)); }
};

// Later schedules the keys before RunWindow starts its loop, so they are typed inside it. The 'é'
// goes through sendKeyEvent with its own text, and a Return on the last field ends the run with
// status 64.
TEST_F(WindowsTest, TypingEnterTabAndShiftTabMoveThroughTheFieldsAndStoreThem) {
  WindowId w = FieldWindow("'Nombre:':'A20','Ciudad:':'A20','Kgs:':'26'");
  ASSERT_NE(Edit(w, 3), nullptr);
  // The numeric picture '26' gives a right-aligned edit.
  EXPECT_EQ(Edit(w, 3)->alignment() & Qt::AlignRight, Qt::AlignRight);
  Later([&] {
    QTest::keyClicks(Edit(w, 1), "Jos");
    QTest::sendKeyEvent(QTest::Click, Edit(w, 1), Qt::Key_Eacute, QString::fromUtf8("\xc3\xa9"),
                        Qt::NoModifier);
    QTest::keyClick(Edit(w, 1), Qt::Key_Tab);
    EXPECT_EQ(ScreenCurrentInstance()->current_field, 2);
    QTest::keyClicks(Edit(w, 2), "Vigo");
    QTest::keyClick(Edit(w, 2), Qt::Key_Backtab);
    EXPECT_EQ(ScreenCurrentInstance()->current_field, 1);
    QTest::keyClick(Edit(w, 1), Qt::Key_Return);
    QTest::keyClick(Edit(w, 2), Qt::Key_Return);
    QTest::keyClicks(Edit(w, 3), "12,5");
    QTest::keyClick(Edit(w, 3), Qt::Key_Return);  // past the last field: confirmed
  });
  EXPECT_EQ(Windows().RunWindow(w), Status(64));
  // The typed text crossed the layer as Windows-1252.
  EXPECT_EQ(Str(Trim(ScreenFieldText(1))), "Jos\xe9");
  EXPECT_EQ(Str(Trim(ScreenFieldText(2))), "Vigo");
  EXPECT_EQ(Word(kLastKey), 0);
}

// The inner window runs its own RunWindow loop inside the outer one's. The outer window stays
// disabled until the inner one ends, then Esc ends each loop with kUserCanceled.
TEST_F(WindowsTest, EscCancelsAndAModalWindowFromAModalWindowRunsItsOwnLoop) {
  WindowId outer = FieldWindow("'Uno:':'A10'");
  WindowId inner = kNoWindow;
  bool outer_blocked = false;
  Status inner_result;
  Later([&] {
    inner = FieldWindow("'Dos:':'A10'");
    // Scheduled before the inner RunWindow so that the Esc arrives inside the inner loop.
    Later([&] {
      outer_blocked = !WindowEnabled(outer);
      EXPECT_EQ(Windows().WindowCount(), 2);
      QTest::keyClick(Edit(inner, 1), Qt::Key_Escape);
    });
    inner_result = Windows().RunWindow(inner);
    (void)ScreenCloseInstance();
    // Back in the outer loop, which takes input again.
    EXPECT_TRUE(WindowEnabled(outer));
    Later([&] { QTest::keyClick(Edit(outer, 1), Qt::Key_Escape); });
  });
  EXPECT_EQ(Windows().RunWindow(outer), Status::kUserCanceled);
  EXPECT_TRUE(outer_blocked);
  EXPECT_EQ(inner_result, Status::kUserCanceled);
  // Both windows are gone from the layer and from the kWindows runtime array.
  EXPECT_EQ(Windows().WindowCount(), 0);
  EXPECT_EQ(rtarray::Count(rtarray::kWindows), 0);
}

// Kind 12 is refused with kBadInputData before the main window is disabled. The kind 3 dialog, in
// contrast, disables it until CloseWindow.
TEST_F(WindowsTest, BadKindIsRefusedAndLeavesNoWindowDisabled) {
  WindowRequest main;
  main.main_window = true;
  Status s;
  WindowId m = Windows().OpenWindow(main, &s);
  ASSERT_NE(m, kNoWindow);
  WindowRequest bad;
  bad.kind = 12;
  EXPECT_EQ(Windows().OpenWindow(bad, &s), kNoWindow);
  EXPECT_EQ(s, Status::kBadInputData);
  EXPECT_TRUE(WindowEnabled(m));
  // A modal window disables the one below only while it is open.
  WindowRequest dialog;
  dialog.kind = 3;
  WindowId d = Windows().OpenWindow(dialog, &s);
  EXPECT_FALSE(WindowEnabled(m));
  EXPECT_EQ(Windows().CloseWindow(d, Status::kOk), Status::kOk);
  EXPECT_TRUE(WindowEnabled(m));
}

TEST_F(WindowsTest, KeyTablesAndIdentifiers) {
  EXPECT_EQ(KeyIndexOf(Qt::Key_Tab, true, false), 8);
  EXPECT_EQ(KeyIndexOf(Qt::Key_End, false, true), 32);
  EXPECT_EQ(KeyIndexOf(Qt::Key_Left, false, false), kKeyOther);
  // The action packs two values: 25 | (12 << 8) = 3097.
  EXPECT_EQ(KeyMapAction(0, 14), 25 | (12 << 8));  // F4: NLS
  EXPECT_EQ(KeyMapAction(1, 14), 0);               // F4 does nothing in map 1
  // Identifiers from 1500 map to 16 plus their offset in the high byte (1503 gives 3). Those from
  // 3000 map to 25 plus their offset (3007 gives 7, 3100 gives 100), and 2001 maps to nothing.
  EXPECT_EQ(ActionOfIdentifier(1503), 16 | (3 << 8));
  EXPECT_EQ(ActionOfIdentifier(3007), 25 | (7 << 8));
  EXPECT_EQ(ActionOfIdentifier(3100), 25 | (100 << 8));
  EXPECT_EQ(ActionOfIdentifier(2001), 0);
  // Row 1 column 1 without margins or spacing is the pixel (1, 1).
  EXPECT_EQ(CellX(1), 1);
  // Rows sit one cell height apart, starting at pixel 1.
  EXPECT_EQ(CellY(2), 1 + CurrentCellMetrics().height);
}

// ---- Menus ------------------------------------------------------------------------

struct MenuCase {
  const char* file;
  const char* popup;        // first popup's title
  const char* first_item;   // its first item
  const char* first_command;
};

// Both menu formats must give the same first popup and item. The first command gets identifier
// 1500, and MenuCommandOf turns that back into its command text.
TEST_F(WindowsTest, MenuBarsFromPmtAndPpn) {
  const MenuCase cases[] = {
      {"SHOP.PMT", "Ficheros", "Clientes", "MantMain CLIENTES"},
      {"SHOP.PPN", "Ficheros", "Clientes", "MantMain CLIENTES"},
  };
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> lines;
    std::string path = kMenus + c.file;
    ASSERT_EQ(MenuLinesOf(Slice::Of(path), &lines), Status::kOk);
    std::vector<MenuEntry> bar;
    EXPECT_EQ(BuildMenuEntries(lines, &bar), Status::kOk);
    ASSERT_FALSE(bar.empty());
    EXPECT_EQ(bar[0].title, c.popup);
    ASSERT_FALSE(bar[0].entries.empty());
    EXPECT_EQ(bar[0].entries[0].title, c.first_item);
    EXPECT_EQ(bar[0].entries[0].id, 1500);
    EXPECT_EQ(Str(MenuCommandOf(1500)), c.first_command);
  }
  // The PMT: a quoted comma stays in the title, a popup two levels deep
  // closes before the next top-level line, an empty popup stays.
  std::vector<std::string> lines;
  ASSERT_EQ(MenuLinesOf(Slice::Of(kMenus + "SHOP.PMT"), &lines), Status::kOk);
  std::vector<MenuEntry> bar;
  ASSERT_EQ(BuildMenuEntries(lines, &bar), Status::kOk);
  ASSERT_EQ(bar.size(), 3u);
  EXPECT_EQ(bar[0].entries[1].title, "Altas, bajas");
  EXPECT_EQ(bar[0].entries[2].entries[0].title, "Ventas");
  // The title keeps its Windows-1252 byte 0xED.
  EXPECT_EQ(bar[1].title, "Vac\xedo");
  EXPECT_TRUE(bar[1].popup && bar[1].entries.empty());
  // The third top-level entry, a command itself, takes identifier 1503, the one ActionOfIdentifier
  // maps to 16 | (3 << 8).
  EXPECT_EQ(bar[2].id, 1503);
  // The PPN: legacy keywords read while converting, the flag restored.
  lines.clear();
  bar.clear();
  ASSERT_EQ(MenuLinesOf(Slice::Of(kMenus + "SHOP.PPN"), &lines), Status::kOk);
  ASSERT_EQ(BuildMenuEntries(lines, &bar), Status::kOk);
  ASSERT_EQ(bar.size(), 2u);
  EXPECT_EQ(bar[0].entries[1].title, "Art\xed" "culos");
  EXPECT_EQ(bar[1].title, "Copias");
  EXPECT_EQ(Str(MenuCommandOf(bar[1].entries[0].id)), "Copy");
  // Bit 16 of kCompat is clear again once the PPN has been read.
  EXPECT_EQ(Word(kCompat) & 16, 0);
}

TEST_F(WindowsTest, BadMenuLinesAreLeftOutAndReported) {
  std::vector<std::string> lines;
  ASSERT_EQ(MenuLinesOf(Slice::Of(kMenus + "BAD.PMT"), &lines), Status::kOk);
  // 205 extra command lines, so that the popup goes past its limit of 200.
  for (int i = 0; i < 205; ++i) lines.push_back("\tMas,ExpEval " + std::to_string(i));
  std::vector<MenuEntry> bar;
  // The bad lines make the status kBadInputData, yet the good entries are still built.
  EXPECT_EQ(BuildMenuEntries(lines, &bar), Status::kBadInputData);
  ASSERT_EQ(bar.size(), 1u);
  EXPECT_EQ(bar[0].entries[0].title, "Bien");
  EXPECT_EQ(bar[0].entries.size(), 200u);  // commands past the 200th are refused
  std::vector<std::string> none;
  // A missing file gives kFileNotFound.
  EXPECT_EQ(MenuLinesOf(Slice::Of(kMenus + "NONE.PMT"), &none), Status::kFileNotFound);
}

std::string g_ran;
Status g_answer = Status::kOk;
// Stands in for the process dispatcher: it records the process name and parameters of each request
// and answers with g_answer, so the test picks each outcome.
Status RecordRequest(uint32_t code, Slice parameters) {
  g_ran = Str(ProcessName(ProcessNumberOf(code))) + " " + Str(parameters);
  return g_answer;
}

TEST_F(WindowsTest, MenuPickRunsItsRequestAndCloseIsRefusedWithTwoWindows) {
  SetProcessDispatcher(&RecordRequest);
  g_ran.clear();
  std::vector<MenuEntry> bar;
  ASSERT_EQ(BuildMainMenu(Slice::Of(kMenus + "SHOP.PMT"), &bar), Status::kOk);
  // BuildMainMenu appends the Help menu after the file's popups.
  EXPECT_EQ(bar.back().title, "&Help");  // message 0120 on every main window
  WindowRequest r;
  r.title = "Tessaly";
  r.menu = &bar;
  r.main_window = true;
  r.action = &MainMenuAction;
  Status s;
  WindowId m = Windows().OpenWindow(r, &s);
  ASSERT_NE(m, kNoWindow);
  auto* main = qobject_cast<QMainWindow*>(WindowWidget(m));
  // The first popup, built from the PMT's first line, holds the pick that sends "MantMain
  // CLIENTES".
  QMenu* files = main->menuBar()->actions()[0]->menu();
  ASSERT_NE(files, nullptr);
  Later([&] {
    files->actions()[0]->trigger();
    EXPECT_EQ(g_ran, "MantMain CLIENTES");
    // A pick the user cancels shows nothing; one that ends with a warning
    // shows it; neither closes the program's window.
    const size_t boxes = recorded_.boxes.size();
    g_answer = Status::kUserCanceled;
    files->actions()[0]->trigger();
    EXPECT_EQ(Windows().WindowCount(), 1);
    EXPECT_EQ(recorded_.boxes.size(), boxes);
    g_answer = Status::kOutOfData;
    files->actions()[0]->trigger();
    EXPECT_EQ(Windows().WindowCount(), 1);
    EXPECT_EQ(recorded_.boxes.size(), boxes + 1);
    g_answer = Status::kOk;
    WindowRequest other;
    other.kind = 2;
    Status st;
    WindowId second = Windows().OpenWindow(other, &st);
    main->close();  // two windows: refused with 0032
    EXPECT_EQ(Windows().WindowCount(), 2);
    ASSERT_FALSE(recorded_.boxes.empty());
    EXPECT_NE(recorded_.boxes.back().text.find("2 Windows"), std::string::npos);
    (void)Windows().CloseWindow(second, Status::kOk);
    // The reply is queued before close() because the close asks its question box during that call.
    recorded_.Answer(BoxButton::kYes);  // 0033 asked: yes
    main->close();
  });
  (void)Windows().RunWindow(m);
  EXPECT_EQ(Windows().WindowCount(), 0);
  // Reset so that later tests do not reach RecordRequest.
  SetProcessDispatcher(nullptr);
}

TEST_F(WindowsTest, EveryMenuOpensWithAltAndItsLetterAndF10OpensTheFirst) {
  // The letter a title marks with '&' stays; the others take the first
  // letter that no entry of the same menu took; a '&' that marks nothing
  // shows as itself.
  std::vector<MenuEntry> bar;
  // "Precios & tarifas" has a '&' followed by a space, which marks nothing, so it is shown
  // doubled. It takes 'P' because 'V' is already used. Fichas finds 'F' taken by Facturas and gets
  // 'i', F&echas keeps its 'e', Área gets its mark on 'r', and the separator "-" is left alone.
  ASSERT_EQ(BuildMenuEntries({"Ventas", "\tFacturas,X", "\tFichas,X", "\tF&echas,X", "V&ales",
                              "Precios & tarifas", "\t\xc1rea,X", "\t-,X"},
                             &bar),
            Status::kOk);
  AssignMnemonics(&bar);
  std::vector<std::string> titles;
  for (const MenuEntry& e : bar) titles.push_back(e.title);
  for (const MenuEntry& e : bar[0].entries) titles.push_back(e.title);
  for (const MenuEntry& e : bar[2].entries) titles.push_back(e.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"&Ventas", "V&ales", "&Precios && tarifas",
                                              "&Facturas", "F&ichas", "F&echas", "\xc1&rea", "-"}));

  std::string pmt = std::string(TESSALY_FIXTURES) + "/../../apps/tessaly/P1MENU.PMT";
  std::vector<MenuEntry> demo;
  ASSERT_EQ(BuildMainMenu(Slice::Of(pmt), &demo), Status::kOk);
  WindowRequest r;
  r.title = "Tessaly";
  r.menu = &demo;
  r.main_window = true;
  r.action = &MainMenuAction;
  Status s;
  WindowId m = Windows().OpenWindow(r, &s);
  ASSERT_NE(m, kNoWindow);
  auto* main = qobject_cast<QMainWindow*>(WindowWidget(m));
  QMenuBar* menus = main->menuBar();
  std::string letters;
  Later([&] {
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    // Each top menu must open with Alt and the letter after its '&', and every item inside it must
    // carry a '&'. The two Escapes close the popup and then leave the menu bar.
    for (QAction* a : menus->actions()) {
      QString title = a->text();
      qsizetype at = title.indexOf(QLatin1Char('&'));
      ASSERT_GE(at, 0) << title.toStdString();
      QChar letter = title[at + 1].toUpper();
      letters += static_cast<char>(letter.unicode());
      QTest::keyClick(main, static_cast<Qt::Key>(letter.unicode()), Qt::AltModifier);
      EXPECT_TRUE(a->menu()->isVisible()) << title.toStdString();
      for (QAction* item : a->menu()->actions()) {
        EXPECT_GE(item->text().indexOf(QLatin1Char('&')), 0) << item->text().toStdString();
      }
      QTest::keyClick(a->menu(), Qt::Key_Escape);
      QTest::keyClick(menus, Qt::Key_Escape);
    }
    // F10 opens the first menu.
    QTest::keyClick(main, Qt::Key_F10);
    EXPECT_TRUE(menus->actions().first()->menu()->isVisible());
    QTest::keyClick(menus->actions().first()->menu(), Qt::Key_Escape);
    (void)Windows().CloseWindow(m, Status::kOk);
  });
  (void)Windows().RunWindow(m);
  // Ficheros, Documentos, Impresos, Procesos, Utilidades, Salir and the
  // Help menu.
  EXPECT_EQ(letters, "FDIPUSH");
}

// The main window is shown explicitly. The grabs run 100 ms into the field window's loop, and
// closing that window ends RunWindow.
TEST_F(WindowsTest, ScreenshotsOfTheMainWindowAndAFieldWindow) {
  std::vector<MenuEntry> bar;
  std::string pmt = std::string(TESSALY_FIXTURES) + "/../../apps/tessaly/P1MENU.PMT";
  (void)BuildMainMenu(Slice::Of(pmt), &bar);
  WindowRequest r;
  r.title = "Tessaly";
  r.menu = &bar;
  r.main_window = true;
  r.action = &MainMenuAction;
  Status s;
  WindowId m = Windows().OpenWindow(r, &s);
  ASSERT_NE(m, kNoWindow);
  (void)Windows().SetStatusLine(m, "Tessaly");
  WindowWidget(m)->show();
  WindowId w = FieldWindow("'Cliente:':'A6','Nombre:':'A30','Saldo:':'29','Clave:':'P8'");
  (void)ScreenSetField(kMaskTyped, 2, "Ferreter\xed" "a Mart\xed" "nez");
  Later([&] {
    std::string dir = TESSALY_SCREENSHOTS;
    EXPECT_TRUE(WindowWidget(m)->grab().save(QString::fromStdString(dir + "/main_window.png")));
    EXPECT_TRUE(WindowWidget(w)->grab().save(QString::fromStdString(dir + "/field_window.png")));
    (void)Windows().CloseWindow(w, Status::kOk);
  }, 100);
  (void)Windows().RunWindow(w);
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
  // Window tests never need a display, also when the test list is gathered.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
