// The help window over the toolkit's text browser.

#include "ui/qt/qt_help_window.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtGui/QTextDocument>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>
#include <string>

#include "core/messages.h"
#include "core/process.h"
#include "core/string_area.h"
#include "core/text.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "ui/qt/qt_windows_internal.h"

namespace tessaly {
namespace {

// Message numbers read with Message. kMessageLimit is passed to FormatMessage as its first
// argument.
constexpr int kHelpCaption = 71;     // "Help Pages"
constexpr int kHelpMissing = 72;     // "Help Page not defined"
constexpr int kHelpButtons = 126;    // "Back,Forward,Home,Close"
constexpr int kNoLauncher = 127;     // "No program is installed to open %s"
constexpr int kMessageLimit = 384;
// Bytes of a page searched for its charset.
constexpr qsizetype kCharsetLookahead = 2048;

// The page's text in the charset its <meta> names, else Windows-1252.
QString DecodePage(const QByteArray& bytes) {
  // Only the first 2048 bytes are searched. They are lowercased so that both the search and the
  // name comparisons below ignore case.
  QByteArray head = bytes.left(kCharsetLookahead).toLower();
  qsizetype at = head.indexOf("charset=");
  if (at >= 0) {
    // Skips "charset=" and any opening quotes. The name ends at a quote, semicolon, '>', space or
    // '/'. For example, content="text/html; charset=iso-8859-1" gives iso-8859-1, and <meta
    // charset="UTF-8"> gives utf-8.
    at += 8;
    while (at < head.size() && (head[at] == '"' || head[at] == '\'')) ++at;
    qsizetype end = at;
    while (end < head.size() && head[end] != '"' && head[end] != '\'' && head[end] != ';' &&
           head[end] != '>' && head[end] != ' ' && head[end] != '/') {
      ++end;
    }
    QByteArray name = head.mid(at, end - at);
    if (name == "utf-8" || name == "utf8") return QString::fromUtf8(bytes);
    QStringDecoder decoder(name.constData());
    // Any other name QStringDecoder knows is decoded with it. Windows-1252 under either name, and
    // unknown names, fall through to the platform's conversion below.
    if (decoder.isValid() && name != "windows-1252" && name != "cp1252") return decoder.decode(bytes);
  }
  return QString::fromStdString(platform::Cp1252ToUtf8(
      std::string_view(bytes.constData(), static_cast<size_t>(bytes.size()))));
}

// Button texts with a letter for Alt each: the first letter no earlier
// button took.
QStringList WithLetters(const QStringList& texts) {
  // Each button gets its first letter that no earlier button took. For example, "Back" and
  // "Bottom" become "&Back" and "B&ottom". A text with no free letter stays unmarked.
  QStringList out;
  QString taken;
  for (const QString& t : texts) {
    QString marked = t;
    for (qsizetype i = 0; i < t.size(); ++i) {
      QChar c = t[i].toLower();
      if (!c.isLetter() || taken.contains(c)) continue;
      taken += c;
      marked.insert(i, QLatin1Char('&'));
      break;
    }
    out << marked;
  }
  return out;
}

class PageBrowser : public QTextBrowser {
 public:
  explicit PageBrowser(QWidget* parent) : QTextBrowser(parent) {}

  // Local HTML pages are read through DecodePage instead of the browser's own decoding. A file
  // that cannot be opened gives an empty QVariant, and every other resource goes to the base
  // class.
  QVariant loadResource(int type, const QUrl& name) override {
    if (type == QTextDocument::HtmlResource && name.isLocalFile()) {
      QFile file(name.toLocalFile());
      if (!file.open(QIODevice::ReadOnly)) return QVariant();
      return DecodePage(file.readAll());
    }
    return QTextBrowser::loadResource(type, name);
  }
};

class HelpWindow : public QWidget {
 public:
  HelpWindow() {
    setObjectName(QStringLiteral("help"));
    // Closing only hides the window, so the single window, and the pointer to it, survive to be
    // reused by the next ShowHelpWindow.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* column = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    AreaMark mark;
    QStringList texts;
    // The button texts are items 1 to 4 of message 126. texts.value gives an empty text when the
    // message has fewer items.
    for (int i = 1; i <= 4; ++i) texts << ToQt(Trim(Item(Message(kHelpButtons), ',', i)));
    texts = WithLetters(texts);
    back_ = new QPushButton(texts.value(0), this);
    forward_ = new QPushButton(texts.value(1), this);
    auto* home = new QPushButton(texts.value(2), this);
    auto* close = new QPushButton(texts.value(3), this);
    for (QPushButton* b : {back_, forward_, home, close}) {
      b->setAutoDefault(false);
      // With tab focus only, clicking a button leaves the focus in the browser, so keys keep
      // moving the page.
      b->setFocusPolicy(Qt::TabFocus);
      row->addWidget(b);
    }
    row->addStretch(1);
    column->addLayout(row);
    browser_ = new PageBrowser(this);
    // The browser does not follow links itself; every anchor click goes to Follow, which decides
    // where the link leads.
    browser_->setOpenLinks(false);
    column->addWidget(browser_, 1);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    connect(home, &QPushButton::clicked, browser_, &QTextBrowser::home);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    // Back and Forward are enabled only while the browser's history has a step that way. Both
    // start disabled further down.
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { Follow(url); });
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { UpdateTitle(); });
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &QWidget::close);
    back_->setEnabled(false);
    forward_->setEnabled(false);
    resize(760, 560);
  }

  void Show(const QString& file) {
    browser_->setSource(QUrl::fromLocalFile(file));
    UpdateTitle();
    show();
    raise();
    activateWindow();
    browser_->setFocus(Qt::OtherFocusReason);
  }

  QTextBrowser* browser() const { return browser_; }

 private:
  void UpdateTitle() {
    QString title = browser_->documentTitle();
    AreaMark mark;
    if (title.isEmpty()) title = ToQt(Message(kHelpCaption));
    setWindowTitle(title);
  }

  // A link with only a fragment scrolls within the current page. Other links are resolved against
  // the current page, so "other.htm" names a file in its folder. An existing local file is loaded
  // and joins the history, a missing one is reported with its file name, and anything else goes to
  // the desktop's launcher.
  void Follow(const QUrl& link) {
    if (link.scheme().isEmpty() && link.path().isEmpty() && link.hasFragment()) {
      browser_->scrollToAnchor(link.fragment());
      return;
    }
    QUrl target = browser_->source().resolved(link);
    if (target.isLocalFile()) {
      if (QFileInfo::exists(target.toLocalFile())) {
        browser_->setSource(target);
        return;
      }
      Warn(Concat({Message(kHelpMissing), "\r\n", Slice::Of(FromQt(target.fileName()))}));
      return;
    }
    // Pages on the web and mail addresses belong to the desktop's programs.
    if (!QDesktopServices::openUrl(target)) {
      AreaMark mark;
      Warn(FormatMessage(kMessageLimit, Message(kNoLauncher),
                         Slice::Of(FromQt(target.toString()))));
    }
  }

  // Catalogue texts break lines with CR LF, which are turned into LF for the box. Afterwards the
  // help window is activated again so that it takes the keys.
  void Warn(Slice text) {
    AreaMark mark;
    QMessageBox box(QMessageBox::Warning, ToQt(Message(kHelpCaption)),
                    ToQt(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                    QMessageBox::Ok, this);
    box.exec();
    activateWindow();
  }

  QTextBrowser* browser_;
  QPushButton* back_;
  QPushButton* forward_;
};

// A QPointer turns null once the window is deleted, so ShowHelpWindow then builds a new one.
QPointer<HelpWindow> g_window;

Status ShowThroughWindow(Slice path) { return ShowHelpWindow(path); }

}  // namespace

Status ShowHelpWindow(Slice path) {
  // Without a QApplication the page goes to the desktop's viewer. A bad or empty path gives
  // kBadInputData.
  if (QApplication::instance() == nullptr) return OpenWithViewer(path);
  if (!path.ok() || path.empty()) return Status::kBadInputData;
  if (g_window == nullptr) g_window = new HelpWindow;
  // The runtime path is made native and converted from Windows-1252 to UTF-8 for the toolkit.
  QString file = QString::fromStdString(platform::Cp1252ToUtf8(platform::NativePath(path.str())));
  g_window->Show(file);
  return Status::kOk;
}

void InstallQtHelpWindow() { SetHelpPageShower(&ShowThroughWindow); }

void RemoveQtHelpWindow() {
  // The shower is unregistered before the window is deleted. Deleting a null pointer does nothing
  // when no window was opened.
  SetHelpPageShower(nullptr);
  delete g_window.data();
}

QWidget* HelpWindowWidget() { return g_window.data(); }

QTextBrowser* HelpBrowser() { return g_window == nullptr ? nullptr : g_window->browser(); }

}  // namespace tessaly
