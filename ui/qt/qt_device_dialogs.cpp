// The device selection dialog, the file dialog kinds, the toolkit's
// translation and the serial ports' timers on the desktop.

#include "ui/qt/qt_device_dialogs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QTimer>
#include <QtCore/QTranslator>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "core/environment_table.h"
#include "core/folders.h"
#include "core/flags.h"
#include "core/message_box.h"
#include "core/messages.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/io/streams.h"
#include "output/device.h"
#include "output/device_dialogs.h"
#include "output/serial_ports.h"
#include "platform/process.h"
#include "ui/device_windows.h"
#include "ui/qt/qt_choices.h"
#include "ui/qt/qt_windows.h"
#include "ui/qt/qt_windows_internal.h"
#include "ui/window_layer.h"

namespace tessaly {
namespace {

// Message numbers for Message(). Item 1 of the labels message names the speed row, item 2 the
// format row, and items 3 to 6 the four text fields.
constexpr int kDeviceSelectionMessage = 82;
constexpr int kSelectionLabelsMessage = 83;
constexpr int kNoSelectionMessage = 84;
// Item 1 of this message lists the characters that switch viewing on. The first character of the
// whole message is the text the view field starts with.
constexpr int kYesNoMessage = 11;
constexpr int kCancelMessage = 20;
// File kinds handed to ChooseOutputFile when a PDF or TXT output is not viewed but saved.
constexpr int kPdfKind = 7;
constexpr int kTextKind = 8;

// While Word(kInHnd) is nonzero, the dialogs fall back to the WindowDeviceDialogs versions instead
// of showing toolkit windows.
bool BatchInputRunning() { return Word(kInHnd) != 0; }

// Gives null when the toolkit windows are not installed, so the dialog then has no parent.
QWidget* TopWidget() {
  return QtWindowsInstalled() ? WindowWidget(Windows().TopWindow()) : nullptr;
}

// Takes the comma-separated item of a message, trims it and turns it into a QString before the
// mark ends.
QString MessageItem(int message, int item) {
  AreaMark mark;
  return ToQt(Trim(Item(Message(message), ',', item)));
}

// A new file in the temporary folder for an output to be viewed.
std::string TemporaryOutput(const char* extension) {
  // The counter lives for the whole process and grows on every call, so names in one run never
  // repeat. For example, process 1234 asking for "pdf" a second time gets tsyout1234_2.pdf in the
  // TEMP folder.
  static int counter = 0;
  AreaMark mark;
  std::string name = "tsyout" + std::to_string(platform::ProcessId()) + "_" +
                     std::to_string(++counter) + "." + extension;
  return JoinPath(EnvValue("TEMP"), Slice::Of(name)).str();
}

// ---- The device selection ------------------------------------------------------------------

class DeviceSelectionDialog : public QDialog {
 public:
  // The grid puts the name list in column 0 across rows 0 to 7. Label and field pairs sit in
  // columns 1 and 2 on rows 0 to 5, the config button on row 6 and the Ok and Cancel row on row 8.
  DeviceSelectionDialog(QWidget* parent, const QString& proposed) : QDialog(parent) {
    setWindowTitle(ToQt(Message(kDeviceSelectionMessage)));
    setObjectName(QStringLiteral("deviceSelection"));
    setWindowModality(Qt::ApplicationModal);
    setFont(WindowFont());
    auto* grid = new QGridLayout(this);

    names_ = new QListWidget(this);
    names_->setObjectName(QStringLiteral("deviceNames"));
    AreaMark mark;
    for (Slice name : Split(kDeviceNames, ',')) names_->addItem(ToQt(name));
    // Every name in sight: as many rows as names (at least 11).
    names_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Height is one row per name, with at least 11 rows, plus the frames. With a 16-pixel row, 9
    // names and a 1-pixel frame: 16*11 + 2 + 2 = 180. The width is twice the widest name plus 24.
    names_->setMinimumHeight(names_->sizeHintForRow(0) * std::max(kDeviceNameCount, 11) +
                             2 * names_->frameWidth() + 2);
    names_->setMinimumWidth(names_->sizeHintForColumn(0) * 2 + 24);
    grid->addWidget(names_, 0, 0, 8, 1);

    speed_ = new QComboBox(this);
    speed_->setObjectName(QStringLiteral("speed"));
    for (Slice s : Split(kSerialSpeeds, ',')) speed_->addItem(ToQt(s));
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("lineFormat"));
    for (Slice f : Split(kSerialLineFormats, ';')) format_->addItem(ToQt(f));
    AddRow(grid, 0, MessageItem(kSelectionLabelsMessage, 1), speed_);
    AddRow(grid, 1, MessageItem(kSelectionLabelsMessage, 2), format_);

    const char* names[] = {"lines", "width", "step", "view"};
    for (int i = 0; i < 4; ++i) {
      fields_[i] = new QLineEdit(this);
      fields_[i]->setObjectName(QString::fromLatin1(names[i]));
      // The view field (index 3) takes a single character; lines, width and step take up to five.
      fields_[i]->setMaxLength(i == 3 ? 1 : 5);
      AddRow(grid, 2 + i, MessageItem(kSelectionLabelsMessage, 3 + i), fields_[i]);
    }
    config_ = new QPushButton(QStringLiteral("Lpt Config"), this);
    config_->setObjectName(QStringLiteral("lptConfig"));
    // Not auto-default, so Enter still reaches Ok while this button has focus.
    config_->setAutoDefault(false);
    grid->addWidget(config_, 6, 1, 1, 2);

    auto* buttons = new QHBoxLayout();
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(ToQt(Message(kCancelMessage)), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 8, 0, 1, 3);

    // Runs before the currentRowChanged connection, so preselecting a name fires no Enable. Enable
    // is then called once by hand below.
    Propose(proposed);
    connect(names_, &QListWidget::currentRowChanged, this, [this](int) { Enable(); });
    // Enter reaches the Ok button as the dialog's default; a double click
    // confirms too.
    connect(names_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { accept(); });
    connect(config_, &QPushButton::clicked, this, [this] { Configure(); });
    connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    Enable();
    names_->setFocus();
  }

  // Filled only by a successful accept; it stays empty after cancel or reject.
  const std::string& spec() const { return spec_; }

  // Ok, Enter and a double click all pass through here. Without a selected name it warns and the
  // dialog stays open. DEV asks for free device text, and an empty answer rejects the whole
  // dialog.
  void accept() override {
    QListWidgetItem* item = names_->currentItem();
    if (item == nullptr || !item->isSelected()) {
      AreaMark mark;
      (void)ShowMessageBox(Message(kNoSelectionMessage), BoxKind::kWarning);
      return;
    }
    AreaMark mark;
    std::string name = FromQt(item->text());
    if (name == "DEV") {
      Slice free_text = AskFreeDevice();
      if (free_text.empty()) {
        reject();
        return;
      }
      spec_ = free_text.str();
      QDialog::accept();
      return;
    }
    // The field texts are copied into local strings because the Slices in parts point into them.
    // name, target, speed, format and values must therefore outlive BuildSelection.
    std::string values[4];
    for (int i = 0; i < 4; ++i) values[i] = FromQt(fields_[i]->text());
    std::string target;
    if (name == "PDF" || name == "TXT") {
      bool view = false;
      {
        Slice v = Trim(Slice::Of(values[3]));
        // Viewing is chosen when the first non-blank character of the view field occurs in item 1
        // of the yes/no message. An empty field means no viewing.
        view = !v.empty() &&
               FindChar(Item(Message(kYesNoMessage), ',', 1), static_cast<char>(v[0]), true) !=
                   kNotFound;
      }
      if (view) {
        // Viewing writes to a fresh temporary file, so no file dialog is shown.
        target = TemporaryOutput(name == "PDF" ? "pdf" : "txt");
      } else {
        Slice chosen = ChooseOutputFile(name == "PDF" ? kPdfKind : kTextKind, true);
        if (chosen.empty()) return;  // no file yet: the selection stays open
        target = chosen.str();
      }
    }
    SelectionParts parts;
    parts.name = Slice::Of(name);
    parts.target = Slice::Of(target);
    std::string speed = FromQt(speed_->currentText());
    std::string format = FromQt(format_->currentText());
    parts.speed = Slice::Of(speed);
    parts.line_format = Slice::Of(format);
    parts.lines = Slice::Of(values[0]);
    parts.width = Slice::Of(values[1]);
    parts.step = Slice::Of(values[2]);
    parts.view = Slice::Of(values[3]);
    spec_ = BuildSelection(parts).str();
    QDialog::accept();
  }

 private:
  void AddRow(QGridLayout* grid, int row, const QString& label, QWidget* field) {
    auto* l = new QLabel(label, this);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The label becomes the field's buddy, so the label's shortcut moves focus to the field.
    l->setBuddy(field);
    grid->addWidget(l, row, 1);
    grid->addWidget(field, row, 2);
  }

  void Propose(const QString& proposed) {
    AreaMark mark;
    std::string text = FromQt(proposed);
    // The spec is parsed even when empty. The name is looked up only for non-empty text and is
    // selected only on an exact match.
    DeviceOptions o = ParseDeviceSpec(Slice::Of(text));
    if (!text.empty()) {
      QList<QListWidgetItem*> found = names_->findItems(ToQt(Slice::Of(o.name)), Qt::MatchExactly);
      if (!found.isEmpty()) names_->setCurrentItem(found.first());
    }
    const int numbers[] = {o.lines, o.width, o.step};
    for (int i = 0; i < 3; ++i) {
      // Negative numbers leave their field empty.
      if (numbers[i] >= 0) fields_[i]->setText(QString::number(numbers[i]));
    }
    // The view field is always reset to the first character of the yes/no message, whatever the
    // proposal held.
    fields_[3]->setText(ToQt(Substring(Message(kYesNoMessage), 0, 1)));
  }

  void Enable() {
    AreaMark mark;
    QListWidgetItem* item = names_->currentItem();
    // With no current item an empty name is passed, so the controls follow what SelectionControls
    // gives for "".
    std::string name = item != nullptr ? FromQt(item->text()) : std::string();
    int controls = SelectionControls(Slice::Of(name));
    // SelectionControls returns a bit mask, and each control is enabled by its own bit.
    speed_->setEnabled(controls & kSelectSpeed);
    format_->setEnabled(controls & kSelectLineFormat);
    const int bits[] = {kSelectLines, kSelectWidth, kSelectStep, kSelectView};
    for (int i = 0; i < 4; ++i) fields_[i]->setEnabled(controls & bits[i]);
    // The config button is enabled only when the name maps to a printer number above zero.
    config_->setEnabled(SelectionPrinter(Slice::Of(name)) > 0);
  }

  void Configure() {
    QListWidgetItem* item = names_->currentItem();
    if (item == nullptr) return;
    AreaMark mark;
    std::string name = FromQt(item->text());
    int printer = SelectionPrinter(Slice::Of(name));
    if (printer <= 0) return;
    // A failure is only reported, and the dialog stays open with its fields unchanged.
    Status s = CurrentDeviceDialogs().ConfigurePrinter(printer);
    if (s.failed()) (void)ShowError(s);
  }

  QListWidget* names_ = nullptr;
  QComboBox* speed_ = nullptr;
  QComboBox* format_ = nullptr;
  // Order is lines, width, step, view, matching values[] in accept and the bit order in Enable.
  QLineEdit* fields_[4] = {};
  QPushButton* config_ = nullptr;
  std::string spec_;
};

// ---- The file dialog kinds -----------------------------------------------------------------

// "PDF Files (*.PDF),*.PDF,All Files (*.*),*.*" as the toolkit's filters,
// each pattern also in lower case.
QStringList KindFilters(int kind) {
  AreaMark mark;
  QStringList filters;
  Slice filter = FileKindFilter(kind);
  // Items come in pairs: the odd item is a description and the next one its pattern. A trailing
  // unpaired item is skipped. For the example above, count 4 gives i = 1 and 3, producing "PDF
  // Files (*.PDF *.pdf)" and "All Files (*)".
  int count = CountItems(filter, ',');
  for (int i = 1; i + 1 <= count; i += 2) {
    Slice description = Trim(Item(filter, ',', i));
    uint16_t open = FindChar(description, '(', true);
    if (open != kNotFound) description = Trim(Substring(description, 0, open));
    QString pattern = ToQt(Trim(Item(filter, ',', i + 1)));
    QString patterns = pattern == QStringLiteral("*.*")
                           ? QStringLiteral("*")
                           : pattern + QLatin1Char(' ') + pattern.toLower();
    filters << QStringLiteral("%1 (%2)").arg(ToQt(description), patterns);
  }
  return filters;
}

// Each dialog falls back to the WindowDeviceDialogs version during batch input or without toolkit
// windows; otherwise it shows the toolkit dialog.
class QtDeviceDialogs final : public WindowDeviceDialogs {
 public:
  Slice SelectDevice(Slice proposed) override {
    if (BatchInputRunning() || !QtWindowsInstalled()) {
      return WindowDeviceDialogs::SelectDevice(proposed);
    }
    AreaMark mark;
    // A proposal that is not ok is shown as empty. Cancelling returns an empty Slice.
    DeviceSelectionDialog dialog(TopWidget(), ToQt(proposed.ok() ? proposed : Slice()));
    if (dialog.exec() != QDialog::Accepted) return mark.Keep(Slice());
    return mark.Keep(Slice::Of(dialog.spec()));
  }

  Slice ChooseOutputFile(int kind, bool save) override {
    if (BatchInputRunning() || !QtWindowsInstalled()) {
      return WindowDeviceDialogs::ChooseOutputFile(kind, save);
    }
    AreaMark mark;
    FileDialogRequest request;
    // The title is the first filter item, the description with its pattern in brackets.
    Slice own = Item(FileKindFilter(kind), ',', 1);
    request.title = own;
    request.name = FileKindDefaultName(kind);
    request.filters = KindFilters(kind);
    request.save = save;
    // Only save dialogs get a default suffix, the kind's extension in lower case.
    if (save) request.suffix = ToQt(FileKindExtension(kind)).toLower();
    return mark.Keep(RunFileDialog(request));
  }
};

// ---- Serial ports ------------------------------------------------------------------------------

class QtPortTimers final : public PortTimers {
 public:
  void Start(int slot, int interval_ms) override {
    // Any timer already in the slot is destroyed first, so each slot has at most one timer.
    Stop(slot);
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(interval_ms);
    // Each timeout checks the slot for arrived data on the event loop of the thread that runs the
    // timer.
    QObject::connect(timer.get(), &QTimer::timeout, [slot] { (void)SerialArrivalCheck(slot); });
    timer->start();
    timers_[slot] = std::move(timer);
  }
  // Erasing destroys the QTimer, which stops it and drops its connection.
  void Stop(int slot) override { timers_.erase(slot); }
  void StopAll() { timers_.clear(); }

 private:
  std::map<int, std::unique_ptr<QTimer>> timers_;
};

// The third argument is ignored; arrival only posts a notice to the window for the slot.
void NotifyPortData(int window, int slot, int) { (void)PostPortData(window, slot); }

// Created once and reused by later installs; they live until RemoveQtDeviceDialogs.
std::unique_ptr<QtDeviceDialogs> g_dialogs;
std::unique_ptr<QtPortTimers> g_timers;
std::unique_ptr<QTranslator> g_translator;

// The toolkit's own texts (file dialogs, context menus) in the runtime's
// language, when the system has the toolkit's translation for it.
void LoadToolkitTranslation() {
  // At most one translator is installed, and only once an application object exists.
  if (g_translator != nullptr || QCoreApplication::instance() == nullptr) return;
  AreaMark mark;
  QString language = ToQt(LanguageCode()).toLower();
  // An empty language code falls back to kDefaultLanguage.
  if (language.isEmpty()) language = ToQt(Slice(kDefaultLanguage)).toLower();
  auto translator = std::make_unique<QTranslator>();
  if (translator->load(QStringLiteral("qtbase_") + language,
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator.get());
    // When loading fails, g_translator stays null and a later install tries again.
    g_translator = std::move(translator);
  }
}

}  // namespace

// Shows the dialog without the batch or installed-window checks. An empty QString means it was
// cancelled.
QString RunDeviceSelectionDialog(const QString& proposed) {
  DeviceSelectionDialog dialog(TopWidget(), proposed);
  if (dialog.exec() != QDialog::Accepted) return QString();
  AreaMark mark;
  return ToQt(Slice::Of(dialog.spec()));
}

void InstallQtDeviceDialogs() {
  if (g_dialogs == nullptr) g_dialogs = std::make_unique<QtDeviceDialogs>();
  if (g_timers == nullptr) g_timers = std::make_unique<QtPortTimers>();
  (void)InstallDeviceDialogs(g_dialogs.get());
  SetPortTimers(g_timers.get());
  SetPortArrivalNotifier(&NotifyPortData);
  LoadToolkitTranslation();
}

void RemoveQtDeviceDialogs() {
  if (g_dialogs == nullptr) return;
  // Device windows are restored only when these dialogs are still the current ones.
  if (&CurrentDeviceDialogs() == g_dialogs.get()) InstallDeviceWindows();
  // Timers and the notifier are detached before the objects behind them are destroyed, so no hook
  // is left pointing at freed memory.
  SetPortTimers(nullptr);
  SetPortArrivalNotifier(nullptr);
  g_timers.reset();
  g_dialogs.reset();
  if (g_translator != nullptr) {
    QCoreApplication::removeTranslator(g_translator.get());
    g_translator.reset();
  }
}

}  // namespace tessaly
