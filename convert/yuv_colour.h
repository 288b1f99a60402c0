// The colour arithmetic of YUV 4:2:0 to BGR, shared by the kernels and the
// members that convert block by block. Internal.
#pragma once

#include <cstdint>

namespace cadrix::yuv {

inline uint8_t clampByte(int value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The chroma terms added to luma. Full constants: BT.601 full range in 15
// fractional bits (58050, 11258, 23378, 45931 over 32768). The shifts floor.
struct Terms {
  int blue, green, red;
};

inline Terms fullTerms(int uByte, int vByte) {
  const int u = uByte - 128;
  const int v = vByte - 128;
  return {(58050 * u - 90 * v) >> 15, (-11258 * u - 23378 * v) >> 15, (45931 * v - 30 * u) >> 15};
}

// The same terms with constants that fit 16-bit lanes: blue and green are
// halved and shifted one bit less; red splits 45931 into 32768 + 13163, the
// 32768 part being v itself. Equal to fullTerms for every u and v.
inline Terms halvedTerms(int uByte, int vByte) {
  const int u = uByte - 128;
  const int v = vByte - 128;
  return {(29025 * u - 45 * v) >> 14, (-5629 * u - 11689 * v) >> 14,
          ((13163 * v - 30 * u) >> 15) + v};
}

}  // namespace cadrix::yuv
