// The printer configuration: control codes, width and lines per page of the
// printers LPT1 to LPT6, kept in "RADEDA00.DAT" in the default folder.
//
// The file:
//
//   offset                size  content
//   0                     160   header: one line ended by CR holding twelve
//                               comma-separated labels, for fields 0-9 and
//                               then fields 10 and 11; the rest is not read
//   160 + 96 x (n - 1)    96    the record of printer LPTn, n = 1-6
//
// A record is twelve fields of eight bytes:
//
//   field   offset  content
//   0-9     8 x f   a control code sequence, up to eight raw bytes; trailing
//                   zero bytes are not part of it
//   10      80      first byte: width in columns
//   11      88      first byte: lines per page
//
// In memory the file is held in string table 9, item 0: a built-in default
// record (zeros, width 80, 72 lines) followed by the file's bytes from
// offset 160. Record n of that text is the file's record of LPTn, and record
// 0 -- the default -- serves every other device and every printer whose
// record lies beyond the end of the file. It is loaded on first use and
// kept; a missing file leaves the default alone.
#pragma once

#include <cstdint>
#include <string>

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

inline constexpr char kPrinterConfigName[] = "RADEDA00.DAT";
inline constexpr int kPrinterConfigHeader = 160;
inline constexpr int kPrinterRecordSize = 96;
inline constexpr int kPrinterFieldSize = 8;
inline constexpr int kPrinterFields = 12;
inline constexpr int kWidthField = 10;
inline constexpr int kLinesField = 11;
inline constexpr int kDefaultPrinterWidth = 80;
inline constexpr int kDefaultPrinterLines = 72;

// String table 9 items of the output layer.
inline constexpr int kOutputTable = 9;
inline constexpr int kPrinterConfigItem = 0;
inline constexpr int kPdfHeaderItem = 3;
inline constexpr int kSelectedDeviceItem = 5;

// Field `field` (0-11) of printer `printer`'s record (0 the default),
// trailing zero bytes cut. Loads the file on first use.
Slice PrinterField(int printer, int field);
// Width and lines per page of a printer's record.
int PrinterWidth(int printer);
int PrinterLines(int printer);
// Forgets the held configuration (tests; a new application).
void ForgetPrinterConfig();

// The file itself, for the configuration dialog: 0 and its bytes, or 164
// naming the file when it is missing.
Status ReadPrinterConfigFile(std::string* bytes, std::string* path);
// The twelve labels of the header's first line.
std::string PrinterConfigLabel(const std::string& file, int label);
// Stores one byte of printer `printer`'s field `field` (byte 0-7) into the
// file image; 168 when that place lies beyond its end.
Status SetPrinterConfigByte(std::string* file, int printer, int field, int byte, int value);
// The byte at that place; -1 beyond the end.
int PrinterConfigByte(const std::string& file, int printer, int field, int byte);
// Writes the file back whole (replaced only once complete) and holds the
// new configuration.
Status WritePrinterConfigFile(const std::string& path, const std::string& bytes);

}  // namespace tessaly
