// Conversions out of packed BGR (to 32-bit colour, as bytes or ints), from
// 4-byte BGR into YUV 4:2:0, and the two gray and colour-int helpers.
#include <cstddef>
#include <cstdint>

#include "convert/image_converter.h"
#include "convert/kernels.h"
#include "convert/output_kernels.h"

int ImageConverter::convert_BGR24_to_ARGB32(const unsigned char* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  cadrix::expandBGR24ToARGB32(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_BGR24_to_BGRA32(const unsigned char* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  cadrix::expandBGR24ToBGRA32(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_BGR24_to_RGBA32(const unsigned char* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  cadrix::expandBGR24ToRGBA32(src, dst, width, height);
  return 1;
}

// The int forms answer 0 whether or not they converted.
int ImageConverter::convert_BGR24_to_ARGB32(const unsigned char* src, int* dst, int width,
                                            int height) {
  if (src != nullptr && dst != nullptr) cadrix::expandBGR24ToARGB32(src, dst, width, height);
  return 0;
}

int ImageConverter::convert_BGR24_to_BGRA32(const unsigned char* src, int* dst, int width,
                                            int height) {
  if (src != nullptr && dst != nullptr) cadrix::expandBGR24ToBGRA32(src, dst, width, height);
  return 0;
}

int ImageConverter::convert_BGR24_to_RGBA32(const unsigned char* src, int* dst, int width,
                                            int height) {
  if (src != nullptr && dst != nullptr) cadrix::expandBGR24ToRGBA32(src, dst, width, height);
  return 0;
}

namespace {

// BT.601 luma weights 0.114, 0.587 and 0.299 in 16 fractional bits; they add
// up to 65536, so the rounded result lies in 0..255.
inline uint8_t luma(const uint8_t* p) {
  return static_cast<uint8_t>((7471u * p[0] + 38470u * p[1] + 19595u * p[2] + 32768u) >> 16);
}

// Full-range chroma in 16 fractional bits (0.5, 0.3313, 0.1687 for U and
// 0.5, 0.4187, 0.0813 for V), rounded, flooring for negative sums, offset by
// 128. The sums give 1..256, so only the top needs a cap.
inline uint8_t chroma(int weighted) {
  const int value = ((weighted + 32768) >> 16) + 128;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

inline int average4(int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; }

// Pairs of rows: four lumas and one chroma sample a block, then an odd last
// column's two lumas; an odd last row gets lumas only.
void bgr32ToYuv420(const uint8_t* src, uint8_t* dst, int width, int height, bool interleaved) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t cw = w / 2;
  const size_t ch = h / 2;
  uint8_t* chromaPlane = dst + w * h;
  for (size_t pair = 0; pair < ch; ++pair) {
    const uint8_t* s0 = src + 4 * 2 * pair * w;
    const uint8_t* s1 = s0 + 4 * w;
    uint8_t* y0 = dst + 2 * pair * w;
    uint8_t* y1 = y0 + w;
    for (size_t b = 0; b < cw; ++b) {
      const uint8_t* p00 = s0 + 8 * b;
      const uint8_t* p01 = p00 + 4;
      const uint8_t* p10 = s1 + 8 * b;
      const uint8_t* p11 = p10 + 4;
      y0[2 * b] = luma(p00);
      y0[2 * b + 1] = luma(p01);
      y1[2 * b] = luma(p10);
      y1[2 * b + 1] = luma(p11);
      const int aB = average4(p00[0], p01[0], p10[0], p11[0]);
      const int aG = average4(p00[1], p01[1], p10[1], p11[1]);
      const int aR = average4(p00[2], p01[2], p10[2], p11[2]);
      const uint8_t u = chroma(32768 * aB - 21710 * aG - 11058 * aR);
      const uint8_t v = chroma(32768 * aR - 27439 * aG - 5329 * aB);
      const size_t sample = pair * cw + b;
      if (interleaved) {
        chromaPlane[2 * sample] = v;
        chromaPlane[2 * sample + 1] = u;
      } else {
        chromaPlane[sample] = u;
        chromaPlane[cw * ch + sample] = v;
      }
    }
    if (w % 2 != 0) {
      y0[w - 1] = luma(s0 + 4 * (w - 1));
      y1[w - 1] = luma(s1 + 4 * (w - 1));
    }
  }
  if (h % 2 != 0) {
    const uint8_t* s = src + 4 * (h - 1) * w;
    uint8_t* y = dst + (h - 1) * w;
    for (size_t b = 0; b < cw; ++b) {
      y[2 * b] = luma(s + 8 * b);
      y[2 * b + 1] = luma(s + 8 * b + 4);
    }
    if (w % 2 != 0) y[w - 1] = luma(s + 4 * (w - 1));
  }
}

}  // namespace

int ImageConverter::convert_BGR32_to_YUV420P(const unsigned char* src, unsigned char* dst,
                                             int width, int height) {
  if (src == nullptr || dst == nullptr) return 0;
  if (width > 0 && height > 0) bgr32ToYuv420(src, dst, width, height, false);
  return 1;
}

int ImageConverter::convert_BGR32_to_YUV420SP(const unsigned char* src, unsigned char* dst,
                                              int width, int height) {
  if (src == nullptr || dst == nullptr) return 0;
  if (width > 0 && height > 0) bgr32ToYuv420(src, dst, width, height, true);
  return 1;
}

// The colour int's low three bytes are blue, green and red: the int kernel of
// the ARGB32 input conversion, row by row.
int convertARGBToBGR(unsigned char* dst, int* src, int width, int height) {
  convert_ARGB32_to_BGR24_arm_neon(src, dst, width, height);
  return 0;
}

int convertGRAYToARGB(unsigned char* gray, int* dst, int width, int height) {
  cadrix::expandGRAYToARGB(gray, dst, width, height);
  return 0;
}
