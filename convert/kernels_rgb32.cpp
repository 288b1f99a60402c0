// 32-bit pixels to packed BGR. Byte sources are one run of width x height
// pixels; int sources are converted row by row with the same blocking.
#include <cstddef>
#include <cstdint>

#include "convert/kernels.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace {

// Pixels of one full step (four loads of 8), then of one small step.
constexpr size_t kBigStep = 32;
constexpr size_t kSmallStep = 8;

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

#if defined(__ARM_NEON)

template <int Kb, int Kg, int Kr>
inline void step8(const uint8_t* s, uint8_t* d) {
  const uint8x8x4_t in = vld4_u8(s);
  uint8x8x3_t out;
  out.val[0] = in.val[Kb];
  out.val[1] = in.val[Kg];
  out.val[2] = in.val[Kr];
  vst3_u8(d, out);
}

template <int Kb, int Kg, int Kr>
inline void step32(const uint8_t* s, uint8_t* d) {
  const uint8x8x4_t in0 = vld4_u8(s);
  const uint8x8x4_t in1 = vld4_u8(s + 32);
  const uint8x8x4_t in2 = vld4_u8(s + 64);
  const uint8x8x4_t in3 = vld4_u8(s + 96);
  const uint8x8x3_t out0 = {{in0.val[Kb], in0.val[Kg], in0.val[Kr]}};
  const uint8x8x3_t out1 = {{in1.val[Kb], in1.val[Kg], in1.val[Kr]}};
  const uint8x8x3_t out2 = {{in2.val[Kb], in2.val[Kg], in2.val[Kr]}};
  const uint8x8x3_t out3 = {{in3.val[Kb], in3.val[Kg], in3.val[Kr]}};
  vst3_u8(d, out0);
  vst3_u8(d + 24, out1);
  vst3_u8(d + 48, out2);
  vst3_u8(d + 72, out3);
}

#else

// Fixed-count loops over restrict pointers: the compiler turns them into
// vector shuffles.
template <int Kb, int Kg, int Kr, size_t N>
inline void stepN(const uint8_t* __restrict s, uint8_t* __restrict d) {
  for (size_t i = 0; i < N; ++i) {
    d[3 * i] = s[4 * i + Kb];
    d[3 * i + 1] = s[4 * i + Kg];
    d[3 * i + 2] = s[4 * i + Kr];
  }
}

template <int Kb, int Kg, int Kr>
inline void step8(const uint8_t* s, uint8_t* d) {
  stepN<Kb, Kg, Kr, kSmallStep>(s, d);
}

template <int Kb, int Kg, int Kr>
inline void step32(const uint8_t* s, uint8_t* d) {
  stepN<Kb, Kg, Kr, kBigStep>(s, d);
}

#endif

template <int Kb, int Kg, int Kr>
void convertRun(const uint8_t* s, uint8_t* d, size_t n) {
  size_t i = 0;
  for (; n - i >= kBigStep; i += kBigStep) step32<Kb, Kg, Kr>(s + 4 * i, d + 3 * i);
  for (; n - i >= kSmallStep; i += kSmallStep) step8<Kb, Kg, Kr>(s + 4 * i, d + 3 * i);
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
