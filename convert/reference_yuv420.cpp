#include <cstddef>

#include "convert/reference.h"

namespace cadrix::reference {
namespace {

unsigned char clampByte(int value) {
  return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Luma plane, then chroma on a grid rounded up; pixel (x, y) uses sample
// (x / 2, y / 2). Planar: U plane then V plane; semi-planar: V, U pairs.
void wideToBgr24(const unsigned char* src, unsigned char* dst, int width, int height,
                 bool interleaved) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t cw = (w + 1) / 2;
  const size_t ch = (h + 1) / 2;
  const unsigned char* chroma = src + w * h;
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      const size_t sample = (y / 2) * cw + x / 2;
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

}  // namespace cadrix::reference
