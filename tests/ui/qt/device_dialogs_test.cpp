// The device selection dialog and the file dialog kinds on the desktop,
// driven with the keyboard, with screenshots.

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/flags.h"
#include "core/string_area.h"
#include "output/device_dialogs.h"
#include "platform/paths.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/qt/qt_fixture.h"
#include "ui/qt/qt_device_dialogs.h"

namespace tessaly {
namespace {

// Runs `act` on the modal widget of type T once it is open and running.
template <typename T>
void WhenModal(std::function<void(T*)> act) {
  // The timer has no parent and is started before the modal call, so it fires from inside the
  // dialog's own event loop and deletes itself once the dialog is found.
  auto* timer = new QTimer();
  // The counter is shared so that every copy of the lambda counts the same ticks.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
    auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    // Polling gives up after 1000 ticks, about 10 s at the 10 ms interval, without running `act`.
    if (++*tries > 1000) timer->stop();
    // A modal widget that is not shown yet is waited for, not acted on.
    if (widget == nullptr || !widget->isVisible()) return;
    // The timer stops before `act` runs, so `act` runs once even while it sends events.
    timer->stop();
    timer->deleteLater();
    act(widget);
  });
  timer->start(10);
}

class DeviceDialogsTest : public QtWindowTest {
 protected:
  void SetUp() override {
    QtWindowTest::SetUp();
    SetWord(kInHnd, 0);
    // Each test must return the string area to this mark, so results read through an AreaMark must
    // go out of scope before TearDown.
    depth_ = Area().Mark();
  }
  void TearDown() override {
    EXPECT_EQ(Area().Mark(), depth_);
    QtWindowTest::TearDown();
  }
  int depth_ = 0;
};

TEST_F(DeviceDialogsTest, ChoosesASerialPortWithTheKeyboard) {
  bool checked = false;
  WhenModal<QDialog>([&](QDialog* d) {
    auto* names = d->findChild<QListWidget*>(QStringLiteral("deviceNames"));
    auto* lines = d->findChild<QLineEdit*>(QStringLiteral("lines"));
    auto* view = d->findChild<QLineEdit*>(QStringLiteral("view"));
    auto* speed = d->findChild<QComboBox*>(QStringLiteral("speed"));
    auto* config = d->findChild<QPushButton*>(QStringLiteral("lptConfig"));
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Device Selection"));
    // The proposal LPT1 starts selected, and its /LP:66 fills the lines field with 66.
    EXPECT_EQ(names->count(), 13);
    EXPECT_EQ(names->currentItem()->text(), QStringLiteral("LPT1")) << "the proposal is selected";
    EXPECT_EQ(lines->text(), QStringLiteral("66"));
    EXPECT_EQ(view->text(), QStringLiteral("Y"));
    EXPECT_TRUE(config->isEnabled());
    EXPECT_FALSE(speed->isEnabled());
    EXPECT_FALSE(view->isEnabled()) << "a printer is not viewed";
    (void)d->grab().save(QString(TESSALY_SCREENSHOTS) + "/device_selection.png");
    // Down to COM1: (eight rows below LPT1), then the speed one step down.
    for (int i = 0; i < 8; ++i) QTest::keyClick(names, Qt::Key_Down);
    EXPECT_EQ(names->currentItem()->text(), QStringLiteral("COM1:"));
    EXPECT_TRUE(speed->isEnabled());
    EXPECT_FALSE(config->isEnabled());
    // The speed box takes focus first, so that Down changes its choice and not the list's.
    speed->setFocus();
    QTest::keyClick(speed, Qt::Key_Down);
    (void)d->grab().save(QString(TESSALY_SCREENSHOTS) + "/device_selection_com.png");
    // The flag is set before Return, because Return closes the dialog and SelectDevice returns.
    checked = true;
    QTest::keyClick(names, Qt::Key_Return);
  });
  // The mark frees the returned slices at the end of the test body, before TearDown compares the
  // depth.
  AreaMark mark;
  Slice chosen = SelectDevice("LPT1 /LP:66");
  EXPECT_TRUE(checked);
  // The device is replaced by COM1 with its speed settings, and the /LP:66 option of the proposal
  // stays.
  EXPECT_EQ(chosen.str(), "COM1:4800,N,8,1 /LP:66");
  EXPECT_EQ(SelectedDevice().str(), "COM1:4800,N,8,1 /LP:66");
}

TEST_F(DeviceDialogsTest, ConfirmingWithoutADeviceWarnsAndStays) {
  WhenModal<QDialog>([&](QDialog* d) {
    auto* ok = d->findChild<QPushButton*>(QStringLiteral("ok"));
    // With no device chosen, OK records one message box and the dialog stays open. Escape then
    // cancels, and the result is empty.
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_TRUE(d->isVisible()) << "the dialog stays";
    QTest::keyClick(d, Qt::Key_Escape);
  });
  AreaMark mark;
  EXPECT_EQ(SelectDevice("").str(), "");
  ASSERT_EQ(recorded_.boxes.size(), 1u);
  EXPECT_EQ(recorded_.boxes[0].text, "No Selection done");
}

TEST_F(DeviceDialogsTest, SavesATextFileOfKindEight) {
  testing::TempFolder temp;
  const std::string& dir = temp.path();
  std::string title;
  QStringList filters;
  WhenModal<QFileDialog>([&](QFileDialog* d) {
    title = d->windowTitle().toStdString();
    filters = d->nameFilters();
    // The dialog is moved into the temporary folder, so the returned path can be predicted.
    d->setDirectory(QString::fromStdString(dir));
    auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setText(QStringLiteral("listado"));
    (void)d->grab().save(QString(TESSALY_SCREENSHOTS) + "/device_file_dialog.png");
    QTest::keyClick(name, Qt::Key_Return);
  });
  AreaMark mark;
  // Kind 8 gives the text-file title and filters checked below.
  Slice chosen = ChooseOutputFile(8, true);
  EXPECT_EQ(title, "Text Files (*.TXT)");
  EXPECT_EQ(filters, (QStringList{QStringLiteral("Text Files (*.TXT *.txt)"),
                                  QStringLiteral("All Files (*)")}));
  // The chosen path is translated to the native form, and the .txt suffix has been added to the
  // typed name.
  EXPECT_EQ(platform::TranslatePath(chosen.view()), dir + "/listado.txt");
}

}  // namespace
}  // namespace tessaly
