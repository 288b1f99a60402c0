// Integer helpers for the box arithmetic: the results are those of 32-bit
// two's-complement arithmetic and truncating float conversion, without the
// undefined behaviour of signed overflow or out-of-range conversion.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace cadrix::detail {

// Low 32 bits of an exact 64-bit result, as the 32-bit operation gives them.
inline int wrap32(int64_t v) { return static_cast<int>(static_cast<uint32_t>(v)); }

inline int mul32(int a, int b) { return wrap32(static_cast<int64_t>(a) * b); }

// Truncation toward zero; NaN becomes 0 and values beyond the int range
// saturate (only inputs outside every contract reach those two cases).
template <typename Real>
inline int truncToInt(Real v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<Real>(2147483648.0)) return std::numeric_limits<int>::max();
  if (v <= static_cast<Real>(-2147483648.0)) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

}  // namespace cadrix::detail
