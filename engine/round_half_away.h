// Integer conversions of the crop rules: rounding half away from zero through
// double, and truncation, both saturating so that no input can make the
// conversion undefined (in range they are the plain C++ casts).
#pragma once

#include <climits>

inline int saturateTrunc(double v) {
  if (!(v == v)) return 0;  // NaN
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return static_cast<int>(v);
}

// The value is formed in single precision by the caller, widened, moved by a
// half away from zero and truncated.
inline int roundHalfAway(float v) {
  const double d = v;
  return saturateTrunc(d >= 0.0 ? d + 0.5 : d - 0.5);
}
