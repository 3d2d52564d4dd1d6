// The file services' dialogs on the desktop: folder and file dialogs
// answered as a user would, the selection window for an item, the progress
// dialog and its Cancel, the answers of a batch INPUT file, and the Copy,
// Reorg and STATSTEPS paths from start to end.

#include "data/io/choices.h"

#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QFileSystemModel>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/flags.h"
#include "core/message_box.h"
#include "core/process.h"
#include "core/startup_services.h"
#include "core/string_area.h"
#include "data/records/backup.h"
#include "platform/paths.h"
#include "proc/commands.h"
#include "proc/procedures.h"
#include "tests/data/relup_fixture.h"
#include "tests/proc/proc_fixture.h"
#include "tests/support/temp_folder.h"
#include "ui/qt/qt_choices.h"
#include "ui/qt/qt_windows.h"
#include "ui/screen.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

// QApplication keeps references to argc and argv for its whole life, so they are static. The
// repeated calls from each SetUp reuse the same storage.
void InstallDesktop() {
  static int argc = 1;
  static char name[] = "ui_qt_tests";
  static char* argv[] = {name, nullptr};
  InstallQtWindows(&argc, argv);
}

// Runs `act` on the modal widget of type T once it is open and running.
template <typename T>
void WhenOpen(std::function<void(T*)> act) {
  // The timer polls every 10 ms from whatever event loop the code under test runs for its dialog.
  // WhenOpen must therefore be called before the blocking call, and it returns at once.
  auto* timer = new QTimer();
  // Shared, so every copy of the lambda counts the same tries.
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
    auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    // After 1000 ticks, about ten seconds, the polling stops. The tick that stops it may still run
    // act if the dialog has just appeared.
    if (++*tries > 1000) timer->stop();
    if (widget == nullptr || !widget->isVisible()) return;
    // Stopped before act runs, so act runs only once even if it closes the dialog or starts work
    // of its own. deleteLater frees the timer once control returns to the event loop.
    timer->stop();
    timer->deleteLater();
    act(widget);
  });
  timer->start(10);
}

// Types `path` as the dialog's file name and presses Enter, as a user would.
void Choose(QFileDialog* dialog, const std::string& path) {
  // Needs the widget-based dialog's file-name line edit. If it is not found, the ASSERT returns
  // from Choose and nothing is chosen.
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(name, nullptr);
  name->setText(QString::fromStdString(path));
  // Enter goes through the dialog's own accept path, so its checks on the name run as they would
  // for a user.
  QTest::keyClick(name, Qt::Key_Return);
}

// The names a file dialog lists in its folder, sorted.
std::vector<std::string> Listed(QFileDialog* dialog) {
  // The model fills in the background, so an early call can return fewer names. The file test
  // waits with qWaitFor until enough rows are listed.
  auto* model = dialog->findChild<QFileSystemModel*>();
  if (model == nullptr) return {};
  QModelIndex folder = model->index(dialog->directory().absolutePath());
  std::vector<std::string> names;
  for (int row = 0; row < model->rowCount(folder); ++row) {
    names.push_back(model->index(row, 0, folder).data().toString().toStdString());
  }
  // Byte order sorts capitals first: CLIENTES.DIR comes before articulos.dir, which comes before
  // viejo.DIR.
  std::sort(names.begin(), names.end());
  return names;
}

// The texts of the progress dialogs shown while it lives.
class ProgressShown : public QObject {
 public:
  // The filter is installed on the application, so it sees the Show event of every progress
  // dialog, including ones created later. Removing it in the destructor ends the recording.
  ProgressShown() { qApp->installEventFilter(this); }
  ~ProgressShown() override { qApp->removeEventFilter(this); }
  std::vector<std::string> titles;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* dialog = qobject_cast<QProgressDialog*>(watched);
    if (dialog != nullptr && e->type() == QEvent::Show) {
      titles.push_back(dialog->labelText().toStdString());
    }
    // Returning false lets every event go on to its target unchanged.
    return false;
  }
};

// The first push button child is taken as Cancel. The result is nullptr when there is no dialog or
// the dialog offers no button, which the no-cancel test relies on.
QPushButton* CancelButton(QProgressDialog* dialog) {
  return dialog == nullptr ? nullptr : dialog->findChild<QPushButton*>();
}

class ChoicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallDesktop();
    // With the batch input handle at 0, the choices open dialogs. BatchAnswers sets the handle so
    // they answer from a file instead.
    SetWord(kInHnd, 0);
    dir_ = temp_.path();
  }
  void TearDown() override {
    // 500 is the show delay the first test expects. It is restored because some tests set it to 0
    // or 60000.
    SetProgressShowDelay(500);
    if (stream_ != 0) service::CloseInput(stream_);
    SetWord(kInHnd, 0);
    Windows().CloseAllWindows();
    // Lets deferred deletions and closes run before the next test opens windows.
    QApplication::processEvents();
  }

  // Creates, under the temporary folder, either the folder or a file holding one byte, and returns
  // its native path.
  std::string Make(const std::string& relative, bool folder) {
    std::string path = dir_ + "/" + relative;
    if (folder) {
      fs::create_directories(path);
    } else {
      std::ofstream(path) << "x";
    }
    return path;
  }
  // The batch INPUT file's lines, as a batch run holds it in `_INHND`.
  void BatchAnswers(const std::string& lines) {
    const std::string path = dir_ + "/answers.txt";
    // Binary mode keeps the CRLF line ends exactly as given.
    std::ofstream(path, std::ios::binary) << lines;
    Status s;
    // A stream number above 0 means the file opened. It is stored in kInHnd as a 16-bit word and
    // closed in TearDown.
    stream_ = service::OpenInput(Slice::Of(path), &s);
    ASSERT_GT(stream_, 0) << s.code();
    SetWord(kInHnd, static_cast<uint16_t>(stream_));
  }
  static std::string Runtime(const std::string& native) { return platform::RuntimeFormOf(native); }

  testing::TempFolder temp_;
  std::string dir_;
  int stream_ = 0;
};

TEST_F(ChoicesTest, TheDesktopAnswersWhileTheWindowsAreInstalled) {
  EXPECT_TRUE(QtChoicesInstalled());
  EXPECT_EQ(ProgressShowDelay(), 500);
}

// ---- Folders and files ---------------------------------------------------------------------

TEST_F(ChoicesTest, AFolderIsChosenFromTheStartFolderInTheRuntimesForm) {
  // "año 2024": a name the runtime writes in Windows-1252.
  const std::string backups = Make("Backups", true);
  const std::string chosen = Make("Backups/a\xc3\xb1o 2024", true);
  std::string seen_folder, seen_title;
  WhenOpen<QFileDialog>([&](QFileDialog* d) {
    seen_folder = d->directory().absolutePath().toStdString();
    seen_title = d->windowTitle().toStdString();
    Choose(d, chosen);
  });
  AreaMark mark;
  // The start folder is passed in the runtime's backslash form, and the dialog is expected to open
  // at the native folder it names.
  Slice answer = CurrentChoices().ChooseFolder(Slice::Of(Runtime(backups)), "Copias");
  EXPECT_EQ(seen_folder, backups);
  EXPECT_EQ(seen_title, "Copias");
  // The answer comes back in the runtime's form and encoding; TranslatePath on it must give the
  // native path that was typed.
  EXPECT_EQ(answer.str(), Runtime(dir_) + "\\Backups\\a\xf1o 2024");
  EXPECT_EQ(platform::TranslatePath(answer.view()), chosen);
}

TEST_F(ChoicesTest, CancellingOrAMissingStartGivesNoChoiceFromTheNearestFolder) {
  const std::string backups = Make("Backups", true);
  std::string seen_folder;
  WhenOpen<QFileDialog>([&](QFileDialog* d) {
    seen_folder = d->directory().absolutePath().toStdString();
    d->reject();
  });
  AreaMark mark;
  // These are two levels below Backups that do not exist, so the dialog opens at Backups, the
  // nearest folder that does.
  Slice answer = CurrentChoices().ChooseFolder(Slice::Of(Runtime(backups) + "\\host\\db"), Slice());
  // A rejected dialog is not an error: the answer is ok and empty.
  EXPECT_TRUE(answer.ok());
  EXPECT_TRUE(answer.empty());
  EXPECT_EQ(seen_folder, backups);
}

TEST_F(ChoicesTest, AFileIsOfferedByItsPatternWithoutRegardToCase) {
  Make("copia", true);
  for (const char* name :
       {"copia/CLIENTES.DIR", "copia/articulos.dir", "copia/CLIENTES.NDX", "copia/notas.txt"}) {
    Make(name, false);
  }
  Make("copia/viejo.DIR", true);  // folders are always offered, to walk into
  std::vector<std::string> listed;
  std::string seen_title;
  WhenOpen<QFileDialog>([&](QFileDialog* d) {
    seen_title = d->windowTitle().toStdString();
    // Allows up to five seconds for the model to list at least the three expected entries.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Listed(d).size() >= 3; }, 5000));
    EXPECT_TRUE(d->grab().save(QString(TESSALY_SCREENSHOTS) + "/file_dialog.png"));
    listed = Listed(d);
    Choose(d, dir_ + "/copia/articulos.dir");
  });
  AreaMark mark;
  Slice answer = CurrentChoices().ChooseFile(Slice::Of(Runtime(dir_ + "/copia")), "*.DIR", "");
  // Matching *.DIR ignores case, so articulos.dir is offered while CLIENTES.NDX and notas.txt are
  // not. The folder viejo.DIR is listed too.
  EXPECT_EQ(listed, (std::vector<std::string>{"CLIENTES.DIR", "articulos.dir", "viejo.DIR"}));
  // An empty third argument leaves this default title.
  EXPECT_EQ(seen_title, "Choose Selection");
  EXPECT_EQ(answer.str(), Runtime(dir_) + "\\copia\\articulos.dir");
}

TEST_F(ChoicesTest, ANameTheRuntimeCannotWriteIsRefusedAndTheDialogStays) {
  struct Case {
    const char* name;
    bool folder;
  };
  const Case cases[] = {
      {"\xe6\x97\xa5\xe6\x9c\xac", true},  // outside Windows-1252
      {"copia.", true},                    // the runtime drops a trailing dot
      {"a\\b.DIR", false},                 // '\' separates the runtime's names
  };
  // Each name exists on disk, yet choosing it shows one box and leaves the dialog open. The test
  // therefore rejects the dialog itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Make(c.name, c.folder);
    // One recorder per case, scoped to the iteration, so each case counts only its own box.
    RecordingMessageBoxUi boxes;
    ScopedMessageBoxUi use_boxes(&boxes);
    bool stayed = false;
    WhenOpen<QFileDialog>([&](QFileDialog* d) {
      Choose(d, path);
      stayed = d->isVisible();
      d->reject();
    });
    AreaMark mark;
    Slice answer = c.folder ? CurrentChoices().ChooseFolder(Slice::Of(Runtime(dir_)), "")
                            : CurrentChoices().ChooseFile(Slice::Of(Runtime(dir_)), "*.DIR", "");
    EXPECT_TRUE(stayed);
    EXPECT_TRUE(answer.empty());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    // rfind from position 0 is a starts-with check on the box text.
    EXPECT_EQ(boxes.boxes[0].text.rfind("File not found:", 0), 0u) << boxes.boxes[0].text;
  }
}

// ---- Items ------------------------------------------------------------------------------

TEST_F(ChoicesTest, AnItemIsPickedInTheSelectionWindowWithTheKeyboard) {
  struct Case {
    int key;
    int row;
    int expected;
  };
  // Return on row 2 gives 3, so the answer counts items from 1. Esc gives 0 whatever row is
  // current.
  for (const Case& c : {Case{Qt::Key_Return, 2, 3}, Case{Qt::Key_Escape, 1, 0}}) {
    // The selection window is opened by the blocking ChooseItem call below. The 50 ms wait lets it
    // appear before the keys are sent.
    QTimer::singleShot(50, [c] {
      QWidget* top = WindowWidget(Windows().TopWindow());
      ASSERT_NE(top, nullptr);
      auto* list = top->findChild<QListWidget*>();
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(top->windowTitle().toStdString(), "Table Selection");
      list->setCurrentRow(c.row);
      QTest::keyClick(list, static_cast<Qt::Key>(c.key));
    });
    EXPECT_EQ(CurrentChoices().ChooseItem("Table Selection", "clientes,articulos,lineas"),
              c.expected);
    EXPECT_EQ(Windows().WindowCount(), 0);
  }
}

// ---- The batch INPUT file -------------------------------------------------------------------

TEST_F(ChoicesTest, WhileTheBatchInputFileRunsItAnswersAndNoDialogOpens) {
  // Three lines are consumed in call order. The first has spaces and quotes around the path, which
  // the folder answer drops.
  BatchAnswers("  \"" + Runtime(dir_) + "\\lunes\"  \r\n" + Runtime(dir_) +
               "\\CLIENTES.DIR\r\nARTICULOS\r\n");
  bool dialog = false;
  // A zero timer fires at the first pass of any event loop. Had a dialog opened, its loop would
  // run this while the dialog was active, setting dialog to true.
  QTimer::singleShot(0, [&] { dialog = QApplication::activeModalWidget() != nullptr; });
  AreaMark mark;
  EXPECT_EQ(CurrentChoices().ChooseFolder("C:\\", "").str(), Runtime(dir_) + "\\lunes");
  EXPECT_EQ(CurrentChoices().ChooseFile(Slice::Of(Runtime(dir_)), "*.DIR", "").str(),
            Runtime(dir_) + "\\CLIENTES.DIR");
  // ARTICULOS matches the second item regardless of case, giving 2.
  EXPECT_EQ(CurrentChoices().ChooseItem("", "clientes,articulos"), 2);
  EXPECT_TRUE(CurrentChoices().ChooseFolder("", "").empty()) << "the file has ended";
  QApplication::processEvents();
  EXPECT_FALSE(dialog);
}

// ---- Progress ----------------------------------------------------------------------------------

TEST_F(ChoicesTest, TheProgressDialogAppearsOnlyAfterTheDelayAndFollowsTheSteps) {
  Choices& choices = CurrentChoices();
  // With a delay of a minute, the first step leaves the dialog hidden.
  SetProgressShowDelay(60000);
  choices.ProgressOpen("Reorganization", 4);
  EXPECT_TRUE(choices.ProgressStep(1, 4));
  QProgressDialog* dialog = ChoicesProgressDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_FALSE(dialog->isVisible()) << "a quick job does not flash";

  SetProgressShowDelay(0);
  struct Step {
    int64_t done, total;
    int value;
  };
  // A total of 0 is the display's own steps; a part of the work counts its
  // own units; more than done is full.
  const Step steps[] = {{2, 0, 500}, {250, 1000, 250}, {7, 4, 1000}, {3000000000, 6000000000, 500}};
  for (const Step& s : steps) {
    EXPECT_TRUE(choices.ProgressStep(s.done, s.total));
    EXPECT_EQ(dialog->value(), s.value) << s.done << "/" << s.total;
  }
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(dialog->isModal());
  EXPECT_TRUE(dialog->grab().save(QString(TESSALY_SCREENSHOTS) + "/progress_dialog.png"));
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Process in progress.....");
  EXPECT_EQ(dialog->labelText().toStdString(), "Reorganization");
  ASSERT_NE(CancelButton(dialog), nullptr);
  EXPECT_EQ(CancelButton(dialog)->text().toStdString(), "Cancel");

  // A display opened inside shows its text until it closes.
  choices.ProgressOpen("Copia", 0);
  // Opening inside another reuses the same dialog, which now shows the inner text. Closing the
  // inner display brings back the outer text.
  EXPECT_TRUE(choices.ProgressStep(1, 0));
  EXPECT_EQ(dialog->labelText().toStdString(), "Copia");
  EXPECT_EQ(dialog->maximum(), 0) << "no length known: the bar only shows it lives";
  choices.ProgressClose();
  EXPECT_EQ(dialog->labelText().toStdString(), "Reorganization");
  choices.ProgressClose();
  // Closing the last open display destroys the dialog.
  EXPECT_EQ(ChoicesProgressDialog(), nullptr);
  EXPECT_TRUE(choices.ProgressStep(1, 1)) << "a step with nothing open goes on";
}

TEST_F(ChoicesTest, CancelStopsTheWorkWhileTheStepsKeepTheDialogAlive) {
  Choices& choices = CurrentChoices();
  SetProgressShowDelay(0);
  // A million steps, far more than the loop gets through before the click at 100 ms.
  choices.ProgressOpen("Copia", 1000000);
  // The click arrives through the window messages the steps process.
  QTimer::singleShot(100, [] {
    QPushButton* cancel = CancelButton(ChoicesProgressDialog());
    ASSERT_NE(cancel, nullptr);
    QTest::mouseClick(cancel, Qt::LeftButton);
  });
  int64_t done = 0;
  while (done < 1000000 && choices.ProgressStep(++done, 1000000)) QTest::qSleep(1);
  // The loop stopped early because a step returned false after the click.
  EXPECT_LT(done, 1000000);
  EXPECT_FALSE(choices.ProgressStep(done + 1, 1000000)) << "cancelled stays cancelled";
  // Cancel hides the dialog, but the display stays open until ProgressClose.
  EXPECT_FALSE(ChoicesProgressDialog()->isVisible());
  choices.ProgressClose();

  // After ProgressClose, a new display keeps nothing of the earlier cancel.
  choices.ProgressOpen("Copia", 2);
  EXPECT_TRUE(choices.ProgressStep(1, 2)) << "a new display starts afresh";
  choices.ProgressClose();
}

TEST_F(ChoicesTest, ClosingTheProgressWindowCancelsToo) {
  Choices& choices = CurrentChoices();
  SetProgressShowDelay(0);
  choices.ProgressOpen("Copia", 10);
  ASSERT_TRUE(choices.ProgressStep(1, 10));
  // Closing the window is treated like the Cancel button: the next step returns false.
  ChoicesProgressDialog()->close();
  EXPECT_FALSE(choices.ProgressStep(2, 10));
  choices.ProgressClose();
}

TEST_F(ChoicesTest, WorkThatCannotStopOffersNoCancelAndIgnoresEscAndClose) {
  Choices& choices = CurrentChoices();
  SetProgressShowDelay(0);
  choices.ProgressOpen("Backup", 10);
  ASSERT_TRUE(choices.ProgressStep(1, 10));
  ASSERT_NE(CancelButton(ChoicesProgressDialog()), nullptr);
  // A reorganisation inside it: no Cancel while it runs.
  {
    // An inner display that cannot stop takes over the same dialog and removes its Cancel button
    // while it lives.
    ScopedProgress inner("Reorganization", 4, /*can_stop=*/false);
    ASSERT_TRUE(choices.ProgressStep(1, 4));
    QProgressDialog* dialog = ChoicesProgressDialog();
    EXPECT_EQ(CancelButton(dialog), nullptr);
    // Esc and close are both ignored: the following steps return true and the dialog stays
    // visible.
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_TRUE(choices.ProgressStep(2, 4));
    dialog->close();
    EXPECT_TRUE(choices.ProgressStep(3, 4));
    EXPECT_TRUE(ChoicesProgressDialog()->isVisible());
  }
  // Back at the backup, Cancel is offered again.
  EXPECT_TRUE(choices.ProgressStep(2, 10));
  // When the inner scope ends, the outer display, which can stop, gets its Cancel button back.
  ASSERT_NE(CancelButton(ChoicesProgressDialog()), nullptr);
  choices.ProgressClose();
}

// ---- From start to end
// ---------------------------------------------------------------------------

// The processes Copy and Reorg of a menu pick, on the relational update
// tests' data files.
class FileServicesTest : public RelupFixture {
 protected:
  void SetUp() override {
    RelupFixture::SetUp();
    InstallDesktop();
    // Message boxes are recorded for the whole test, so the success box can be counted.
    use_boxes_ = std::make_unique<ScopedMessageBoxUi>(&boxes_);
    ResetStartupServices();
    InstallBackupProcesses();
    SetWord(kInHnd, 0);
    SetProgressShowDelay(0);
    home_ = fs::current_path();
    fs::create_directories(dir_ + "/work");
    // The tests run from dir_/work, so the relative backup folder Backups resolves under it, as
    // the Copy test expects.
    fs::current_path(dir_ + "/work");
  }
  void TearDown() override {
    // The recorder's scope is ended first, before the rest of the cleanup.
    use_boxes_.reset();
    SetProgressShowDelay(500);
    ClearProcessHandlers();
    Windows().CloseAllWindows();
    QApplication::processEvents();
    // The working directory is restored before the base fixture's own cleanup.
    fs::current_path(home_);
    RelupFixture::TearDown();
  }

  fs::path home_;
  // Declared before use_boxes_, so boxes_ is destroyed after the scope that points at it.
  RecordingMessageBoxUi boxes_;
  std::unique_ptr<ScopedMessageBoxUi> use_boxes_;
};

TEST_F(FileServicesTest, CopyBacksUpIntoTheFolderChosenInTheDialog) {
  OpenAll();
  AddCustomer("C1");
  const std::string target = dir_ + "/copias/lunes";
  fs::create_directories(target);
  std::string seen_folder;
  WhenOpen<QFileDialog>([&](QFileDialog* d) {
    seen_folder = d->directory().absolutePath().toStdString();
    Choose(d, target);
  });
  // Copy 0 opens the folder dialog, copies the data files under the chosen folder and reports
  // success in a box.
  ASSERT_EQ(RunProcess("Copy 0"), Status::kOk);
  EXPECT_EQ(seen_folder, dir_ + "/work/Backups") << "the dialog starts at the backup folder";
  const std::string records = DataFilePath(kCustomersFile, DataFilePart::kRecords);
  // The records file's runtime path is appended to the chosen folder's runtime form, so the copy
  // keeps the same relative layout.
  const std::string copy = platform::TranslatePath(platform::RuntimeFormOf(target) + records);
  EXPECT_EQ(ReadFile(copy), ReadFile(platform::TranslatePath(records)));
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Process Completed Succesfully");

  // Cancelled, it ends as the user asked, without a box.
  WhenOpen<QFileDialog>([](QFileDialog* d) { d->reject(); });
  // A rejected dialog ends the process with kUserCanceled and adds no box, leaving the count at 1.
  EXPECT_EQ(RunProcess("Copy 0"), Status::kUserCanceled);
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(FileServicesTest, ReorgReorganisesTheFilePickedInTheSelectionWindow) {
  OpenAll();
  AddArticle("A1", "5");
  AddArticle("A2", "7");
  ProgressShown shown;
  QTimer::singleShot(50, [] {
    QWidget* top = WindowWidget(Windows().TopWindow());
    ASSERT_NE(top, nullptr);
    auto* list = top->findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    // Rows count from 0 and file numbers from 1, so the articles file is row kArticlesFile - 1.
    list->setCurrentRow(kArticlesFile - 1);
    QTest::keyClick(list, Qt::Key_Return);
  });
  ASSERT_EQ(RunProcess("Reorg"), Status::kOk);
  EXPECT_EQ(ChoicesProgressDialog(), nullptr);
  // Exactly one progress dialog was shown during the run, labelled Reorganization.
  EXPECT_EQ(shown.titles, (std::vector<std::string>{"Reorganization"}));
  // The stock values survive the reorganisation.
  EXPECT_EQ(Stock("A1"), "5");
  EXPECT_EQ(Stock("A2"), "7");
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].text, "Process Completed Succesfully");
}

// A long procedure under STATSTEPS: Cancel breaks it at its next line.
class ProcedureProgressTest : public ProcedureTest {
 protected:
  void SetUp() override {
    ProcedureTest::SetUp();
    InstallDesktop();
    SetProgressShowDelay(0);
  }
  void TearDown() override {
    SetProgressShowDelay(500);
    ProcedureTest::TearDown();
    // The procedure break is cleared after the base teardown, so the cancelled run leaves nothing
    // for the next test.
    ClearProcedureBreak();
  }
};

TEST_F(ProcedureProgressTest, CancelBreaksTheRunAndClosesTheDialog) {
  std::string label;
  QTimer::singleShot(100, [&] {
    QProgressDialog* dialog = ProcedureProgressDialog();
    ASSERT_NE(dialog, nullptr);
    label = dialog->labelText().toStdString();
    QTest::mouseClick(CancelButton(dialog), Qt::LeftButton);
  });
  // The first STATSTEPS opens a display of 1000 steps labelled Facturando. The bare STATSTEPS in
  // the loop steps it, and that is where the Cancel click is seen.
  Status s = RunScript(
      "STATSTEPS 1000,'Facturando'\nN#=0\nDO\n  STATSTEPS\n  N#=N#+1\nLOOP_UNTIL N#>=1000000\n");
  EXPECT_EQ(s, Status::kUserCanceled);
  EXPECT_EQ(label, "Facturando");
  // The loop was cut short, so N# is below its limit of a million.
  EXPECT_LT(std::stod(Eval("N#")), 1000000);
  EXPECT_EQ(ProcedureProgressDialog(), nullptr) << "the run's cleanup ends the display";
}

}  // namespace
}  // namespace tessaly
