// The one fixed-pitch font of the program: the screens, menus and boxes
// show it, and printing that draws text itself (PDF, the desktop's printer)
// can take the same face so that printed documents look like the screens.
//
// The definition files name the faces of the other platform ("Lucida
// Console" above all); a Linux desktop has none of them. They are all read
// as DejaVu Sans Mono, which the install script installs (Debian package
// fonts-dejavu-core) and which covers every Windows-1252 character.
#pragma once

#include <string>
#include <string_view>

namespace tessaly {

inline constexpr char kFixedPitchFamily[] = "DejaVu Sans Mono";
// The font files of the family, for a printer or PDF writer that embeds
// a TrueType file (regular and bold).
inline constexpr char kFixedPitchFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
inline constexpr char kFixedPitchBoldFontFile[] =
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf";

// The family to show for a face a definition file names: kFixedPitchFamily
// for an empty name and for the fixed-pitch faces of the other platform
// ("Lucida Console", "Courier New", "Courier", "Consolas", "Fixedsys",
// "Terminal", in any letter case); any other name as it is (the caller
// falls back on kFixedPitchFamily when the desktop does not have it).
std::string DesktopFontFamily(std::string_view face);

}  // namespace tessaly
