// The PDF writer over libharu.

#include "output/pdf_document.h"

#include <hpdf.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "core/environment_table.h"
#include "core/folders.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/io/viewer.h"
#include "output/printer_config.h"
#include "platform/files.h"
#include "platform/print_spooler.h"

namespace tessaly {
namespace {

// Counts live PdfChannel objects through the constructor and destructor. OpenPdfChannel refuses
// new documents at kPdfDocumentSlots.
int g_open_documents = 0;

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr char kPdfFormat[] = "application/pdf";
constexpr size_t kSaveUnit = 64 * 1024;

// Records the error for the device area at level 1, with the detail attached.
Status Fail(Status code, Slice detail) {
  return RecordError(1, ErrorArea::kDevices, SetDetail(code, detail));
}

// Puts the detail on the string area only for the call.
Status Fail(Status code, const std::string& detail) {
  AreaMark mark;
  return mark.Release(Fail(code, Slice::Of(detail)));
}

// The point size a font-size character sets; 0 for any other character.
int SizeOf(char c) {
  switch (static_cast<unsigned char>(c)) {
    case 0x0F: return 6;
    case 0x12: return 10;
    case 0x0E: return 14;
    case 0x14: return 10;
    default: return 0;
  }
}

// A rule under a heading: '=' and blanks only, at least one '=', and
// line breaks, which `breaks` gets.
bool IsRule(std::string_view text, std::string* breaks) {
  if (text.find('=') == std::string_view::npos) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 2, "\r\n") == 0) {
      breaks->append("\r\n");
      ++i;
    } else if (text[i] != '=' && text[i] != ' ') {
      breaks->clear();
      return false;
    }
  }
  return true;
}

// The header image's path: the report's choice, else pdf_header.png of the
// default folders; empty when there is none.
std::string FindHeaderImage() {
  AreaMark mark;
  Slice chosen = Trim(strtab::Get(kOutputTable, kPdfHeaderItem));
  if (chosen.ok() && !chosen.empty()) return chosen.str();
  Slice found = FindFile(GetEnvironment(kEnvDefaultFolder), kDefaultHeaderImage);
  return found.ok() ? found.str() : std::string();
}

// The whole of a file through the platform layer.
int ReadWholeFile(const std::string& path, std::string* bytes) {
  std::unique_ptr<platform::File> file;
  int err = platform::OpenFile(path, platform::kOpenRead, &file);
  if (err != 0) return err;
  int64_t size = file->Size();
  if (size < 0) return EIO;
  bytes->resize(static_cast<size_t>(size));
  int64_t got = size == 0 ? 0 : file->ReadAt(0, bytes->data(), bytes->size());
  if (got != size) return got < 0 ? static_cast<int>(-got) : EIO;
  return 0;
}

// What the library reports is noted here; every call is checked after it.
void OnLibraryError(HPDF_STATUS error, HPDF_STATUS detail, void* data) {
  auto* noted = static_cast<unsigned long*>(data);
  if (*noted == 0) *noted = static_cast<unsigned long>(error) << 16 | (detail & 0xFFFF);
}

// Open must succeed before anything else. Every page starts with the header image, and text is set
// in Courier from the baseline text_y_. Writes and images whose position lies before the last one
// begin a new page, and Close saves the document to device.name.
class PdfChannel final : public DeviceChannel {
 public:
  PdfChannel() { ++g_open_documents; }
  ~PdfChannel() override {
    if (doc_ != nullptr) HPDF_Free(doc_);
    --g_open_documents;
  }

  // The queue and the header image are checked before the library document exists. A failure there
  // leaves doc_ null, so later writes fail and Close does nothing. The last position starts at the
  // device's position, so a first write there does not add a second page.
  Status Open(Device& device) {
    AreaMark mark;
    DeviceOptions options = ParseDeviceSpec(Slice::Of(device.spec));
    queue_ = Trim(ValueOf(Slice::Of(options.options), kPdfQueueOption, kValueUnquote)).str();
    if (!queue_.empty() && platform::CurrentSpooler().FindQueue(queue_) != 0) {
      return Fail(Status::kBadInputData, queue_);
    }
    image_path_ = FindHeaderImage();
    if (image_path_.empty()) return Fail(Status::kFileNotFound, Slice(kDefaultHeaderImage));
    std::string png;
    if (int err = ReadWholeFile(image_path_, &png); err != 0) {
      return Fail(Status::kFileNotFound, image_path_ + ": " + std::strerror(err));
    }
    if (png.compare(0, 8, kPngSignature) != 0) {
      return Fail(Status::kBadInputData, image_path_);
    }
    doc_ = HPDF_New(&OnLibraryError, &library_error_);
    if (doc_ == nullptr) return Fail(Status::kOutOfMemory, device.name);
    HPDF_SetCompressionMode(doc_, HPDF_COMP_ALL);
    {
      AreaMark title_mark;
      Slice title = GetEnvironment(kEnvDescription);
      if (title.ok() && !title.empty()) {
        HPDF_SetInfoAttr(doc_, HPDF_INFO_TITLE, title.str().c_str());
      }
    }
    HPDF_SetInfoAttr(doc_, HPDF_INFO_CREATOR, "Tessaly");
    image_ = HPDF_LoadPngImageFromMem(doc_, reinterpret_cast<const HPDF_BYTE*>(png.data()),
                                      static_cast<HPDF_UINT>(png.size()));
    // Load errors may arrive only through OnLibraryError, so the noted error is checked along with
    // the result.
    if (image_ == nullptr || library_error_ != 0) {
      return Fail(Status::kBadInputData, image_path_);
    }
    font_ = HPDF_GetFont(doc_, "Courier", "CP1252");
    if (font_ == nullptr) return LibraryFailure(device);
    last_line_ = device.line;
    last_column_ = device.column;
    return StartPage(device);
  }

  Status Write(Device& device, Slice bytes) override {
    if (doc_ == nullptr) return Fail(Status::kDeviceIoError, platform::ShownPath(device.name));
    std::string_view text = bytes.view();
    // A rule is not drawn; its line breaks still move down.
    std::string breaks;
    if (IsRule(text, &breaks)) text = breaks;
    if (device.line < last_line_ || (device.line == last_line_ && device.column < last_column_)) {
      Status s = StartPage(device);
      if (!s.ok()) return s;
    }
    last_line_ = device.line;
    last_column_ = device.column;
    if (!text.empty() && SizeOf(text[0]) != 0) {
      SetSize(SizeOf(text[0]));
      text.remove_prefix(1);
    }
    // Each complete line is shown. The text after the last CR LF is gathered and finished by a
    // later write, so "AB\r\nCD" shows "AB" and keeps "CD".
    for (;;) {
      size_t brk = text.find("\r\n");
      if (brk == std::string_view::npos) {
        Gather(text);
        break;
      }
      Gather(text.substr(0, brk));
      Status s = ShowLine(device);
      if (!s.ok()) return s;
      text.remove_prefix(brk + 2);
    }
    return library_error_ == 0 ? Status(Status::kOk) : LibraryFailure(device);
  }

  bool DrawsImages() const override { return true; }

  // Column 11 at 10 points gives x = margin + 60. A size of 50 mm is about 141.7 points wide, and
  // a 400 by 200 pixel picture is then about 70.9 points high. The text object is ended first,
  // since PDF draws images outside text objects.
  Status DrawImage(Device& device, const DeviceImage& image) override {
    if (doc_ == nullptr) return Fail(Status::kDeviceIoError, platform::ShownPath(device.name));
    if (image.png.compare(0, 8, kPngSignature) != 0) return Fail(Status::kBadInputData, device.name);
    // The picture belongs to the page the device is on, which may be one
    // the text has not reached yet.
    if (device.line < last_line_ || (device.line == last_line_ && device.column < last_column_)) {
      Status s = StartPage(device);
      if (!s.ok()) return s;
    }
    last_line_ = device.line;
    last_column_ = device.column;
    HPDF_Image picture = HPDF_LoadPngImageFromMem(
        doc_, reinterpret_cast<const HPDF_BYTE*>(image.png.data()), static_cast<HPDF_UINT>(image.png.size()));
    if (picture == nullptr || library_error_ != 0) return LibraryFailure(device);
    const HPDF_REAL height = HPDF_Page_GetHeight(page_);
    const HPDF_REAL points = static_cast<HPDF_REAL>(size_ > 0 ? size_ : kPdfFontSize);
    // Courier's letters are 0.6 of the size wide; a line's top is its
    // baseline and the font's ascent.
    const HPDF_REAL x = kPdfMargin + (std::max(image.column, 1) - 1) * points * 0.6f;
    const HPDF_REAL top =
        height - kPdfMargin - static_cast<HPDF_REAL>(kPdfLineHeight) * (device.line - 1) + points * 0.8f;
    const HPDF_REAL width = static_cast<HPDF_REAL>(image.size_mm) * 72.0f / 25.4f;
    const HPDF_REAL pixels = static_cast<HPDF_REAL>(HPDF_Image_GetWidth(picture));
    const HPDF_REAL drawn_height =
        pixels > 0 ? width * static_cast<HPDF_REAL>(HPDF_Image_GetHeight(picture)) / pixels : width;
    HPDF_Page_EndText(page_);
    HPDF_Page_DrawImage(page_, picture, x, top - drawn_height, width, drawn_height);
    if (!image.legend.empty()) {
      constexpr HPDF_REAL kLegendPoints = 7;
      HPDF_Page_BeginText(page_);
      HPDF_Page_SetFontAndSize(page_, font_, kLegendPoints);
      const HPDF_REAL legend_width = HPDF_Page_TextWidth(page_, image.legend.c_str());
      HPDF_Page_TextOut(page_, x + (width - legend_width) / 2, top - drawn_height - kLegendPoints,
                        image.legend.c_str());
      HPDF_Page_EndText(page_);
    }
    // The text goes on where it was.
    HPDF_Page_BeginText(page_);
    HPDF_Page_MoveTextPos(page_, kPdfMargin, text_y_);
    HPDF_Page_SetFontAndSize(page_, font_, points);
    return library_error_ == 0 ? Status(Status::kOk) : LibraryFailure(device);
  }

  // The last partial line is shown first. The document is saved into the library's stream, which
  // is reset to its start, and read back whole, with end-of-stream accepted. The library is freed
  // before the file is written, and the header choice is cleared so the next document uses the
  // default unless it chooses again. The file is written before the queue and the viewer, so a
  // failure there leaves the file in place.
  Status Close(Device& device) override {
    if (doc_ == nullptr) return Status::kOk;
    if (!line_.empty()) {
      Status s = ShowLine(device);
      if (!s.ok()) return s;
    }
    if (page_ != nullptr) HPDF_Page_EndText(page_);
    std::string pdf;
    if (HPDF_SaveToStream(doc_) != HPDF_OK) return LibraryFailure(device);
    pdf.resize(HPDF_GetStreamSize(doc_));
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(pdf.size());
    HPDF_ResetStream(doc_);
    HPDF_STATUS read = HPDF_ReadFromStream(doc_, reinterpret_cast<HPDF_BYTE*>(pdf.data()), &size);
    if (read != HPDF_OK && read != HPDF_STREAM_EOF) return LibraryFailure(device);
    pdf.resize(size);
    HPDF_Free(doc_);
    doc_ = nullptr;
    (void)strtab::Set(kOutputTable, kPdfHeaderItem, Slice());

    int64_t written = 0;
    if (int err = platform::ReplaceFile(device.name, pdf, kSaveUnit, &written); err != 0) {
      return Fail(err == ENOSPC ? Status::kDiskWriteError : Status::kFileIo,
                  platform::ShownPath(device.name) + ": " + std::strerror(err));
    }
    if (!queue_.empty()) {
      Status s = SendToQueue(pdf);
      if (!s.ok()) return s;
    }
    if (device.view) {
      AreaMark mark;
      if (ViewerStart(3, Slice::Of(device.name)) != 0) return Status::kChildExecError;
    }
    return Status::kOk;
  }

 private:
  // The image is drawn at its pixel size at the top-left. size_ is reset to 0 so SetSize sets the
  // font on the new page instead of skipping an equal size.
  Status StartPage(Device& device) {
    if (page_ != nullptr) HPDF_Page_EndText(page_);
    page_ = HPDF_AddPage(doc_);
    if (page_ == nullptr) return LibraryFailure(device);
    const HPDF_REAL height = HPDF_Page_GetHeight(page_);
    const HPDF_REAL image_height = static_cast<HPDF_REAL>(HPDF_Image_GetHeight(image_));
    HPDF_Page_DrawImage(page_, image_, 0, height - image_height,
                        static_cast<HPDF_REAL>(HPDF_Image_GetWidth(image_)), image_height);
    HPDF_Page_BeginText(page_);
    text_y_ = height - kPdfMargin;
    HPDF_Page_MoveTextPos(page_, kPdfMargin, text_y_);
    size_ = 0;
    SetSize(kPdfFontSize);
    return library_error_ == 0 ? Status(Status::kOk) : LibraryFailure(device);
  }

  void SetSize(int points) {
    if (points == size_) return;
    size_ = points;
    HPDF_Page_SetFontAndSize(page_, font_, static_cast<HPDF_REAL>(points));
  }

  // Keeps the characters that are drawn: control characters are not.
  void Gather(std::string_view text) {
    size_t plain = 0;
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) >= 0x20) ++plain;
    line_.append(text.data(), plain);
    for (char c : text.substr(plain)) {
      if (static_cast<unsigned char>(c) >= 0x20) {
        line_.push_back(c);
      } else if (SizeOf(c) != 0) {
        line_.push_back(c);  // may end the line: read when it is shown
      }
    }
  }

  // Shows the gathered line and moves down one line.
  Status ShowLine(Device& device) {
    int next_size = 0;
    size_t end = line_.find_last_not_of(' ');
    line_.resize(end == std::string::npos ? 0 : end + 1);
    if (!line_.empty() && SizeOf(line_.back()) != 0) {
      next_size = SizeOf(line_.back());
      line_.pop_back();
    }
    // A font-size character inside a line is not drawn either.
    std::erase_if(line_, [](char c) { return static_cast<unsigned char>(c) < 0x20; });
    if (!line_.empty()) HPDF_Page_ShowText(page_, line_.c_str());
    HPDF_Page_MoveTextPos(page_, 0, -kPdfLineHeight);
    text_y_ -= kPdfLineHeight;
    line_.clear();
    if (next_size != 0) SetSize(next_size);
    return library_error_ == 0 ? Status(Status::kOk) : LibraryFailure(device);
  }

  // A failed write becomes EIO. ENOENT maps to kBadInputData and any other error to
  // kDeviceIoError, with the spooler's reason after the queue name when it gives one.
  Status SendToQueue(const std::string& pdf) {
    platform::PrintSpooler& spooler = platform::CurrentSpooler();
    AreaMark mark;
    std::unique_ptr<platform::PrintJob> job;
    int err = spooler.StartDocumentJob(queue_, GetEnvironment(kEnvDescription).str(), kPdfFormat,
                                       &job);
    if (err == 0 && job->Write(pdf.data(), pdf.size()) != 0) err = EIO;
    if (err == 0) err = job->Finish();
    if (err == 0) return Status::kOk;
    std::string why = spooler.LastError();
    return Fail(err == ENOENT ? Status::kBadInputData : Status::kDeviceIoError,
                why.empty() ? queue_ : queue_ + ": " + why);
  }

  // The document is given up: the library cannot go on with it.
  Status LibraryFailure(Device& device) {
    char code[40];
    std::snprintf(code, sizeof(code), " (PDF 0x%04lX/%lu)", library_error_ >> 16,
                  library_error_ & 0xFFFF);
    if (doc_ != nullptr) HPDF_Free(doc_);
    doc_ = nullptr;
    page_ = nullptr;
    return Fail(Status::kDeviceIoError, platform::ShownPath(device.name) + code);
  }

  HPDF_Doc doc_ = nullptr;
  HPDF_Page page_ = nullptr;
  HPDF_Font font_ = nullptr;
  HPDF_Image image_ = nullptr;
  // The first error the library noted, as OnLibraryError packs it; 0 while none has been noted.
  unsigned long library_error_ = 0;
  std::string image_path_;
  std::string queue_;
  std::string line_;  // the current line, not yet shown
  int size_ = 0;      // the font size in force
  HPDF_REAL text_y_ = 0;  // the baseline of the line being gathered
  // The position of the last write or image, used to detect a move back that starts a new page.
  uint16_t last_line_ = 1;
  uint16_t last_column_ = 1;
};

}  // namespace

Status OpenPdfChannel(Device& device, std::unique_ptr<DeviceChannel>* channel) {
  // A channel whose Open fails is destroyed here, which lowers the count again. `channel` is set
  // only on success.
  if (g_open_documents >= kPdfDocumentSlots) {
    AreaMark mark;
    return mark.Release(Fail(Status::kOutOfMemory, Slice::Of(device.name)));
  }
  auto pdf = std::make_unique<PdfChannel>();
  Status s = pdf->Open(device);
  if (!s.ok()) return s;
  *channel = std::move(pdf);
  return Status::kOk;
}

int OpenPdfDocuments() { return g_open_documents; }

}  // namespace tessaly
