/*
 * Converts text between the runtime's single-byte code page and UTF-8, and builds case-insensitive
 * comparison keys. Cp1252ToUtf8 sends each byte through CharOf and Encode, while Utf8ToCp1252
 * walks the text with Decode and maps each character back through ByteOf. IsUtf8Text judges text
 * with the same Decode. NameKey chains Utf8ToCp1252 and FoldCp1252, so a key keeps the
 * conversion's '?' substitutions and its stray bytes.
 */
#include "platform/encoding.h"

#include <cstdint>

namespace tessaly::platform {
namespace {

// Unicode characters of the bytes 0x80-0x9F; the rest of the code page is
// the same number as its byte.
constexpr uint16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
// Makes the table cover exactly the 32 bytes CharOf indexes, so byte - 0x80 always stays in range.
static_assert(sizeof kHighControls / sizeof kHighControls[0] == 0x9F - 0x80 + 1);

uint32_t CharOf(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : byte;
}

// The byte of a character, or -1 when the code page has none.
int ByteOf(uint32_t cp) {
  // Bytes below 0x80 and from 0xA0 up equal their character, so only the 32 table entries need a
  // search; a character not found there gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == cp) return 0x80 + i;
  }
  return -1;
}

// Writes 1 to 4 bytes according to the character's size; e.g. 0xE9 is under 0x800, so it becomes
// 0xC3 (0xC0 | 3) and then 0xA9 (0x80 | 0x29).
void Encode(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the well-formed UTF-8 sequence at text[i] and its character;
// 0 when the bytes there are not one (overlong forms and surrogates
// included).
size_t Decode(std::string_view text, size_t i, uint32_t* cp) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  // Lead bytes 0x80-0xC1 and those above 0xF4 fall through to the final else and are rejected,
  // since they cannot start a well-formed sequence.
  unsigned char b = at(i);
  size_t n;
  uint32_t c;
  if (b < 0x80) {
    *cp = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected instead of being read past the end.
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (at(i + k) & 0x3F);
  }
  // Three- and four-byte forms are checked only after assembly; two-byte overlongs are already
  // excluded by the 0xC2 lower bound on the lead byte.
  if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
      (n == 4 && (c < 0x10000 || c > 0x10FFFF))) {
    return 0;
  }
  *cp = c;
  return n;
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) Encode(CharOf(static_cast<unsigned char>(ch)), &out);
  return out;
}

std::string Utf8ToCp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    size_t n = Decode(text, i, &cp);
    // A stray byte passes through unchanged, and decoding resumes at the very next byte.
    if (n == 0) {
      out.push_back(text[i++]);
      continue;
    }
    int byte = ByteOf(cp);
    out.push_back(byte < 0 ? '?' : static_cast<char>(byte));
    i += n;
  }
  return out;
}

bool IsUtf8Text(std::string_view text) {
  bool beyond_ascii = false;
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp;
    size_t n = Decode(text, i, &cp);
    if (n == 0) return false;
    beyond_ascii = true;
    i += n;
  }
  return beyond_ascii;
}

unsigned char FoldCp1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  // 0xD7 lies inside the upper-case accented range but has no lower partner, so it is left alone;
  // e.g. 0xC9 folds to 0xE9.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  switch (c) {
    case 0x8A:  // Š
    case 0x8C:  // Œ
    case 0x8E:  // Ž
      return c + 0x10;
    case 0x9F:  // Ÿ
      return 0xFF;
    default:
      return c;
  }
}

std::string NameKey(std::string_view utf8) {
  std::string key = Utf8ToCp1252(utf8);
  // Every character the code page lacks became '?' before folding, so names that differ only in
  // such characters share a key.
  for (char& ch : key) ch = static_cast<char>(FoldCp1252(static_cast<unsigned char>(ch)));
  return key;
}

}  // namespace tessaly::platform
