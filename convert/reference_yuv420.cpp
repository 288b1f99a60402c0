#include <cstddef>

#include "convert/reference.h"

namespace cadrix::reference {
namespace {

unsigned char clampByte(int value) {
  return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Luma plane, then a chroma grid of cw x ch samples; pixel (x, y) uses
// sample (x / 2, y / 2), held to the last sample column and row (which only
// matters for the rounded-down grid of odd images). Planar: U plane then V
// plane; semi-planar: V, U pairs.
void yuv420ToBgr24(const unsigned char* src, unsigned char* dst, size_t w, size_t h, size_t cw,
                   size_t ch, bool interleaved) {
  const unsigned char* chroma = src + w * h;
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      const size_t cx = x / 2 < cw - 1 ? x / 2 : cw - 1;
      const size_t cy = y / 2 < ch - 1 ? y / 2 : ch - 1;
      const size_t sample = cy * cw + cx;
      int u, v;
      if (interleaved) {
        v = chroma[2 * sample];
        u = chroma[2 * sample + 1];
      } else {
        u = chroma[sample];
        v = chroma[cw * ch + sample];
      }
      const Bgr c = yuvToBgr(src[y * w + x], u, v);
      unsigned char* d = dst + 3 * (y * w + x);
      d[0] = c.b;
      d[1] = c.g;
      d[2] = c.r;
    }
  }
}

// Chroma on a grid rounded up.
void wideToBgr24(const unsigned char* src, unsigned char* dst, int width, int height,
                 bool interleaved) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  yuv420ToBgr24(src, dst, w, h, (w + 1) / 2, (h + 1) / 2, interleaved);
}

// Chroma on a grid rounded down; the last column and row of an odd image
// share the last sample column and row.
void evenToBgr24(const unsigned char* src, unsigned char* dst, int width, int height,
                 bool interleaved) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  yuv420ToBgr24(src, dst, w, h, w / 2, h / 2, interleaved);
}

// Luma: BT.601 weights 0.114, 0.587, 0.299 in 16 fractional bits, rounded.
// Chroma: full-range weights of the block averages in 16 fractional bits,
// rounded with a floor for negative sums, offset by 128, capped at 255.
void bgr32ToYuv420(const unsigned char* src, unsigned char* dst, int width, int height,
                   bool interleaved) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t cw = w / 2;
  const size_t ch = h / 2;
  for (size_t i = 0; i < w * h; ++i) {
    const unsigned b = src[4 * i], g = src[4 * i + 1], r = src[4 * i + 2];
    dst[i] = static_cast<unsigned char>((7471 * b + 38470 * g + 19595 * r + 32768) >> 16);
  }
  for (size_t cy = 0; cy < ch; ++cy) {
    for (size_t cx = 0; cx < cw; ++cx) {
      int sum[3] = {0, 0, 0};
      for (size_t dy = 0; dy < 2; ++dy) {
        for (size_t dx = 0; dx < 2; ++dx) {
          const unsigned char* p = src + 4 * ((2 * cy + dy) * w + 2 * cx + dx);
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      }
      const int aB = (sum[0] + 2) >> 2, aG = (sum[1] + 2) >> 2, aR = (sum[2] + 2) >> 2;
      int u = ((32768 * aB - 21710 * aG - 11058 * aR + 32768) >> 16) + 128;
      int v = ((32768 * aR - 27439 * aG - 5329 * aB + 32768) >> 16) + 128;
      if (u > 255) u = 255;
      if (v > 255) v = 255;
      const size_t sample = cy * cw + cx;
      if (interleaved) {
        dst[w * h + 2 * sample] = static_cast<unsigned char>(v);
        dst[w * h + 2 * sample + 1] = static_cast<unsigned char>(u);
      } else {
        dst[w * h + sample] = static_cast<unsigned char>(u);
        dst[w * h + cw * ch + sample] = static_cast<unsigned char>(v);
      }
    }
  }
}

}  // namespace

// Full-range BT.601 in 15 fractional bits: 58050, 11258, 23378 and 45931 over
// 32768 are 1.7715, 0.3436, 0.7134 and 1.4017; -90 v and -30 u are the small
// cross terms. Luma is used as it is. The shifts floor (arithmetic).
Bgr yuvToBgr(int y, int u8, int v8) {
  const int u = u8 - 128;
  const int v = v8 - 128;
  const int blue = (58050 * u - 90 * v) >> 15;
  const int green = (-11258 * u - 23378 * v) >> 15;
  const int red = (45931 * v - 30 * u) >> 15;
  return {clampByte(y + blue), clampByte(y + green), clampByte(y + red)};
}

void convert_wideYUV420P_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                  int height) {
  wideToBgr24(src, dst, width, height, false);
}

void convert_wideYUV420SP_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                   int height) {
  wideToBgr24(src, dst, width, height, true);
}

void convert_YUY420P_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height) {
  evenToBgr24(src, dst, width, height, false);
}

void convert_YUY420SP_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                               int height) {
  evenToBgr24(src, dst, width, height, true);
}

void convert_BGR32_to_YUV420P(const unsigned char* src, unsigned char* dst, int width, int height) {
  bgr32ToYuv420(src, dst, width, height, false);
}

void convert_BGR32_to_YUV420SP(const unsigned char* src, unsigned char* dst, int width,
                               int height) {
  bgr32ToYuv420(src, dst, width, height, true);
}

}  // namespace cadrix::reference
