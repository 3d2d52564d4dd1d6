/*
 * Builds the tax agency's invoice validation address and renders it as a QR code in a PNG image.
 * ValidationUrl puts percent-encoded fields into the query. EncodeQr turns a text into a square
 * bitmap of modules through libqrencode, and QrPng writes that bitmap, with a quiet zone, as a
 * 1-bit greyscale PNG. The PNG uses stored deflate blocks with its own CRC-32 and Adler-32, and
 * WriteQrPng chains encoding and rendering into a file.
 */
#include "app/invoice_qr.h"

#include <qrencode.h>

#include <cerrno>
#include <cstring>

#include "app/invoice_records.h"
#include "core/status.h"
#include "platform/files.h"

namespace tessaly {
namespace {

constexpr int kQuietZone = 4;

// Only the unreserved characters letters, digits, '-', '_', '.' and '~' pass unchanged; every
// other byte, UTF-8 bytes included, becomes %XX with uppercase hex.
std::string PercentEncode(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

uint32_t Crc32(const std::string& bytes, size_t from) {
  static uint32_t table[256];
  static bool ready = false;
  // The lookup table of the reflected CRC-32 used by PNG is built on the first call and reused
  // afterwards.
  if (!ready) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    ready = true;
  }
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    c = table[(c ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

void Put32(std::string* out, uint32_t v) {
  for (int i = 3; i >= 0; --i) *out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Chunk(std::string* png, const char* type, const std::string& data) {
  Put32(png, static_cast<uint32_t>(data.size()));
  // The CRC covers the chunk type and data but not the length written before them.
  const size_t start = png->size();
  *png += type;
  *png += data;
  Put32(png, Crc32(*png, start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::string StoredZlib(const std::string& raw) {
  // The two zlib header bytes precede the blocks, and the Adler-32 checksum follows them,
  // big-endian.
  std::string z = "\x78\x01";
  size_t at = 0;
  // The do-while emits at least one block, so an empty input still gives a single empty final
  // block.
  do {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    const bool last = at + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    // Each stored block header carries its length and that length's one's complement, both
    // little-endian.
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  // Adler-32 of the uncompressed bytes, kept in two sums modulo 65521.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Put32(&z, b << 16 | a);
  return z;
}

}  // namespace

std::string ValidationUrl(const std::string& nif, const std::string& number, const std::string& date,
                          int64_t amount, bool verifactu, QrHost host) {
  // The host choice selects the test or the production server, and the verifactu flag selects the
  // path.
  std::string url = host == QrHost::kTest ? "https://prewww2.aeat.es" : "https://www2.agenciatributaria.gob.es";
  url += verifactu ? "/wlpl/TIKE-CONT/ValidarQR" : "/wlpl/TIKE-CONT/ValidarQRNoVerifactu";
  url += "?nif=" + PercentEncode(nif) + "&numserie=" + PercentEncode(number) + "&fecha=" + PercentEncode(date) +
         "&importe=" + PercentEncode(RecordAmount(amount));
  return url;
}

Status EncodeQr(const std::string& text, QrBitmap* out) {
  *out = QrBitmap();
  // An empty text is refused before the encoder is called.
  if (text.empty()) return Status::kBadInputData;
  // Eight-bit mode keeps every byte as it is (the address is case
  // sensitive and may hold any UTF-8).
  QRcode* code = QRcode_encodeData(static_cast<int>(text.size()),
                                   reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M);
  // The encoder reports data too large for any symbol through errno ERANGE, returned as
  // kStringTooLong; any other failure is treated as out of memory.
  if (code == nullptr) return errno == ERANGE ? Status::kStringTooLong : Status::kOutOfMemory;
  out->size = code->width;
  out->dark.resize(static_cast<size_t>(code->width) * static_cast<size_t>(code->width));
  // The lowest bit of each module byte marks a dark module; the rows are copied out before the
  // code is freed.
  for (size_t i = 0; i < out->dark.size(); ++i) out->dark[i] = (code->data[i] & 1) != 0;
  QRcode_free(code);
  return Status::kOk;
}

std::string QrPng(const QrBitmap& bitmap, int scale) {
  if (scale < 1) scale = 1;
  // The image side in pixels includes the quiet zone: 25 modules at scale 8 give (25 + 8) × 8 =
  // 264 pixels and 33 bytes per row.
  const int pixels = (bitmap.size + 2 * kQuietZone) * scale;
  const size_t row_bytes = static_cast<size_t>((pixels + 7) / 8);
  std::string raw;
  raw.reserve((row_bytes + 1) * static_cast<size_t>(pixels));
  for (int y = 0; y < pixels; ++y) {
    raw += '\0';  // filter: none
    std::string row(row_bytes, '\xFF');  // 1 is white
    // Pixel coordinates map back to modules by dividing by the scale and removing the quiet zone;
    // negative or too-large values fall in the white margin.
    const int my = y / scale - kQuietZone;
    for (int x = 0; x < pixels; ++x) {
      const int mx = x / scale - kQuietZone;
      if (mx >= 0 && my >= 0 && mx < bitmap.size && my < bitmap.size && bitmap.At(mx, my)) {
        // Bits are packed most significant first, and a dark module clears its bit.
        row[static_cast<size_t>(x / 8)] = static_cast<char>(row[static_cast<size_t>(x / 8)] & ~(0x80 >> (x % 8)));
      }
    }
    raw += row;
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Put32(&header, static_cast<uint32_t>(pixels));
  Put32(&header, static_cast<uint32_t>(pixels));
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, greyscale, deflate, filter 0, no interlace
  Chunk(&png, "IHDR", header);
  // IHDR, IDAT and IEND are written in that order, the order PNG requires.
  Chunk(&png, "IDAT", StoredZlib(raw));
  Chunk(&png, "IEND", "");
  return png;
}

Status WriteQrPng(const std::string& text, const std::string& png_path, int scale) {
  QrBitmap bitmap;
  Status st = EncodeQr(text, &bitmap);
  if (!st.ok()) return st;
  // The file is replaced as a whole, and a failure names the path and the system's error text.
  int err = platform::ReplaceFile(png_path, QrPng(bitmap, scale), 0, nullptr);
  if (err != 0) {
    return SetDetail(Status::kDiskWriteError,
                     Slice::Of(png_path + ": " + std::strerror(err)));
  }
  return Status::kOk;
}

}  // namespace tessaly
