// The line pad on the offscreen platform, used with the keyboard: lines
// changed, added and deleted, confirmed with Ctrl+End or cancelled with Esc,
// and taken back to the lines when the owner does not accept them.

#include "ui/line_pad.h"

#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/string_area.h"
#include "core/text.h"
#include "qt_fixture.h"
#include "ui/grid.h"

namespace tessaly {
namespace {

class LinePadTest : public QtWindowTest {
 protected:
  void TearDown() override {
    GridResetAll();
    QtWindowTest::TearDown();
  }

  static QTableWidget* View() { return qobject_cast<QTableWidget*>(ListViewWidget(GridView())); }
  static QLineEdit* Editor(int field) {
    return qobject_cast<QLineEdit*>(FieldWidget(GridWindow(), field));
  }
  // Types into the editor of `field` and presses `key` there.
  static void Type(int field, const char* text, Qt::Key key) {
    QLineEdit* e = Editor(field);
    ASSERT_NE(e, nullptr) << field;
    if (*text != '\0') {
      e->selectAll();
      QTest::keyClicks(e, text);
    }
    QTest::keyClick(e, key);
  }
  static void OnView(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(View(), key, modifiers);
  }

  // "date amount" per line, joined with ';'.
  static std::string Text(const LineTable& lines) {
    std::string out;
    for (int row = 1; row <= lines.used_rows(); ++row) {
      AreaMark mark;
      if (!out.empty()) out += ";";
      out += Trim(lines.Cell(row, 1)).str() + " " + Trim(lines.Cell(row, 2)).str();
    }
    return out;
  }

  LinePadRequest Request() {
    LinePadRequest r;
    r.title = "Vencimientos";
    r.field_list = "'Fecha':'D8','Importe':'29'";
    r.max_lines = 5;
    r.fill = [](LineTable& lines) {
      for (const char* date : {"20270115", "20270215"}) {
        const int row = lines.AppendRow();
        (void)lines.SetCell(row, 1, date);
        (void)lines.SetCell(row, 2, "50.00");
      }
      return Status::kOk;
    };
    r.save = [this](const LineTable& lines) {
      saved_ = Text(lines);
      ++saves_;
      return Status::kOk;
    };
    return r;
  }

  // Runs the user's keys once the pad shows; a pad they left open is
  // closed as a failure.
  static void User(std::function<void()> keys) {
    Later([keys] {
      keys();
      Later([] {
        if (Windows().WindowCount() > 0) {
          ADD_FAILURE() << "the pad was left open";
          Windows().CloseAllWindows();
        }
      }, 100);
    });
  }

  std::string saved_;
  int saves_ = 0;
};

TEST_F(LinePadTest, LinesChangedAddedAndDeletedWithTheKeyboardReachTheOwnersSave) {
  User([] {
    ASSERT_EQ(GridRows()->used_rows(), 2);
    EXPECT_EQ(WindowWidget(GridWindow())->windowTitle().toStdString(), "Vencimientos");
    EXPECT_EQ(View()->horizontalHeaderItem(0)->text().toStdString(), "Fecha");
    EXPECT_EQ(View()->horizontalHeaderItem(1)->text().toStdString(), "Importe");
    // Enter edits the selected line; past its last cell it is kept.
    OnView(Qt::Key_Return);
    ASSERT_EQ(GridEditedRow(), 1);
    Type(1, "", Qt::Key_Tab);
    Type(2, "70", Qt::Key_Return);
    EXPECT_EQ(GridEditedRow(), 0);
    // Down to the last line, Down again adds one.
    OnView(Qt::Key_Down);
    OnView(Qt::Key_Down);
    ASSERT_EQ(GridEditedRow(), 3);
    Type(1, "15032027", Qt::Key_Tab);
    Type(2, "30", Qt::Key_Return);
    // F9 on the second line inserts one before it; F8 then deletes it
    // again, and the second line too.
    (void)GridScrollTo(0, 2);
    OnView(Qt::Key_F9);
    ASSERT_EQ(GridEditedRow(), 2);
    EXPECT_EQ(GridRows()->used_rows(), 4);
    Type(1, "", Qt::Key_Escape);
    OnView(Qt::Key_F8);
    OnView(Qt::Key_F8);
    EXPECT_EQ(GridRows()->used_rows(), 2);
    (void)WindowWidget(GridWindow())->grab().save(QString(TESSALY_SCREENSHOTS) + "/line_pad.png");
    OnView(Qt::Key_End, Qt::ControlModifier);
  });
  EXPECT_EQ(RunLinePad(Request()), Status::kOk) << GetDetail().str();
  EXPECT_EQ(saves_, 1);
  EXPECT_EQ(saved_, "20270115 70.00;20270315 30.00");
  EXPECT_EQ(Windows().WindowCount(), 0);
  EXPECT_EQ(ScreenInstanceCount(), 0);
}

TEST_F(LinePadTest, EscCancelsAndAnOwnerThatRefusesGetsTheLinesBack) {
  User([] { OnView(Qt::Key_Escape); });
  EXPECT_EQ(RunLinePad(Request()), Status::kUserCanceled);
  EXPECT_EQ(saves_, 0);

  // The first confirm is refused: the window comes again with the line
  // as changed, and the second confirm saves it.
  LinePadRequest r = Request();
  int asked = 0;
  r.accept = [&asked](const LineTable&) { return ++asked > 1; };
  User([] {
    OnView(Qt::Key_Return);
    Type(1, "", Qt::Key_Tab);
    Type(2, "60", Qt::Key_Return);
    OnView(Qt::Key_End, Qt::ControlModifier);
    Later([] {
      ASSERT_NE(GridRows(), nullptr);
      AreaMark mark;
      EXPECT_EQ(Trim(GridRows()->Cell(1, 2)).str(), "60.00");
      OnView(Qt::Key_End, Qt::ControlModifier);
    });
  });
  EXPECT_EQ(RunLinePad(r), Status::kOk);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(saved_, "20270115 60.00;20270215 50.00");
}

}  // namespace
}  // namespace tessaly
