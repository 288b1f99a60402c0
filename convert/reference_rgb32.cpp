/*
 * Plain per-pixel loops that reorder channels between packed BGR and four-byte pixels, held either
 * as bytes or as colour ints, and that widen gray to colour ints. The public functions differ only
 * in the channel positions they pass to the shared loops, except the gray one, which has its own.
 * Pixels are taken as one run without row padding, pointers are used unchecked, and no state is
 * kept between calls.
 */
#include <cstddef>
#include <cstdint>

#include "convert/reference.h"

namespace cadrix::reference {
namespace {

// Widening both sides before multiplying keeps a large product out of int: 50000 x 50000 is
// 2500000000, above the 32-bit int maximum. A side of 0 or less gives 0, so the loops touch no
// memory.
size_t pixelCount(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Source byte positions of blue, green and red within a 4-byte pixel.
void fromBytes(const unsigned char* s, unsigned char* d, int width, int height, int b, int g,
               int r) {
  const size_t n = pixelCount(width, height);
  for (size_t i = 0; i < n; ++i) {
    d[3 * i] = s[4 * i + b];
    d[3 * i + 1] = s[4 * i + g];
    d[3 * i + 2] = s[4 * i + r];
  }
}

// Bit positions of blue, green and red within the int value.
void fromInts(const int* s, unsigned char* d, int width, int height, int b, int g, int r) {
  const size_t n = pixelCount(width, height);
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that a pixel with its top bit set shifts in zeros; the narrowing casts below
    // then keep just the low eight bits.
    const uint32_t p = static_cast<uint32_t>(s[i]);
    d[3 * i] = static_cast<unsigned char>(p >> b);
    d[3 * i + 1] = static_cast<unsigned char>(p >> g);
    d[3 * i + 2] = static_cast<unsigned char>(p >> r);
  }
}

// Output byte k takes channel order[k] of the BGR source: 0 blue, 1 green,
// 2 red, 3 the constant 255.
void toBytes(const unsigned char* s, unsigned char* d, int width, int height,
             const int (&order)[4]) {
  const size_t n = pixelCount(width, height);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c[4] = {s[3 * i], s[3 * i + 1], s[3 * i + 2], 255};
    for (int k = 0; k < 4; ++k) d[4 * i + k] = c[order[k]];
  }
}

// Bit positions of blue, green and red in the int; the remaining byte is 0xFF.
void toInts(const unsigned char* s, int* d, int width, int height, int b, int g, int r, int a) {
  const size_t n = pixelCount(width, height);
  for (size_t i = 0; i < n; ++i) {
    // The bytes are widened to unsigned first, because a promoted int of 128 or more shifted by 24
    // would not fit. The four shifts must be distinct multiples of 8, or channels would merge in
    // the OR.
    const uint32_t value = uint32_t{s[3 * i]} << b | uint32_t{s[3 * i + 1]} << g |
                           uint32_t{s[3 * i + 2]} << r | uint32_t{0xFF} << a;
    d[i] = static_cast<int>(value);
  }
}

}  // namespace

void convert_RGBA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height) {
  fromBytes(src, dst, width, height, 2, 1, 0);
}
void convert_BGRA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height) {
  fromBytes(src, dst, width, height, 0, 1, 2);
}
void convert_ARGB32_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height) {
  fromBytes(src, dst, width, height, 3, 2, 1);
}
// Shifts address the value, not memory: 0x302010FF gives blue 0x10, green 0x20, red 0x30 on either
// byte order. On a little-endian host the byte form would read the same pixel differently.
void convert_RGBA32_to_BGR24(const int* src, unsigned char* dst, int width, int height) {
  fromInts(src, dst, width, height, 8, 16, 24);
}
void convert_BGRA32_to_BGR24(const int* src, unsigned char* dst, int width, int height) {
  fromInts(src, dst, width, height, 24, 16, 8);
}
void convert_ARGB32_to_BGR24(const int* src, unsigned char* dst, int width, int height) {
  fromInts(src, dst, width, height, 0, 8, 16);
}

void convert_BGR24_to_ARGB32(const unsigned char* src, unsigned char* dst, int width, int height) {
  // Alpha comes first: entry 3 picks the constant 255, then red, green and blue follow.
  toBytes(src, dst, width, height, {3, 2, 1, 0});
}
void convert_BGR24_to_BGRA32(const unsigned char* src, unsigned char* dst, int width, int height) {
  toBytes(src, dst, width, height, {0, 1, 2, 3});
}
void convert_BGR24_to_RGBA32(const unsigned char* src, unsigned char* dst, int width, int height) {
  toBytes(src, dst, width, height, {2, 1, 0, 3});
}
void convert_BGR24_to_ARGB32(const unsigned char* src, int* dst, int width, int height) {
  toInts(src, dst, width, height, 0, 8, 16, 24);
}
void convert_BGR24_to_BGRA32(const unsigned char* src, int* dst, int width, int height) {
  toInts(src, dst, width, height, 24, 16, 8, 0);
}
void convert_BGR24_to_RGBA32(const unsigned char* src, int* dst, int width, int height) {
  toInts(src, dst, width, height, 8, 16, 24, 0);
}

void convertGRAYToARGB(const unsigned char* gray, int* dst, int width, int height) {
  const size_t n = pixelCount(width, height);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t g = gray[i];
    // Gray 0x80 becomes 0xFF808080.
    dst[i] = static_cast<int>(0xFF000000u | g << 16 | g << 8 | g);
  }
}

}  // namespace cadrix::reference
