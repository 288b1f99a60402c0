// Packed BGR and gray to 32-bit pixels: 16 pixels a step while 16 remain,
// then one at a time. BGR runs over the whole image; gray row by row.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "convert/neon.h"
#include "convert/output_kernels.h"

namespace {

constexpr size_t kStep = 16;
constexpr uint8_t kOpaque = 255;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kLittleEndian = false;
#else
constexpr bool kLittleEndian = true;
#endif

size_t pixelCount(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// A pixel as a 32-bit word: Sb, Sg, Sr and Sa are the bit positions of blue,
// green, red and the constant 255. For the byte forms byte k of the output is
// bits 8k..8k+7; for the int forms the word is the int's value.
template <int Sb, int Sg, int Sr, int Sa>
inline uint32_t pixelWord(const uint8_t* s) {
  return uint32_t{s[0]} << Sb | uint32_t{s[1]} << Sg | uint32_t{s[2]} << Sr |
         uint32_t{kOpaque} << Sa;
}

// One pixel's word to the output: an int as its value; the byte forms as
// the word's bytes from bit 0 up.
inline void storePixel(int* d, uint32_t word) { *d = static_cast<int>(word); }

inline void storePixel(uint8_t* d, uint32_t word) {
  if (kLittleEndian) {
    std::memcpy(d, &word, sizeof word);
  } else {
    for (int k = 0; k < 4; ++k) d[k] = static_cast<uint8_t>(word >> (8 * k));
  }
}

// Elements of Out (bytes or ints) a pixel takes.
template <typename Out>
constexpr size_t kUnits = 4 / sizeof(Out);

#if defined(__ARM_NEON) && !defined(__ARM_BIG_ENDIAN)

// Little-endian, so both forms are the same byte interleave: byte k of a
// pixel is the channel at bit 8k.
template <int Sb, int Sg, int Sr, int Sa>
inline uint8x16_t channelAt(int shift, const uint8x16x3_t& in) {
  return shift == Sb   ? in.val[0]
         : shift == Sg ? in.val[1]
         : shift == Sr ? in.val[2]
                       : vdupq_n_u8(kOpaque);
}

template <int Sb, int Sg, int Sr, int Sa, typename Out>
inline void expandStep(const uint8_t* s, Out* d) {
  const uint8x16x3_t in = vld3q_u8(s);
  const uint8x16x4_t out = {{channelAt<Sb, Sg, Sr, Sa>(0, in), channelAt<Sb, Sg, Sr, Sa>(8, in),
                             channelAt<Sb, Sg, Sr, Sa>(16, in), channelAt<Sb, Sg, Sr, Sa>(24, in)}};
  vst4q_u8(reinterpret_cast<uint8_t*>(d), out);
}

#else

// Where there is no NEON unit this portable twin stays: SIMDe (0.7) maps
// vld3q_u8 and vst4q_u8 to byte loops, which made the kernel above about six
// times slower than this on x86-64, and the three-to-four interleave has no
// other NEON form that armv7 has and SIMDe maps to shuffles. A fixed-count
// loop of whole words; the compiler's vector form of it (which it attempts
// once the pointers are known not to alias) measured about twice as slow as
// these plain stores, so the pointers carry no restrict.
template <int Sb, int Sg, int Sr, int Sa, typename Out>
inline void expandStep(const uint8_t* s, Out* d) {
  for (size_t i = 0; i < kStep; ++i) {
    storePixel(d + kUnits<Out> * i, pixelWord<Sb, Sg, Sr, Sa>(s + 3 * i));
  }
}

#endif

template <int Sb, int Sg, int Sr, int Sa, typename Out>
void expand(const uint8_t* s, Out* d, size_t n) {
  size_t i = 0;
  for (; n - i >= kStep; i += kStep) expandStep<Sb, Sg, Sr, Sa>(s + 3 * i, d + kUnits<Out> * i);
  for (; i < n; ++i) storePixel(d + kUnits<Out> * i, pixelWord<Sb, Sg, Sr, Sa>(s + 3 * i));
}

inline int grayPixel(uint8_t g) { return static_cast<int>(0xFF000000u | uint32_t{g} * 0x010101u); }

#if !defined(__ARM_BIG_ENDIAN)

// Bytes g, g, g, 255 by two rounds of zipping. Not vst4q_u8: SIMDe maps
// that to a byte loop, the zips to shuffles.
inline void grayStep(const uint8_t* g, int* d) {
  const uint8x16_t gray = vld1q_u8(g);
  const uint8x16x2_t grayGray = vzipq_u8(gray, gray);
  const uint8x16x2_t grayOpaque = vzipq_u8(gray, vdupq_n_u8(kOpaque));
  const uint16x8x2_t first =
      vzipq_u16(vreinterpretq_u16_u8(grayGray.val[0]), vreinterpretq_u16_u8(grayOpaque.val[0]));
  const uint16x8x2_t second =
      vzipq_u16(vreinterpretq_u16_u8(grayGray.val[1]), vreinterpretq_u16_u8(grayOpaque.val[1]));
  uint8_t* out = reinterpret_cast<uint8_t*>(d);
  vst1q_u8(out, vreinterpretq_u8_u16(first.val[0]));
  vst1q_u8(out + 16, vreinterpretq_u8_u16(first.val[1]));
  vst1q_u8(out + 32, vreinterpretq_u8_u16(second.val[0]));
  vst1q_u8(out + 48, vreinterpretq_u8_u16(second.val[1]));
}

#else

// Big-endian ints hold the bytes the other way round.
inline void grayStep(const uint8_t* __restrict g, int* __restrict d) {
  for (size_t i = 0; i < kStep; ++i) d[i] = grayPixel(g[i]);
}

#endif

}  // namespace

namespace cadrix {

// Bytes 255, R, G, B
void expandBGR24ToARGB32(const unsigned char* src, unsigned char* dst, int width, int height) {
  expand<24, 16, 8, 0>(src, dst, pixelCount(width, height));
}

// Bytes B, G, R, 255
void expandBGR24ToBGRA32(const unsigned char* src, unsigned char* dst, int width, int height) {
  expand<0, 8, 16, 24>(src, dst, pixelCount(width, height));
}

// Bytes R, G, B, 255
void expandBGR24ToRGBA32(const unsigned char* src, unsigned char* dst, int width, int height) {
  expand<16, 8, 0, 24>(src, dst, pixelCount(width, height));
}

// 0xFFRRGGBB
void expandBGR24ToARGB32(const unsigned char* src, int* dst, int width, int height) {
  expand<0, 8, 16, 24>(src, dst, pixelCount(width, height));
}

// 0xBBGGRRFF
void expandBGR24ToBGRA32(const unsigned char* src, int* dst, int width, int height) {
  expand<24, 16, 8, 0>(src, dst, pixelCount(width, height));
}

// 0xRRGGBBFF
void expandBGR24ToRGBA32(const unsigned char* src, int* dst, int width, int height) {
  expand<8, 16, 24, 0>(src, dst, pixelCount(width, height));
}

void expandGRAYToARGB(const unsigned char* gray, int* dst, int width, int height) {
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  for (size_t row = 0; row < static_cast<size_t>(height); ++row) {
    const uint8_t* g = gray + row * w;
    int* d = dst + row * w;
    size_t i = 0;
    for (; w - i >= kStep; i += kStep) grayStep(g + i, d + i);
    for (; i < w; ++i) d[i] = grayPixel(g[i]);
  }
}

}  // namespace cadrix
