// PDF output: the writer of the PDF device kind (0x20), a page description
// built with libharu and saved when the device closes.
//
// A document (up to eight open at once; a ninth is 145):
//   - every stream compressed;
//   - pages of the library's default size (A4 portrait, 595 x 842 points);
//   - on every page the header image drawn at its natural size (one pixel,
//     one point) with its top at the top of the page and its left edge at 0:
//     the image the report engine chose for the run (string table 9, item
//     3), else "pdf_header.png" found in the default folders; with neither
//     the open fails with 164 naming "pdf_header.png". A header image that
//     is not a PNG is 163 naming it;
//   - text in Courier, code page 1252 (accents, "ñ", the euro sign 0x80 as
//     they are in runtime text), 10 points, the first line's baseline at
//     x = 80, y = page height - 80, each line 10 points below the one
//     before.
//
// Writing a text (it arrives as the device was given it, untranslated):
//   1. a text made only of '=' and blanks, with at least one '=', is
//      dropped (its line breaks still count): the header image stands for
//      the rule under a heading;
//   2. when the device's line is before the one last written, or the same
//      line at an earlier column, the device went on to a new page: the
//      page is ended and a new one started (image, text at the top, 10
//      points);
//   3. a font-size character at the start of the text sets the size of the
//      line it is on: 0x0F 6 points, 0x12 10, 0x0E 14, 0x14 10;
//   4. text is gathered up to "\r\n"; the line is then shown right-trimmed,
//      a font-size character at its end setting the size of the lines after
//      it; the other control characters are not drawn.
//
// A picture (DeviceImage, output/device.h: an invoice's QR code) is drawn
// on the page the device is on, its top at the top of the device's line
// and its left edge at the column's place, Courier letters being 0.6 of
// the font size wide; its legend goes under it in 7-point letters. The
// text goes on where it was.
//
// Closing saves the document beside its target and renames it into place,
// so a folder that cannot be written or a disk that fills leaves the target
// as it was (the failure names the file). Then, when the specification has
// the option "/QUEUE:<name>", the finished PDF goes to that print queue of
// the system's print service as a PDF job (the queue is checked at open:
// 163 naming it); and with the view option the file is opened with viewer
// 3. A device given up before closing (a failed report) writes nothing.
#pragma once

#include <memory>

#include "core/status.h"
#include "output/device.h"

namespace tessaly {

inline constexpr int kPdfDocumentSlots = 8;
inline constexpr char kDefaultHeaderImage[] = "pdf_header.png";
// The device option naming the print queue a finished PDF goes to.
inline constexpr char kPdfQueueOption[] = "QUEUE";
// The layout, in points.
inline constexpr int kPdfMargin = 80;
inline constexpr int kPdfLineHeight = 10;
inline constexpr int kPdfFontSize = 10;

// The channel of a PDF device whose kind and name are set: the opener the
// device layer uses for kDevPdf.
Status OpenPdfChannel(Device& device, std::unique_ptr<DeviceChannel>* channel);

// Documents open now (tests).
int OpenPdfDocuments();

}  // namespace tessaly
