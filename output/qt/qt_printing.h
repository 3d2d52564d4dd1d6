// Desktop printing: the device "WINPRN" (kind 0x80 alone, offered once the
// device selection has enabled desktop printing) drawn page by page through
// Qt's print support.
//
// Opening. With a display (a widget application on a real screen) the print
// dialog asks for the printer; cancelling it is 122. Without one -- a batch
// run, the offscreen platform -- nothing is asked: the same pages are drawn
// into a PDF in the TEMP folder and, when the device closes, sent to the
// default print queue of the system's print service as a PDF job (141 when
// there is no default queue, 163 when it cannot be reached). The
// specification's "/LANDSCAPE" turns the page across. The job is named by
// the application description.
//
// The page, in the printer's pixels at 600 dots per inch: W and H the
// printable width and height.
//   character size  base = W * 175 / 13600 across, W * 175 / 8000 upright,
//                   kept in 8 bits
//   font            DejaVu Sans Mono (core/fixed_font.h, the windows' face),
//                   its height 3/4 of the base, its characters stretched to
//                   half the width value wide: the base, 64 after 0x0F, 208
//                   after 0x0E, the base again after 0x12 or 0x14
//   lines per page  36 across, 64 upright; line height = H * 92 / 100 / lines.
//                   A device opened without /LP counts the same lines per
//                   page
//   margins         a line starts at x = H * 4 / 100; a page's first line at
//                   y = H * 5 / 100; a line that would start at or below
//                   H * 97 / 100 goes on a new page, and so does the first
//                   text after the device's own count started a new page
//
// Control characters at the start of a piece of text (any number of them;
// desktop printing receives them untranslated) change the font for what
// follows, until changed again:
//   0x0F condensed (64)   0x0E wide (208)   0x12, 0x14 normal width
//   0x10 underline on     0x11 underline off
//   0x1C bold on          0x1D bold off
//   0x1E italic on        0x1F italic off
// Control characters elsewhere are not drawn.
//
// A device given up before closing (a failed report) prints nothing: the job
// is aborted and its file removed.
#pragma once

#include <string>

namespace tessaly {

// Installs desktop printing as the writer of kind kDevDesktopPrint. Where no
// application object exists when the device opens, one is made on the
// offscreen platform and kept until RemoveQtPrinting.
void InstallQtPrinting();
void RemoveQtPrinting();

// Tests: the pages go to this PDF file instead (written beside it and
// renamed into place at close), with no dialog and no queue; empty to stop.
void PrintToFileForTests(const std::string& path);

}  // namespace tessaly
