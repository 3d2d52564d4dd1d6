// SHA-256 (FIPS 180-4), for the footprints that chain the invoice
// registration records. Small and self-contained so that the chain can be
// recomputed without any library beyond the C++ standard one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaly {

class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The digest; the object must not be updated afterwards.
  std::array<uint8_t, 32> Finish();

 private:
  void Block(const uint8_t* p);

  uint32_t h_[8];
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;
};

// The digest of `bytes` as 64 upper-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace tessaly
