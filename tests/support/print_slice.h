// How a failing expectation shows a slice: its text in quotes, or the status
// an error slice carries.
#pragma once

#include <ostream>

#include "core/slice.h"
#include "core/status.h"

namespace tessaly {

inline void PrintTo(const Slice& s, std::ostream* os) {
  if (s.ok()) {
    *os << '"' << s.view() << '"';
  } else {
    *os << "error slice " << s.status().code();
  }
}

}  // namespace tessaly
