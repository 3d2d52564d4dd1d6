// The report window on the desktop.

#include "ui/qt/qt_report_window.h"

#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>
#include <algorithm>
#include <string>

#include "core/environment_table.h"
#include "core/flags.h"
#include "core/messages.h"
#include "core/status.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/io/streams.h"
#include "output/device.h"
#include "platform/encoding.h"
#include "ui/qt/qt_windows.h"
#include "ui/qt/qt_windows_internal.h"

namespace tessaly {
namespace {

constexpr int kCancelMessage = 20;  // "Cancel"
// Cap on the bytes ReadOutput accepts; reading stops with kStringTooLong once the running total
// passes it.
constexpr int64_t kLargestOutput = 0x3FFFFFF;
constexpr int kReadBlock = 1024;
constexpr char kTitle[] = "ReportWin";

// The screen shower in place before InstallQtReportWindow. ShowReportWindow hands off to it when
// the Qt window cannot be shown, and RemoveQtReportWindow puts it back.
ScreenShower g_previous = nullptr;
bool g_installed = false;

class ReportWindow final : public QDialog {
 public:
  ReportWindow(QWidget* parent, const QString& text, const QStringList& labels, int columns)
      : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout();
    for (int i = 0; i < labels.size(); ++i) {
      auto* button = new QPushButton(labels[i], this);
      button->setObjectName(QStringLiteral("button%1").arg(i));
      // Enter in the text presses nothing: only a button with the focus.
      button->setAutoDefault(false);
      button->setDefault(false);
      // Button i records its index and accepts the dialog; a close by Esc rejects it instead and
      // leaves pressed_ at -1.
      connect(button, &QPushButton::clicked, this, [this, i] {
        pressed_ = i;
        accept();
      });
      row->addWidget(button);
    }
    row->addStretch(1);
    layout->addLayout(row);
    text_ = new QPlainTextEdit(this);
    text_->setObjectName(QStringLiteral("output"));
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setFont(WindowFont());
    text_->setPlainText(text);
    layout->addWidget(text_, 1);

    QFontMetrics metrics(text_->font());
    // Size example: with 'M' 8 pixels wide and 80 columns, the width is 8 × 85 + 24 = 704; the
    // height is one line spacing per text line plus 48 plus the button row.
    const int lines = std::max(1, static_cast<int>(text.count(QLatin1Char('\n'))) + 1);
    int width = metrics.horizontalAdvance(QLatin1Char('M')) * (columns + 5) + 24;
    int height = metrics.lineSpacing() * lines + 48 + row->sizeHint().height();
    QRect area = WorkArea();
    // Clipping to the work area comes before the 320 × 160 floor, so the floor still holds on a
    // smaller area.
    if (area.isValid()) {
      width = std::min(width, area.width() - 40);
      height = std::min(height, area.height() - 60);
    }
    resize(std::max(width, 320), std::max(height, 160));
    text_->setFocus();
  }

  int pressed() const { return pressed_; }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Enter clicks only a focused button; otherwise it is swallowed, so QDialog's own Enter
    // handling never closes the window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      if (auto* button = qobject_cast<QPushButton*>(focusWidget())) button->click();
      return;
    }
    QDialog::keyPressEvent(e);
  }

 private:
  QPlainTextEdit* text_ = nullptr;
  int pressed_ = -1;
};

// Set only while exec runs; being a QPointer, it also turns null if the dialog is destroyed.
QPointer<ReportWindow> g_window;

QStringList ButtonLabels() {
  AreaMark mark;
  // Each comma item is trimmed and unquoted; an unset or blank slot gives the single message
  // label.
  Slice labels = Trim(GetEnvironment(kEnvButtonLabels));
  if (labels.empty()) labels = Message(kCancelMessage);
  QStringList out;
  for (Slice item : Split(labels, ',')) out << ToQt(Unquote(Trim(item)));
  return out;
}

// The whole output, in blocks; 146 when it is larger than a report may be.
Status ReadOutput(Slice path, std::string* text) {
  AreaMark mark;
  int slot = StreamOpen(path, kStreamReadOnly | kStreamSilent);
  if (slot == kNoStream) return mark.Release(SetDetail(Status::kDiskIo, path));
  Status s;
  char block[kReadBlock];
  int64_t at = 0;
  for (;;) {
    // Reads from offset at. A zero or negative count ends the loop, and the block that takes the
    // total past the limit is dropped, not appended.
    int n = StreamRead(slot, at, sizeof(block), block, sizeof(block));
    if (n <= 0) break;
    at += n;
    if (at > kLargestOutput) {
      s = SetDetail(Status::kStringTooLong, path);
      break;
    }
    text->append(block, static_cast<size_t>(n));
  }
  // Reached on every path once the stream has opened, including the overflow break.
  StreamClose(slot);
  return mark.Release(s);
}

Status ShowReportWindow(Device& device, Slice path) {
  // While Word(kInHnd) is nonzero, or the Qt layer is not the active one, the previous shower
  // takes the output; with none, nothing is shown and the call succeeds.
  if (Word(kInHnd) != 0 || !QtWindowsInstalled()) {
    return g_previous != nullptr ? g_previous(device, path) : Status(Status::kOk);
  }
  std::string text;
  Status s = ReadOutput(path, &text);
  if (!s.ok()) return s;
  // The device's lines end in CR LF; a page's end adds nothing to show.
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    shown += text[i];
  }
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  QWidget* owner = WindowWidget(Windows().TopWindow());
  // A device width of zero or less falls back to 80 columns.
  ReportWindow window(owner, QString::fromStdString(platform::Cp1252ToUtf8(shown)), ButtonLabels(),
                      device.width > 0 ? device.width : 80);
  g_window = &window;
  window.exec();
  g_window = nullptr;
  // `_CUREDFLD` keeps its value when no button was pressed.
  if (window.pressed() >= 0) SetWord(kCurEdFld, static_cast<uint16_t>(window.pressed()));
  return Status::kOk;
}

}  // namespace

void InstallQtReportWindow() {
  // A repeated install is ignored, so g_previous never captures this window's own shower.
  if (g_installed) return;
  g_previous = SetScreenShower(&ShowReportWindow);
  g_installed = true;
}

void RemoveQtReportWindow() {
  if (!g_installed) return;
  (void)SetScreenShower(g_previous);
  g_previous = nullptr;
  g_installed = false;
}

QDialog* ReportWindowDialog() { return g_window.data(); }

}  // namespace tessaly
