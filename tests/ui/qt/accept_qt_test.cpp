// The data capture window on the offscreen platform, used with the keyboard
// and the mouse as a person would.

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <functional>
#include <string>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/process.h"
#include "core/hooks.h"
#include "core/message_box.h"
#include "core/runtime_arrays.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "expr/evaluator.h"
#include "expr/variables.h"
#include "ui/accept.h"
#include "ui/qt/qt_windows.h"
#include "ui/screen.h"
#include "qt_fixture.h"

namespace tessaly {
namespace {

// Evaluates the expression inside its own AreaMark and copies the text out as a std::string, which
// is built before the mark's destructor runs. A failed evaluation yields its status code in angle
// brackets, so a mismatch shows the code in the test output.
std::string Eval(const char* expression) {
  AreaMark mark;
  Slice v = EvaluateToText(Slice(expression));
  return v.ok() ? v.str() : "<" + std::to_string(v.status().code()) + ">";
}

// Each test queues its user actions with Later and then makes the blocking capture call, so the
// actions run while the capture window is open. The helpers below look up controls of whatever
// window is on top at that moment.
class AcceptQtTest : public QtWindowTest {
 protected:
  // Field numbers start at 1, in the order of the capture list. qobject_cast yields nullptr when
  // the field's widget is missing or is not a line edit.
  static QLineEdit* Edit(int field) {
    return qobject_cast<QLineEdit*>(FieldWidget(Windows().TopWindow(), field));
  }
  // The control the input is in: the current field's.
  static QWidget* Focused() {
    // With no capture running there is no current instance, and the result is nullptr.
    ScreenInstance* inst = ScreenCurrentInstance();
    return inst != nullptr ? FieldWidget(Windows().TopWindow(), inst->current_field) : nullptr;
  }
  // Types into the current field and presses a key there.
  static void Key(const char* text, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = Focused();
    // An ASSERT in a helper returns only from Key, so the calling lambda goes on; the failure is
    // still recorded for the test.
    ASSERT_NE(focus, nullptr);
    // An empty text presses only the key, as Key("", Qt::Key_Tab) does to move on without typing.
    if (*text != '\0') QTest::keyClicks(focus, text);
    QTest::keyClick(focus, key, modifiers);
  }
};

// Three fields, each given as a quoted label, a quoted format and the variable that receives the
// value. The tests address them as fields 1, 2 and 3 in this order.
constexpr char kList[] = "'Nombre:':'A12':NOM$,'Kilos:':'N4':KG#,'Nota:':'A6':NOTA$";

TEST_F(AcceptQtTest, TypingAndEnterOnTheLastFieldConfirmsEveryField) {
  int width = 0;
  Later([&] {
    WindowId w = Windows().TopWindow();
    ASSERT_NE(Edit(1), nullptr);
    EXPECT_EQ(Focused(), Edit(1)) << "the first field has the input";
    // Read while the window is open, since after the capture returns no window is left to measure.
    width = WindowWidget(w)->width();
    // Return on a field that is not the last moves the input on. Only the last field's Return
    // confirms, as the checks on all three variables below show.
    Key("Rosa", Qt::Key_Return);
    Key("12", Qt::Key_Tab);
    (void)WindowWidget(w)->grab().save(QString(TESSALY_SCREENSHOTS) + "/capture_window.png");
    Key("ok", Qt::Key_Return);
  });
  AcceptResult r = AcceptAndStore("Pesada", kList);
  ASSERT_EQ(r.status, Status::kOk) << GetDetail().str();
  // A confirmed capture reports last key 0, where the cancel cases below report 3.
  EXPECT_EQ(r.last_key, 0);
  EXPECT_EQ(Eval("NOM$"), "Rosa");
  EXPECT_EQ(Eval("KG#"), "12");
  EXPECT_EQ(Eval("NOTA$"), "ok");
  EXPECT_EQ(Windows().WindowCount(), 0);
  EXPECT_EQ(ScreenInstanceCount(), 0);
  // At least 25 columns and the two margin columns.
  EXPECT_GE(width, CellsWidth(27));
}

TEST_F(AcceptQtTest, KeysThatDoNotConfirmLeaveEverythingAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> user;
  };
  // Every case ends without confirming: either Esc, or a move between fields followed by closing
  // the window itself.
  const Case cases[] = {
      {"Esc after typing", [] { Key("Luis", Qt::Key_Escape); }},
      {"Shift+Tab, then the frame closed",
       [] {
         Key("Luis", Qt::Key_Return);
         Key("7", Qt::Key_Backtab);
         WindowWidget(Windows().TopWindow())->close();
       }},
      {"PgUp, then the frame closed",
       [] {
         Key("Luis", Qt::Key_PageUp);
         WindowWidget(Windows().TopWindow())->close();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last-values slot and NOM$ are set before each case. The checks after it then show that
    // neither the variable nor the stored defaults took what was typed.
    ASSERT_EQ(strtab::Set(strtab::kLanguage, kLastValuesSlot, "'Ana','3','x'"), Status::kOk);
    {
      AreaMark mark;
      ASSERT_FALSE(Evaluate("NOM$='antes'").failed());
    }
    Later(c.user);
    AcceptResult r = AcceptAndStore("", kList);
    EXPECT_EQ(r.status, Status::kUserCanceled);
    EXPECT_EQ(r.last_key, 3);
    EXPECT_EQ(Eval("NOM$"), "antes");
    EXPECT_EQ(strtab::Get(strtab::kLanguage, kLastValuesSlot).str(), "'Ana','3','x'");
    EXPECT_EQ(Windows().WindowCount(), 0);
    EXPECT_EQ(ScreenInstanceCount(), 0);
  }
}

TEST_F(AcceptQtTest, TheOkButtonTakesWhatWasTypedAndTheLastValuesAreTheDefaults) {
  ASSERT_EQ(strtab::Set(strtab::kLanguage, kLastValuesSlot, "'Ana','3','x'"), Status::kOk);
  Later([] {
    // The stored last values 'Ana','3','x' fill fields 1 to 3 as their starting text.
    EXPECT_EQ(Edit(1)->text().toStdString(), "Ana");
    EXPECT_EQ(Edit(3)->text().toStdString(), "x");
    // Tab with nothing typed keeps 'Ana' and moves to field 2, whose text '3' is then selected.
    Key("", Qt::Key_Tab);
    QTest::keyClicks(Focused(), "9");
    QPushButton* ok = nullptr;
    for (QPushButton* b : WindowWidget(Windows().TopWindow())->findChildren<QPushButton*>()) {
      if (b->text() == "Ok") ok = b;
    }
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
  });
  AcceptResult r = AcceptAndStore("", kList);
  ASSERT_EQ(r.status, Status::kOk) << GetDetail().str();
  EXPECT_EQ(Eval("NOM$"), "Ana");
  EXPECT_EQ(Eval("KG#"), "9") << "the text of a field entered is selected, so typing replaces it";
  // The values list pads each field to its format's width, so the N4 field is held as three spaces
  // and the digit. KG# itself reads "9".
  EXPECT_EQ(r.values, "'Ana','   9','x'");
}

TEST_F(AcceptQtTest, TypedDatesGiveTheDateOrAVisibleRefusalAtTheField) {
  // A two-digit-year field still takes a four-digit year from the keyboard;
  // what cannot be read as a date is said, and the field keeps the input.
  struct Case {
    const char* typed;
    const char* stored;  // empty: refused
  } cases[] = {
      {"01/06/2025", "20250601"}, {"01062025", "20250601"}, {"010625", "20250601"},
      {"01/06/25", "20250601"},   {"x", ""},                {"31/02/2025", ""},
  };
  // Day first, as a Spanish shop writes dates.
  ASSERT_EQ(strtab::Set(strtab::kEnvironment, 4, "ES"), Status::kOk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The recorder of message boxes is shared across cases and cleared, so each case counts only
    // its own boxes.
    recorded_.boxes.clear();
    bool still_open = false;
    Later([&] {
      Key(c.typed, Qt::Key_Return);
      // An accepted date confirms the single field on Return and ends the capture. Only a refused
      // date leaves the window open to inspect and close with Esc.
      if (*c.stored != '\0') return;
      // Checked before Esc: the window must still be the only one, and the input must still be in
      // field 1.
      still_open = Windows().WindowCount() == 1 && Focused() == Edit(1);
      Key("", Qt::Key_Escape);
    });
    AcceptResult r = AcceptAndStore("", "'Desde:':'D8':DESDE$");
    if (*c.stored != '\0') {
      EXPECT_EQ(r.status, Status::kOk);
      // The field stores year, month and day as eight digits, so 01/06/25 read day first becomes
      // 20250601.
      EXPECT_EQ(Eval("DESDE$"), c.stored);
      EXPECT_TRUE(recorded_.boxes.empty());
    } else {
      EXPECT_EQ(r.status, Status::kUserCanceled);
      EXPECT_TRUE(still_open) << "the refused field keeps the input";
      ASSERT_EQ(recorded_.boxes.size(), 1u);
      EXPECT_EQ(recorded_.boxes[0].text, std::string("Value not accepted: ") + c.typed);
      EXPECT_EQ(recorded_.boxes[0].icon, BoxIcon::kWarning);
    }
  }
  (void)strtab::Set(strtab::kEnvironment, 4, "");
}

TEST_F(AcceptQtTest, CancelarBesideOkCancelsAsEscDoes) {
  ASSERT_EQ(strtab::Set(strtab::kLanguage, kLastValuesSlot, "'Ana','3','x'"), Status::kOk);
  {
    AreaMark mark;
    ASSERT_FALSE(Evaluate("NOM$='antes'").failed());
  }
  QString cancel_text;
  bool left_of_ok = false;
  Later([&] {
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    // Any button not labelled Ok is taken as the cancel button, which holds while the window has
    // just these two.
    for (QPushButton* b : WindowWidget(Windows().TopWindow())->findChildren<QPushButton*>()) {
      if (b->text() == "Ok") ok = b;
      else cancel = b;
    }
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(cancel, nullptr);
    cancel_text = cancel->text();
    // True only when the cancel button's right edge lies left of the Ok button's left edge, with
    // no overlap.
    left_of_ok = cancel->geometry().right() < ok->geometry().left();
    Key("Luis", Qt::Key_Tab);
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  AcceptResult r = AcceptAndStore("", kList);
  EXPECT_EQ(r.status, Status::kUserCanceled);
  // The ampersand marks the C as the button's keyboard mnemonic in Qt.
  EXPECT_EQ(cancel_text.toStdString(), "&Cancel");
  EXPECT_TRUE(left_of_ok);
  EXPECT_EQ(Eval("NOM$"), "antes");
  EXPECT_EQ(Windows().WindowCount(), 0);
}

TEST_F(AcceptQtTest, TheDemoCompanyCaptureShowsTheCompanyAndEscChangesNothing) {
  const std::string app = std::string(TESSALY_FIXTURES) + "/../../apps/tessaly";
  ASSERT_EQ(SetEnvironment(kEnvDefaultFolder, Slice::Of(app)), Status::kOk);
  {
    AreaMark mark;
    // EMPRESA$ and NIFEMP$ are set first, so the capture shows them as the starting text of fields
    // 1 and 2.
    ASSERT_FALSE(Evaluate("EMPRESA$='Comercial Tessaly, S.L.';NIFEMP$='B12345674'").failed());
  }
  Later([] {
    WindowId w = Windows().TopWindow();
    ASSERT_NE(Edit(1), nullptr);
    EXPECT_EQ(Edit(1)->text().toStdString(), "Comercial Tessaly, S.L.");
    EXPECT_EQ(Edit(2)->text().toStdString(), "B12345674");
    (void)WindowWidget(w)->grab().save(QString(TESSALY_SCREENSHOTS) + "/company_capture.png");
    Key("Otra", Qt::Key_Escape);
  }, 50);
  // The process returns kOk even though the capture inside it was cancelled with Esc. The
  // unchanged EMPRESA$ below is what shows the typed text was dropped.
  ASSERT_EQ(AcceptRunProcess(kProcAcceptRun, "TYEMPR,1,56,6,0,,0"), Status::kOk)
      << GetDetail().str();
  EXPECT_EQ(Eval("EMPRESA$"), "Comercial Tessaly, S.L.");
  EXPECT_EQ(Windows().WindowCount(), 0);
  EXPECT_EQ(ScreenInstanceCount(), 0);
}

}  // namespace
}  // namespace tessaly
