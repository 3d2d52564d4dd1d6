// The printer configuration file and the held configuration text.

#include "output/printer_config.h"

#include <string>

#include "core/folders.h"
#include "core/string_area.h"
#include "core/string_tables.h"
#include "core/text.h"
#include "data/io/streams.h"

namespace tessaly {
namespace {

// Set by Hold and cleared by ForgetPrinterConfig; HeldConfig reloads when it is false or when the
// held item is shorter than one record, even if this flag is still set.
bool g_loaded = false;

// Zeros with the width field's first byte (offset 80) set to 80 and the lines field's first byte
// (offset 88) set to 72; it becomes record 0 of the held text.
std::string DefaultRecord() {
  std::string record(kPrinterRecordSize, '\0');
  record[kWidthField * kPrinterFieldSize] = static_cast<char>(kDefaultPrinterWidth);
  record[kLinesField * kPrinterFieldSize] = static_cast<char>(kDefaultPrinterLines);
  return record;
}

// The path of the file in the default folders; empty when none holds it.
std::string ConfigPath() {
  AreaMark mark;
  // The default folder setting is a comma-separated list, tried in order after trimming each
  // entry, so the first folder that holds the file wins.
  for (Slice folder : Split(Folder(kFolderDefault), ',')) {
    Slice path = JoinPath(Trim(folder), kPrinterConfigName);
    if (path.ok() && PathExists(path)) return path.str();
  }
  return std::string();
}

// Drops the 160-byte header, so held record n starts at 96 x n, as PrinterField reads it; e.g. a
// 352-byte file adds 192 bytes, giving records 0, 1 and 2, and a file of 160 bytes or fewer adds
// nothing.
void Hold(const std::string& file) {
  std::string held = DefaultRecord();
  if (file.size() > static_cast<size_t>(kPrinterConfigHeader)) {
    held.append(file, kPrinterConfigHeader, std::string::npos);
  }
  if (held.size() > kMaxTextLength) held.resize(kMaxTextLength);
  (void)strtab::Set(kOutputTable, kPrinterConfigItem, Slice::Of(held));
  g_loaded = true;
}

Slice HeldConfig() {
  if (!g_loaded || strtab::Get(kOutputTable, kPrinterConfigItem).size() < kPrinterRecordSize) {
    std::string bytes, path;
    if (ReadPrinterConfigFile(&bytes, &path).ok()) {
      // A missing or unreadable file still marks the configuration loaded, with the default record
      // alone, so the folders are not searched again until it is forgotten.
      Hold(bytes);
    } else {
      Hold(std::string());
    }
  }
  return strtab::Get(kOutputTable, kPrinterConfigItem);
}

// Here printer is 1-based (LPTn), since the file has no default record; e.g. printer 2, field 10,
// byte 0 gives 160 + 96 + 80 = 336.
size_t FileOffset(int printer, int field, int byte) {
  return static_cast<size_t>(kPrinterConfigHeader + kPrinterRecordSize * (printer - 1) +
                             kPrinterFieldSize * field + byte);
}

}  // namespace

Slice PrinterField(int printer, int field) {
  if (field < 0 || field >= kPrinterFields) return Slice();
  Slice held = HeldConfig();
  size_t record = static_cast<size_t>(printer) * kPrinterRecordSize;
  // Falls back to the default record; e.g. with 288 held bytes, printer 3 needs bytes 288-383 and
  // so reads record 0.
  if (printer < 0 || printer > 6 || record + kPrinterRecordSize > held.size()) record = 0;
  const char* p = held.data() + record + static_cast<size_t>(field) * kPrinterFieldSize;
  // An all-zero field gives an empty slice, which PrinterWidth and PrinterLines turn into 0.
  uint16_t n = kPrinterFieldSize;
  while (n > 0 && p[n - 1] == '\0') --n;
  return Slice(p, n);
}

int PrinterWidth(int printer) {
  Slice f = PrinterField(printer, kWidthField);
  return f.empty() ? 0 : f[0];
}

int PrinterLines(int printer) {
  Slice f = PrinterField(printer, kLinesField);
  return f.empty() ? 0 : f[0];
}

void ForgetPrinterConfig() {
  g_loaded = false;
  (void)strtab::Set(kOutputTable, kPrinterConfigItem, Slice());
}

Status ReadPrinterConfigFile(std::string* bytes, std::string* path) {
  *path = ConfigPath();
  if (path->empty()) return SetDetail(Status::kFileNotFound, kPrinterConfigName);
  AreaMark mark;
  Slice text = FileRead(Slice::Of(*path), 0, -1);
  if (!text.ok()) return SetDetail(text.status(), Slice::Of(*path));
  *bytes = text.str();
  return Status::kOk;
}

std::string PrinterConfigLabel(const std::string& file, int label) {
  size_t end = file.find('\r');
  // Without a CR the whole 160-byte header is taken as the label line.
  std::string line = file.substr(0, std::min(end, static_cast<size_t>(kPrinterConfigHeader)));
  AreaMark mark;
  return Trim(Item(Slice::Of(line), ',', label)).str();
}

int PrinterConfigByte(const std::string& file, int printer, int field, int byte) {
  size_t at = FileOffset(printer, field, byte);
  return at < file.size() ? static_cast<unsigned char>(file[at]) : -1;
}

Status SetPrinterConfigByte(std::string* file, int printer, int field, int byte, int value) {
  size_t at = FileOffset(printer, field, byte);
  // Printer 0 is refused because the file itself has no default record.
  if (printer < 1 || at >= file->size()) {
    return SetDetail(Status::kDataOutBound, kPrinterConfigName);
  }
  (*file)[at] = static_cast<char>(((value % 256) + 256) % 256);
  return Status::kOk;
}

Status WritePrinterConfigFile(const std::string& path, const std::string& bytes) {
  AreaMark mark;
  if (bytes.size() > kMaxTextLength) return SetDetail(Status::kStringTooLong, Slice::Of(path));
  int written = FileWrite(Slice::Of(path), -2, Slice::Of(bytes));
  // A short write is reported as a disk error, and the held configuration keeps its old values.
  if (written != static_cast<int>(bytes.size())) {
    return SetDetail(Status::kDiskWriteError, Slice::Of(path));
  }
  // Holding the written bytes lets PrinterField see the new values without reading the file again.
  Hold(bytes);
  return Status::kOk;
}

}  // namespace tessaly
