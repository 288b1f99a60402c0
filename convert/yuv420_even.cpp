// YUV 4:2:0 with the chroma grid rounded down, to BGR24 (through the vector
// kernels) and to RGB32 (block by block, here).
#include <cstddef>
#include <cstdint>

#include "convert/image_converter.h"
#include "convert/kernels.h"
#include "convert/yuv_colour.h"

namespace {

using cadrix::yuv::clampByte;
using cadrix::yuv::fullTerms;
using cadrix::yuv::Terms;

inline void storeRgba(uint8_t* d, int y, const Terms& t) {
  d[0] = clampByte(y + t.red);
  d[1] = clampByte(y + t.green);
  d[2] = clampByte(y + t.blue);
  d[3] = 255;
}

// Pairs of rows, their 2 x 2 blocks left to right, then an odd last column
// with the row's last sample; after the pairs an odd last row with the last
// chroma row. Needs both sides of at least 2, so that a sample exists.
template <bool kInterleaved>
void yuv420ToRgb32(const uint8_t* src, uint8_t* dst, int width, int height) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t cw = w / 2;
  const size_t ch = h / 2;
  const size_t chromaStep = kInterleaved ? 2 : 1;
  const size_t chromaStride = chromaStep * cw;
  const uint8_t* vPlane = kInterleaved ? src + w * h : src + w * h + cw * ch;
  const uint8_t* uPlane = kInterleaved ? src + w * h + 1 : src + w * h;
  const size_t lastSample = (cw - 1) * chromaStep;

  for (size_t pair = 0; pair < ch; ++pair) {
    const uint8_t* y0 = src + 2 * pair * w;
    const uint8_t* y1 = y0 + w;
    const uint8_t* u = uPlane + pair * chromaStride;
    const uint8_t* v = vPlane + pair * chromaStride;
    uint8_t* d0 = dst + 4 * 2 * pair * w;
    uint8_t* d1 = d0 + 4 * w;
    for (size_t b = 0; b < cw; ++b) {
      const Terms t = fullTerms(u[chromaStep * b], v[chromaStep * b]);
      storeRgba(d0 + 8 * b, y0[2 * b], t);
      storeRgba(d0 + 8 * b + 4, y0[2 * b + 1], t);
      storeRgba(d1 + 8 * b, y1[2 * b], t);
      storeRgba(d1 + 8 * b + 4, y1[2 * b + 1], t);
    }
    if (w % 2 != 0) {
      const Terms t = fullTerms(u[lastSample], v[lastSample]);
      storeRgba(d0 + 4 * (w - 1), y0[w - 1], t);
      storeRgba(d1 + 4 * (w - 1), y1[w - 1], t);
    }
  }

  if (h % 2 != 0) {
    const uint8_t* y = src + (h - 1) * w;
    const uint8_t* u = uPlane + (ch - 1) * chromaStride;
    const uint8_t* v = vPlane + (ch - 1) * chromaStride;
    uint8_t* d = dst + 4 * (h - 1) * w;
    for (size_t b = 0; b < cw; ++b) {
      const Terms t = fullTerms(u[chromaStep * b], v[chromaStep * b]);
      storeRgba(d + 8 * b, y[2 * b], t);
      storeRgba(d + 8 * b + 4, y[2 * b + 1], t);
    }
    if (w % 2 != 0) storeRgba(d + 4 * (w - 1), y[w - 1], fullTerms(u[lastSample], v[lastSample]));
  }
}

}  // namespace

int ImageConverter::convert_YUY420P_to_BGR24(const unsigned char* src, unsigned char* dst,
                                             int width, int height) {
  if (src == nullptr || dst == nullptr || width < 2 || height < 2) return 0;
  convert_YUY420P_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_YUY420SP_to_BGR24(const unsigned char* src, unsigned char* dst,
                                              int width, int height) {
  if (src == nullptr || dst == nullptr || width < 2 || height < 2) return 0;
  convert_YUY420SP_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

// A side of 1 leaves the chroma grid empty: no pixel has a sample, so nothing
// is written (and nothing read); a side of 0 or less is an empty image.
int ImageConverter::convert_YUY420P_to_RGB32(const unsigned char* src, unsigned char* dst,
                                             int width, int height) {
  if (src == nullptr || dst == nullptr) return 0;
  if (width >= 2 && height >= 2) yuv420ToRgb32<false>(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_YUY420SP_to_RGB32(const unsigned char* src, unsigned char* dst,
                                              int width, int height) {
  if (src == nullptr || dst == nullptr) return 0;
  if (width >= 2 && height >= 2) yuv420ToRgb32<true>(src, dst, width, height);
  return 1;
}
