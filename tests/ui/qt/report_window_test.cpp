// The report window: a document printed to the screen, read and answered
// with the keyboard as the invoicing batch's confirmation is, with a
// screenshot.

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/environment_table.h"
#include "core/string_tables.h"
#include "core/flags.h"
#include "core/string_area.h"
#include "data/builtins/builtins_data.h"
#include "expr/functions.h"
#include "output/device_commands.h"
#include "output/report.h"
#include "tests/ui/qt/qt_fixture.h"
#include "ui/qt/qt_report_window.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// Runs `act` on the report window once it is open and running.
void WhenReportWindowOpens(std::function<void(QDialog*)> act) {
  // Polls every 10 ms for the report window. It is created before PrintToScreen starts the
  // window's own loop, so its ticks arrive inside that loop. After 1000 ticks (about ten seconds
  // at 10 ms) it gives up without calling act, and the test's checked flag stays false.
  auto* timer = new QTimer();
  // The count sits in a shared int so that every tick of the lambda, each holding its own copy of
  // the pointer, increments the same counter.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
    QDialog* d = ReportWindowDialog();
    if (++*tries > 1000) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    // Either the dialog has not been built yet or it is built but not yet shown; in both cases
    // wait for the next tick.
    if (d == nullptr || !d->isVisible()) return;
    // Stopped before act runs because qWaitForWindowActive spins the event loop, and a tick firing
    // then would run act a second time on the same dialog.
    timer->stop();
    timer->deleteLater();
    // Activating the dialog and waiting for it lets the focus checks (output->hasFocus,
    // QApplication::focusWidget) see an active window.
    d->activateWindow();
    (void)QTest::qWaitForWindowActive(d);
    act(d);
    // A failed check leaves no window waiting for keys that will not come.
    if (d->isVisible()) d->reject();
  });
  timer->start(10);
}

class ReportWindowTest : public QtWindowTest {
 protected:
  // Each test prints conf.pdc from a fresh temporary folder, with the function table rebuilt,
  // output installed and kInHnd and kCurFil set to 0.
  void SetUp() override {
    QtWindowTest::SetUp();
    ResetFunctions();
    InstallDataBuiltinFunctions();
    InstallOutput();
    SetWord(kInHnd, 0);
    SetWord(kCurFil, 0);
    std::string pattern = (fs::temp_directory_path() / "tessaly-report-window-XXXXXX").string();
    // mkdtemp writes its unique suffix over the XXXXXX in place, which is why the string's own
    // buffer is passed rather than a copy.
    dir_ = mkdtemp(pattern.data());
    // A confirmation of forty lines, longer than the window, in Windows-1252.
    std::string text =
        " 1  1Comercial Tessaly, S.L.                 CONFIRMACI\xd3N DE FACTURA\r\n"
        " 3  1Cliente:|" + std::string(6, '\\') + "|" + std::string(30, '\\') +
        "\x17,'C00095','S\xe1nchez Ib\xe1\xf1" "ez, Roc\xedo'\r\n"
        " 5  1Albar\xe1n    Fecha                Total\r\n";
    // Rows 6 to 45: for i = 0 snprintf gives " 6  1" and the row reads " 6  1A25/000010 03/01/2025
    // ...". The 8-byte buffer holds the five characters and the terminator.
    for (int i = 0; i < 40; ++i) {
      char row[8];
      std::snprintf(row, sizeof row, "%2d  1", 6 + i);
      text += row + ("A25/0000" + std::to_string(10 + i)) + " 03/01/2025 |####,##0.00\x17,532.92\r\n";
    }
    // 40 rows of 532.92 make 21316.80, which the first test expects formatted as "21,316.80" at
    // the end of the shown text.
    text += "47  1Total a facturar     |####,##0.00\x17,21316.80\r\n";
    std::ofstream(dir_ / "conf.pdc", std::ios::binary) << text;
  }
  // The button labels go back to empty so the next test sees the default single Cancel button.
  void TearDown() override {
    (void)SetEnvironment(kEnvButtonLabels, "");
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    QtWindowTest::TearDown();
  }

  // Blocks until the report window closes; WhenReportWindowOpens does its checks and key presses
  // while this call is still running.
  Status PrintToScreen() {
    AreaMark mark;
    std::string document = (dir_ / "conf.pdc").string();
    PrintRequest request;
    request.device_spec = "CON /LP:0 /WD:80";
    request.document = Slice::Of(document);
    request.progress_mode = "NONE";
    return mark.Release(PrintDocument(request));
  }

  fs::path dir_;
};

// The three labels become the buttons button0 to button2 in order, and the index of the button
// pressed ends up in kCurEdFld.
TEST_F(ReportWindowTest, ShowsTheDocumentAndAnswersTheButtonPressedWithTheKeyboard) {
  ASSERT_EQ(SetEnvironment(kEnvButtonLabels, "Cancelar,Saltar,Confirmar"), Status::kOk);
  // A screen of 800 by 600 (SCRWID, SCRHIG), so that forty lines do not fit
  // whatever the line height of the fixed-pitch font.
  ASSERT_EQ(strtab::Set(strtab::kEnvironment, 1, "tessaly SCRWID=800 SCRHIG=600"), Status::kOk);
  // Seeded with 7, a value no button has, so an unanswered window can be told apart from a press
  // of button 0.
  SetWord(kCurEdFld, 7);
  bool checked = false;
  WhenReportWindowOpens([&](QDialog* d) {
    EXPECT_EQ(d->windowTitle(), QStringLiteral("ReportWin"));
    EXPECT_TRUE(d->isModal());
    auto* output = d->findChild<QPlainTextEdit*>(QStringLiteral("output"));
    ASSERT_NE(output, nullptr);
    EXPECT_TRUE(output->isReadOnly());
    EXPECT_TRUE(output->hasFocus()) << "the text takes the keys first";
    const QString text = output->toPlainText();
    EXPECT_TRUE(text.startsWith(QStringLiteral(
        "Comercial Tessaly, S.L.                 CONFIRMACI\u00d3N DE FACTURA\n\n"
        "Cliente: C00095 S\u00e1nchez Ib\u00e1\u00f1" "ez, Roc\u00edo")))
        << text.left(200).toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nTotal a facturar        21,316.80")))
        << text.right(80).toStdString();
    for (int i = 0; i < 3; ++i) {
      auto* b = d->findChild<QPushButton*>(QStringLiteral("button%1").arg(i));
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->text(), QStringList({"Cancelar", "Saltar", "Confirmar"})[i]);
    }
    (void)d->grab().save(QString(TESSALY_SCREENSHOTS) + "/report_window.png");

    // The page keys scroll the text; Enter in the text presses nothing.
    QScrollBar* bar = output->verticalScrollBar();
    // An ASSERT here returns only from the lambda; the reject in WhenReportWindowOpens then closes
    // the window, and checked stays false.
    ASSERT_GT(bar->maximum(), 0) << "forty lines do not fit";
    QTest::keyClick(output, Qt::Key_PageDown);
    QTest::keyClick(output, Qt::Key_PageDown);
    EXPECT_GT(bar->value(), 0);
    QTest::keyClick(output, Qt::Key_Return);
    EXPECT_TRUE(d->isVisible());
    (void)d->grab().save(QString(TESSALY_SCREENSHOTS) + "/report_window_scrolled.png");

    // Tab reaches the buttons; Enter presses the one with the focus.
    QTest::keyClick(output, Qt::Key_Tab);
    // From the text, up to three more Tabs are pressed until button2 has the focus; with three
    // buttons this bounds the walk.
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < 3 && focus != nullptr &&
                    focus->objectName() != QStringLiteral("button2");
         ++i) {
      QTest::keyClick(focus, Qt::Key_Tab);
      focus = QApplication::focusWidget();
    }
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->objectName(), QStringLiteral("button2"));
    checked = true;
    QTest::keyClick(focus, Qt::Key_Return);
  });
  EXPECT_EQ(PrintToScreen(), Status::kOk) << GetDetail().str();
  EXPECT_TRUE(checked);
  // Once PrintDocument has returned, the dialog accessor gives null again.
  EXPECT_EQ(ReportWindowDialog(), nullptr);
  EXPECT_EQ(Word(kCurEdFld), 2) << "Confirmar is button 2";
  (void)strtab::Set(strtab::kEnvironment, 1, "");
}

// TearDown cleared kEnvButtonLabels, so with no labels set the window shows one button, labelled
// Cancel.
TEST_F(ReportWindowTest, EscClosesWithoutAnAnswerAndOneCancelButtonByDefault) {
  SetWord(kCurEdFld, 7);
  bool checked = false;
  WhenReportWindowOpens([&](QDialog* d) {
    auto* only = d->findChild<QPushButton*>(QStringLiteral("button0"));
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(d->findChild<QPushButton*>(QStringLiteral("button1")), nullptr);
    checked = true;
    QTest::keyClick(d->findChild<QPlainTextEdit*>(QStringLiteral("output")), Qt::Key_Escape);
  });
  EXPECT_EQ(PrintToScreen(), Status::kOk) << GetDetail().str();
  EXPECT_TRUE(checked);
  EXPECT_EQ(Word(kCurEdFld), 7) << "Esc answers no button";
}

}  // namespace
}  // namespace tessaly
