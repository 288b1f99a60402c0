// Byte-for-byte comparison that names the first differing byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace convert_test {

// Index of the first differing byte, or -1 when the two are equal.
inline long firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

inline std::string sizeText(const char* name, int width, int height) {
  return std::string(name) + " " + std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace convert_test
