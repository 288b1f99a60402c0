// 32-bit pixels to packed BGR, 16 pixels a step, then one at a time. Byte
// sources are one run of width x height pixels; int sources are converted
// row by row with the same blocking.
#include <cstddef>
#include <cstdint>

#include "convert/kernels.h"
#include "convert/neon.h"

namespace {

// Pixels of one vector step.
constexpr size_t kStep = 16;

size_t pixelCount(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Kb, Kg, Kr: the byte positions of blue, green and red in a 4-byte pixel.
template <int Kb, int Kg, int Kr>
inline void onePixel(const uint8_t* s, uint8_t* d) {
  d[0] = s[Kb];
  d[1] = s[Kg];
  d[2] = s[Kr];
}

// 16 pixels split into their four byte planes by two rounds of unzipping
// plain loads. Not vld4q_u8: SIMDe maps that to a byte loop, the unzips to
// shuffles, and on ARM the two forms cost about the same.
inline uint8x16x4_t loadPlanes(const uint8_t* s) {
  const uint8x16x2_t first = vuzpq_u8(vld1q_u8(s), vld1q_u8(s + 16));
  const uint8x16x2_t second = vuzpq_u8(vld1q_u8(s + 32), vld1q_u8(s + 48));
  const uint8x16x2_t even = vuzpq_u8(first.val[0], second.val[0]);
  const uint8x16x2_t odd = vuzpq_u8(first.val[1], second.val[1]);
  return {{even.val[0], odd.val[0], even.val[1], odd.val[1]}};
}

template <int Kb, int Kg, int Kr>
inline void step(const uint8_t* s, uint8_t* d) {
  const uint8x16x4_t in = loadPlanes(s);
  const uint8x16x3_t out = {{in.val[Kb], in.val[Kg], in.val[Kr]}};
  vst3q_u8(d, out);
}

template <int Kb, int Kg, int Kr>
void convertRun(const uint8_t* s, uint8_t* d, size_t n) {
  size_t i = 0;
  for (; n - i >= kStep; i += kStep) step<Kb, Kg, Kr>(s + 4 * i, d + 3 * i);
  for (; i < n; ++i) onePixel<Kb, Kg, Kr>(s + 4 * i, d + 3 * i);
}

template <int Kb, int Kg, int Kr>
void convertBytes(const unsigned char* src, unsigned char* dst, int width, int height) {
  convertRun<Kb, Kg, Kr>(src, dst, pixelCount(width, height));
}

// An int pixel read as its four bytes in memory: the byte that holds bits
// shift..shift+7 of the value.
constexpr int byteOfBits(int shift) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return 3 - shift / 8;
#else
  return shift / 8;
#endif
}

template <int ShiftB, int ShiftG, int ShiftR>
void convertInts(const int* src, unsigned char* dst, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(src);
  for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
    convertRun<byteOfBits(ShiftB), byteOfBits(ShiftG), byteOfBits(ShiftR)>(s + 4 * w * row,
                                                                           dst + 3 * w * row, w);
  }
}

}  // namespace

void convert_RGBA32_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst, int width,
                                      int height) {
  convertBytes<2, 1, 0>(src, dst, width, height);
}

void convert_BGRA32_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst, int width,
                                      int height) {
  convertBytes<0, 1, 2>(src, dst, width, height);
}

void convert_ARGB32_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst, int width,
                                      int height) {
  convertBytes<3, 2, 1>(src, dst, width, height);
}

// 0xRRGGBBAA
void convert_RGBA32_to_BGR24_arm_neon(const int* src, unsigned char* dst, int width, int height) {
  convertInts<8, 16, 24>(src, dst, width, height);
}

// 0xBBGGRRAA
void convert_BGRA32_to_BGR24_arm_neon(const int* src, unsigned char* dst, int width, int height) {
  convertInts<24, 16, 8>(src, dst, width, height);
}

// 0xAARRGGBB, the Android colour int
void convert_ARGB32_to_BGR24_arm_neon(const int* src, unsigned char* dst, int width, int height) {
  convertInts<0, 8, 16>(src, dst, width, height);
}
