/*
 * Maps a face name from a definition file to the family the desktop shows: the name is trimmed of
 * blanks, then replaced by kFixedPitchFamily when it is empty or matches a listed face without
 * regard to letter case.
 */
#include "core/fixed_font.h"

#include <cctype>

namespace tessaly {
namespace {

constexpr const char* kOtherPlatformFaces[] = {
    "Lucida Console", "Courier New", "Courier", "Consolas", "Fixedsys", "Terminal",
};

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Each byte goes to tolower as unsigned char, so a Windows-1252 byte above 127 is a valid
    // argument rather than a negative one.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string DesktopFontFamily(std::string_view face) {
  while (!face.empty() && face.front() == ' ') face.remove_prefix(1);
  while (!face.empty() && face.back() == ' ') face.remove_suffix(1);
  if (face.empty()) return kFixedPitchFamily;
  for (const char* other : kOtherPlatformFaces) {
    if (SameName(face, other)) return kFixedPitchFamily;
  }
  return std::string(face);
}

}  // namespace tessaly
