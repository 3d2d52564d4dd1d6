// The QR code that a verifiable invoice carries at the top of its first
// page: the tax agency's validation address with the invoice's issuer NIF,
// number, date and total, encoded (ISO/IEC 18004, error correction level M)
// into a bitmap of modules and written as a PNG image that the PDF and the
// print layers draw at 30-40 mm with the legend below.
//
//   https://www2.agenciatributaria.gob.es/wlpl/TIKE-CONT/ValidarQR
//     ?nif=89890001K&numserie=12345678%2FG33&fecha=01-01-2024&importe=241.10
//
// Values are UTF-8 and percent-encoded (everything but letters, digits and
// "-_.~"). Invoices issued outside VERI*FACTU use ValidarQRNoVerifactu; the
// agency's test host is prewww2.aeat.es.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/slice.h"

namespace tessaly {

inline constexpr char kVerifactuLegend[] = "VERI*FACTU";
// The long legend, in UTF-8.
inline constexpr char kVerifiableLegend[] = "Factura verificable en la sede electr\xC3\xB3nica de la AEAT";

enum class QrHost { kProduction, kTest };

// The printed width of the code: the agency asks for 30 to 40 mm, and the
// top of an invoice has little room to spare.
inline constexpr int kQrPrintedMm = 30;

// The validation address. `date` is dd-mm-yyyy, `amount` hundredths of a
// euro; texts are UTF-8.
std::string ValidationUrl(const std::string& nif, const std::string& number, const std::string& date,
                          int64_t amount, bool verifactu = true, QrHost host = QrHost::kProduction);

// The modules of a QR code, row by row: `size` x `size`, true for dark.
struct QrBitmap {
  int size = 0;
  std::vector<bool> dark;
  bool At(int x, int y) const { return dark[static_cast<size_t>(y * size + x)]; }
};

// Encodes `text` (bytes) at level M. 163 for an empty text, 146 for one too
// long for any QR version.
Status EncodeQr(const std::string& text, QrBitmap* out);

// The bitmap as a black-on-white PNG image (1 bit a pixel, no compression
// needed from any library): each module `scale` pixels square, with the
// quiet zone of 4 modules the standard asks for around it.
std::string QrPng(const QrBitmap& bitmap, int scale);

// EncodeQr and QrPng written to `png_path` (a runtime path); 137 naming
// the file when it cannot be written.
Status WriteQrPng(const std::string& text, const std::string& png_path, int scale = 8);

}  // namespace tessaly
