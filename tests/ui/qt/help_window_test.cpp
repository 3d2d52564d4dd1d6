// The help window on the offscreen platform: the demo's pages, followed and
// left with the keyboard only.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>
#include <string>

#include "core/message_box.h"
#include "core/process.h"
#include "ui/qt/qt_help_window.h"
#include "qt_fixture.h"

namespace tessaly {
namespace {

class HelpWindowTest : public QtWindowTest {
 protected:
  static std::string Demo(const char* name) {
    return std::string(TESSALY_FIXTURES) + "/../../apps/tessaly/" + name;
  }
};

TEST_F(HelpWindowTest, PagesOpenInTheProgramsOwnWindowAndLinksAreFollowedWithTheKeyboard) {
  // Help never needs a web browser: the page asked for opens in the help
  // window, read in its own charset (the accents of the Spanish pages).
  ASSERT_EQ(ShowHelpPage(Slice::Of(Demo("TYindex.html"))), Status::kOk);
  QWidget* window = HelpWindowWidget();
  QTextBrowser* browser = HelpBrowser();
  ASSERT_NE(window, nullptr);
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle().toStdString(), "Tessaly");
  EXPECT_TRUE(browser->toPlainText().contains(QString::fromUtf8("Ayuda en espa\xc3\xb1ol")));

  // Tab to the first link, Enter follows it; Alt+Left comes back and
  // Alt+Right goes again, as the buttons do, each with a letter for Alt.
  QTest::keyClick(browser, Qt::Key_Tab);
  QTest::keyClick(browser, Qt::Key_Return);
  EXPECT_EQ(browser->source().fileName().toStdString(), "TYindex_es.html");
  EXPECT_TRUE(browser->toPlainText().contains(QString::fromUtf8("facturaci\xc3\xb3n")));
  QStringList buttons;
  for (QPushButton* b : window->findChildren<QPushButton*>()) buttons << b->text();
  EXPECT_EQ(buttons.join(QLatin1Char(',')).toStdString(), "&Back,&Forward,&Home,&Close");
  QTest::keyClick(browser, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(browser->source().fileName().toStdString(), "TYindex.html");
  QTest::keyClick(browser, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(browser->source().fileName().toStdString(), "TYindex_es.html");

  // The same window serves the next request; Esc closes it.
  ASSERT_EQ(ShowHelpPage(Slice::Of(Demo("TYCLI.html"))), Status::kOk);
  EXPECT_EQ(HelpWindowWidget(), window);
  EXPECT_EQ(browser->source().fileName().toStdString(), "TYCLI.html");
  QTest::keyClick(browser, Qt::Key_Escape);
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(recorded_.boxes.empty());
}

TEST_F(HelpWindowTest, ALinkToAMissingPageIsSaidInTheWindow) {
  QString dir = QDir::temp().filePath(QStringLiteral("tessaly_help_test"));
  QDir().mkpath(dir);
  QFile page(dir + "/a.html");
  ASSERT_TRUE(page.open(QIODevice::WriteOnly));
  page.write("<html><head><title>A</title></head><body><a href=\"gone.html\">x</a></body></html>");
  page.close();
  ASSERT_EQ(ShowHelpPage(Slice::Of((dir + "/a.html").toStdString())), Status::kOk);
  QTextBrowser* browser = HelpBrowser();
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowActive(HelpWindowWidget()));
  std::string said;
  QTimer::singleShot(0, [&] {
    QWidget* box = QApplication::activeModalWidget();
    ASSERT_NE(box, nullptr);
    said = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text().toStdString();
    QTest::keyClick(box, Qt::Key_Return);
  });
  QTest::keyClick(browser, Qt::Key_Tab);
  QTest::keyClick(browser, Qt::Key_Return);
  EXPECT_NE(said.find("gone.html"), std::string::npos) << said;
  EXPECT_EQ(browser->source().fileName().toStdString(), "a.html");
  HelpWindowWidget()->close();
}

}  // namespace
}  // namespace tessaly
