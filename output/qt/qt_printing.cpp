// Desktop printing through Qt's print support.

#include "output/qt/qt_printing.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QImage>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/environment_table.h"
#include "core/fixed_font.h"
#include "core/folders.h"
#include "core/string_area.h"
#include "core/text.h"
#include "data/io/streams.h"
#include "output/device.h"
#include "platform/encoding.h"
#include "platform/files.h"
#include "platform/print_spooler.h"
#include "platform/process.h"

namespace tessaly {
namespace {

// The program's one fixed-pitch face, the windows' own.
constexpr const char* kFontFace = kFixedPitchFamily;
// Dots per inch asked of the printer; every position and size below is in these device pixels.
constexpr int kResolution = 600;
// Lines per page for portrait and landscape; line_height_ spreads 92% of the page height over
// them.
constexpr int kLinesUpright = 64;
constexpr int kLinesAcross = 36;
// Width values for condensed (0x0F) and wide (0x0E) text; each letter is drawn half the width
// value wide, so 32 and 104 pixels.
constexpr int kCondensedWidth = 64;
constexpr int kWideWidth = 208;
constexpr char kPdfFormat[] = "application/pdf";

// Bits combined in attributes_.
enum Attribute : int { kUnderline = 1, kBold = 2, kItalic = 4 };

// The six attribute codes: which attribute each sets (on) or clears (off).
struct AttributeCode {
  unsigned char code;
  int attribute;
  bool on;
};
constexpr AttributeCode kAttributeCodes[] = {
    {0x10, kUnderline, true}, {0x11, kUnderline, false}, {0x1C, kBold, true},
    {0x1D, kBold, false},     {0x1E, kItalic, true},     {0x1F, kItalic, false},
};
static_assert(sizeof(kAttributeCodes) / sizeof(kAttributeCodes[0]) == 6);

// When not empty, Open draws to this file (through a ".part" file) instead of asking or spooling.
std::string g_test_file;
// Ours to delete (RemoveQtPrinting), never left to the static destructors:
// Qt's own are gone by then.
QGuiApplication* g_own_application = nullptr;
// Saved by InstallQtPrinting and restored by RemoveQtPrinting.
ChannelOpener g_previous_opener = nullptr;

// Records the error under the devices area with the detail and returns its status.
Status Fail(Status code, const std::string& detail) {
  AreaMark mark;
  return mark.Release(RecordError(1, ErrorArea::kDevices, SetDetail(code, Slice::Of(detail))));
}

// An application object for the fonts and the print engine: the one the
// program runs, else one of our own on the offscreen platform.
bool EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) {
    // An existing application that is only a QCoreApplication makes OpenDesktopChannel fail with
    // kDeviceIoError.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  }
  // Static because Qt requires argc and argv to stay valid for the application object's lifetime.
  static int argc = 3;
  static char arg0[] = "tessaly", arg1[] = "-platform", arg2[] = "offscreen";
  static char* argv[] = {arg0, arg1, arg2, nullptr};
  g_own_application = new QGuiApplication(argc, argv);
  return true;
}

// Whether a person can answer the print dialog.
bool CanAsk() {
  // The dialog needs a widgets application on a real display platform; otherwise Open uses the
  // default print queue.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

QString FromRuntime(std::string_view text) {
  return QString::fromStdString(platform::Cp1252ToUtf8(text));
}

class DesktopChannel final : public DeviceChannel {
 public:
  // A still-active painter means Close did not finish, so the job is aborted and the partial file
  // removed; a successful Close clears temp_path_, so a finished file is kept.
  ~DesktopChannel() override {
    if (painter_.isActive()) {
      printer_.abort();
      painter_.end();
    }
    if (!temp_path_.empty()) (void)platform::CurrentEnv().RemoveFile(temp_path_);
  }

  // REQUIRES: an application object (the printer needs one).
  Status Open(Device& device) {
    AreaMark mark;
    // "/LANDSCAPE" anywhere in the specification selects landscape.
    const bool across = device.spec.find("/LANDSCAPE") != std::string::npos;
    printer_.setResolution(kResolution);
    printer_.setPageOrientation(across ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer_.setDocName(FromRuntime(GetEnvironment(kEnvDescription).view()));
    printer_.setFullPage(false);

    if (!g_test_file.empty()) {
      file_path_ = g_test_file;
      temp_path_ = g_test_file + ".part";
    } else if (CanAsk()) {
      QPrintDialog dialog(&printer_, QApplication::activeWindow());
      if (dialog.exec() != QDialog::Accepted) {
        return RecordError(1, ErrorArea::kDevices, Status(Status::kUserCanceled));
      }
      // The dialog may have changed the orientation; the specification's
      // holds.
      printer_.setPageOrientation(across ? QPageLayout::Landscape : QPageLayout::Portrait);
      // Only PDF output to a file gets a temporary path; otherwise temp_path_ and queue_ stay
      // empty, Qt prints directly to the chosen printer, and Close just ends the painter.
      if (printer_.outputFormat() == QPrinter::PdfFormat && !printer_.outputFileName().isEmpty()) {
        file_path_ = printer_.outputFileName().toStdString();
        temp_path_ = file_path_ + ".part";
      }
    } else {
      platform::PrintSpooler& spooler = platform::CurrentSpooler();
      if (spooler.DefaultQueue(&queue_) != 0 || queue_.empty()) {
        return Fail(Status::kInternalError, device.name);
      }
      // A queue that cannot take the job is known before any page is drawn.
      if (spooler.FindQueue(queue_) != 0) {
        std::string why = spooler.LastError();
        return Fail(Status::kBadInputData, why.empty() ? queue_ : queue_ + ": " + why);
      }
      // The process id plus the shared counter keeps temporary names distinct between channels and
      // processes, e.g. "tsyprn4120_1.pdf" in the TEMP folder.
      temp_path_ = platform::NativePath(
          JoinPath(EnvValue("TEMP"), Slice::Of("tsyprn" + std::to_string(platform::ProcessId()) +
                                              "_" + std::to_string(++counter_) + ".pdf"))
              .view());
    }
    if (!temp_path_.empty()) {
      printer_.setOutputFormat(QPrinter::PdfFormat);
      printer_.setOutputFileName(QString::fromStdString(temp_path_));
    }
    if (!painter_.begin(&printer_)) {
      return Fail(Status::kDeviceIoError, file_path_.empty() ? device.name : file_path_);
    }
    horz_ = printer_.width();
    vert_ = printer_.height();
    // A width value from the printable width; e.g. a 4800-pixel portrait width gives 4800 x 175 /
    // 8000 = 105, and a 6800-pixel landscape width gives 6800 x 175 / 13600 = 87.
    base_ = static_cast<uint8_t>(horz_ > vert_ ? horz_ * 175 / 13600 : horz_ * 175 / 8000);
    width_value_ = base_;
    const int lines = horz_ > vert_ ? kLinesAcross : kLinesUpright;
    // E.g. a 6600-pixel height in portrait gives 6072 / 64 = 94 pixels per line.
    line_height_ = (vert_ * 92 / 100) / lines;
    // An explicit "/LP" option keeps the device's own lines per page.
    if (device.spec.find("/LP") == std::string::npos) device.lines_per_page = lines;
    ChooseFont();
    last_sheet_ = device.sheets;
    return Status::kOk;
  }

  Status Write(Device& device, Slice bytes) override {
    std::string_view text = bytes.view();
    // Text without CRLF continues the current line, even across calls; each CRLF moves down a line
    // and back to the left margin, which is 4% of the height. Breaks before the first drawn piece
    // are lost, because EnsurePage resets y_ when it opens the first page.
    for (;;) {
      size_t brk = text.find("\r\n");
      std::string_view piece = text.substr(0, brk);
      if (!piece.empty()) {
        Status s = DrawPiece(device, piece);
        if (!s.ok()) return s;
      }
      if (brk == std::string_view::npos) break;
      y_ += line_height_;
      x_ = vert_ * 4 / 100;
      text.remove_prefix(brk + 2);
    }
    return Status::kOk;
  }

  bool DrawsImages() const override { return true; }

  Status DrawImage(Device& device, const DeviceImage& image) override {
    Status s = EnsurePage(device);
    if (!s.ok()) return s;
    QImage picture;
    if (!picture.loadFromData(reinterpret_cast<const uchar*>(image.png.data()),
                              static_cast<int>(image.png.size()), "PNG") ||
        picture.width() == 0) {
      return Fail(Status::kBadInputData, device.name);
    }
    // Letters are half the width value wide; the picture's top is the
    // line's top.
    const int x = vert_ * 4 / 100 + (std::max(image.column, 1) - 1) * width_value_ / 2;
    // E.g. 25 mm at 600 dpi gives 590 pixels; the height keeps the picture's aspect ratio.
    const int width = static_cast<int>(image.size_mm * printer_.resolution() / 25.4);
    const int height = width * picture.height() / picture.width();
    painter_.drawImage(QRect(x, y_, width, height), picture);
    if (!image.legend.empty()) {
      painter_.save();
      QFont font(QString::fromLatin1(kFontFace));
      font.setStyleHint(QFont::Monospace);
      font.setPixelSize(std::max(1, base_ / 2));
      painter_.setFont(font);
      // The legend box is twice the picture's width, centred under it and one base_ tall; save and
      // restore keep the text font, and x_ and y_ are left alone so text resumes where it was.
      painter_.drawText(QRect(x - width / 2, y_ + height, width * 2, base_),
                        Qt::AlignHCenter | Qt::AlignTop, FromRuntime(image.legend));
      painter_.restore();
    }
    return Status::kOk;
  }

  Status Close(Device& device) override {
    if (!painter_.isActive()) return Status::kOk;
    if (!painter_.end()) return Fail(Status::kDeviceIoError, device.name);
    if (!file_path_.empty()) {
      // The temporary path is cleared only after the rename, so the destructor never deletes the
      // finished file.
      int err = platform::CurrentEnv().RenameFile(temp_path_, file_path_, true);
      if (err != 0) return Fail(Status::kFileIo, file_path_ + ": " + std::strerror(err));
      temp_path_.clear();
      return Status::kOk;
    }
    if (queue_.empty()) return Status::kOk;  // the printer chosen in the dialog has it
    Status s = SendToQueue(device);
    (void)platform::CurrentEnv().RemoveFile(temp_path_);
    temp_path_.clear();
    return s;
  }

 private:
  // Starts a page when the device went on to another one.
  Status EnsurePage(Device& device) {
    // QPainter::begin already opened the first page, so newPage is called only for later pages; a
    // changed sheet count means the device went on to a new sheet.
    if (!page_open_ || y_ >= vert_ * 97 / 100 || device.sheets != last_sheet_) {
      if (page_open_ && !printer_.newPage()) return Fail(Status::kDeviceIoError, device.name);
      page_open_ = true;
      y_ = vert_ * 5 / 100;
      x_ = vert_ * 4 / 100;
    }
    last_sheet_ = device.sheets;
    return Status::kOk;
  }

  Status DrawPiece(Device& device, std::string_view piece) {
    Status s = EnsurePage(device);
    if (!s.ok()) return s;
    bool changed = false;
    // Only leading control characters act, and the font is rebuilt once for all of them; control
    // characters further in are dropped undrawn.
    while (!piece.empty() && static_cast<unsigned char>(piece[0]) < 0x20) {
      changed |= TakeControl(static_cast<unsigned char>(piece[0]));
      piece.remove_prefix(1);
    }
    if (changed) ChooseFont();
    std::string shown;
    for (char c : piece) {
      if (static_cast<unsigned char>(c) >= 0x20) shown.push_back(c);
    }
    if (shown.empty()) return Status::kOk;
    const QString q = FromRuntime(shown);
    painter_.save();
    // The origin goes to the baseline (line top plus ascent), and the horizontal scale gives each
    // character the width-value spacing; x_ advances by the scaled width, rounded.
    painter_.translate(x_, y_ + ascent_);
    painter_.scale(stretch_, 1.0);
    painter_.drawText(QPointF(0, 0), q);
    painter_.restore();
    x_ += static_cast<int>(metrics_->horizontalAdvance(q) * stretch_ + 0.5);
    return Status::kOk;
  }

  // A control character's change of width or attributes: true when the
  // font changes.
  bool TakeControl(unsigned char c) {
    int width = 0;
    switch (c) {
      case 0x0F: width = kCondensedWidth; break;
      case 0x0E: width = kWideWidth; break;
      case 0x12:
      case 0x14: width = base_; break;
      default: break;
    }
    // Returns true only when the value differs, so a repeated code does not rebuild the font;
    // unknown codes change nothing.
    if (width != 0) {
      bool changed = width != width_value_;
      width_value_ = width;
      return changed;
    }
    for (const AttributeCode& a : kAttributeCodes) {
      if (a.code != c) continue;
      int before = attributes_;
      attributes_ = a.on ? (attributes_ | a.attribute) : (attributes_ & ~a.attribute);
      return attributes_ != before;
    }
    return false;
  }

  void ChooseFont() {
    QFont font(QString::fromLatin1(kFontFace));
    font.setStyleHint(QFont::Monospace);
    // The size always follows base_ and not the width value, because the width comes from
    // stretch_; e.g. base_ 105 gives 78 pixels, and if '0' advances 47 pixels, width 64 gives a
    // stretch of 32 / 47, about 0.68.
    font.setPixelSize(std::max(1, base_ * 3 / 4));
    font.setBold((attributes_ & kBold) != 0);
    font.setItalic((attributes_ & kItalic) != 0);
    font.setUnderline((attributes_ & kUnderline) != 0);
    painter_.setFont(font);
    // Measured against the printer, so metrics are in printer pixels.
    metrics_ = std::make_unique<QFontMetricsF>(font, &printer_);
    ascent_ = metrics_->ascent();
    // Each character half the width value wide.
    const double natural = metrics_->horizontalAdvance(QLatin1Char('0'));
    stretch_ = natural > 0 ? (width_value_ / 2.0) / natural : 1.0;
  }

  Status SendToQueue(Device& device) {
    std::string pdf;
    std::unique_ptr<platform::File> file;
    int err = platform::CurrentEnv().OpenFile(temp_path_, platform::kOpenRead, &file);
    if (err == 0) {
      // A negative size is read as empty; a short read counts as an I/O error.
      pdf.resize(static_cast<size_t>(std::max<int64_t>(0, file->Size())));
      if (file->ReadAt(0, pdf.data(), pdf.size()) != static_cast<int64_t>(pdf.size())) err = EIO;
    }
    if (err != 0) return Fail(Status::kDeviceIoError, device.name);
    platform::PrintSpooler& spooler = platform::CurrentSpooler();
    AreaMark mark;
    std::unique_ptr<platform::PrintJob> job;
    err = spooler.StartDocumentJob(queue_, GetEnvironment(kEnvDescription).str(), kPdfFormat, &job);
    if (err == 0 && job->Write(pdf.data(), pdf.size()) != 0) err = EIO;
    if (err == 0) err = job->Finish();
    if (err != 0) {
      std::string why = spooler.LastError();
      return Fail(Status::kDeviceIoError, why.empty() ? queue_ : queue_ + ": " + why);
    }
    // On success the device reports the queue as its name.
    device.name = queue_;
    return Status::kOk;
  }

  // Shared by every channel and incremented for each spooled temporary file.
  static inline int counter_ = 0;
  QPrinter printer_{QPrinter::HighResolution};
  QPainter painter_;
  std::unique_ptr<QFontMetricsF> metrics_;
  std::string file_path_;  // a PDF file asked for (dialog or tests)
  std::string temp_path_;  // where the PDF is drawn before it is complete
  std::string queue_;      // the default queue, without a display
  int horz_ = 0;
  int vert_ = 0;
  int base_ = 0;
  int width_value_ = 0;
  int attributes_ = 0;
  int line_height_ = 0;
  double ascent_ = 0;
  double stretch_ = 1.0;
  bool page_open_ = false;
  int x_ = 0;
  int y_ = 0;
  uint32_t last_sheet_ = 0;
};

Status OpenDesktopChannel(Device& device, std::unique_ptr<DeviceChannel>* channel) {
  if (!EnsureApplication()) return Fail(Status::kDeviceIoError, device.name);
  auto desktop = std::make_unique<DesktopChannel>();
  Status s = desktop->Open(device);
  if (!s.ok()) return s;
  *channel = std::move(desktop);
  return Status::kOk;
}

}  // namespace

void InstallQtPrinting() { g_previous_opener = SetChannelOpener(kDevDesktopPrint, &OpenDesktopChannel); }

void RemoveQtPrinting() {
  (void)SetChannelOpener(kDevDesktopPrint, g_previous_opener);
  g_previous_opener = nullptr;
  // Deleted here while Qt's own statics still exist; a program-owned application is never deleted.
  delete g_own_application;
  g_own_application = nullptr;
}

void PrintToFileForTests(const std::string& path) { g_test_file = path; }

}  // namespace tessaly
