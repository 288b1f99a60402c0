// YUV 4:2:0 to packed BGR. Rows go in pairs; within a pair, steps of 8 chroma
// samples (16 pixels of each row) while 8 full 2 x 2 blocks remain, then
// single blocks, then an odd last column; after the pairs, an odd last row.
#include <cstddef>
#include <cstdint>

#include "convert/kernels.h"
#include "convert/neon.h"
#include "convert/yuv_colour.h"

namespace {

// Chroma samples of one vector step.
constexpr size_t kBlocksPerStep = 8;

using cadrix::yuv::clampByte;
using cadrix::yuv::fullTerms;
using cadrix::yuv::halvedTerms;
using cadrix::yuv::Terms;

inline void storePixel(uint8_t* d, int y, const Terms& t) {
  d[0] = clampByte(y + t.blue);
  d[1] = clampByte(y + t.green);
  d[2] = clampByte(y + t.red);
}

inline int16x8_t centred(uint8x8_t c) { return vreinterpretq_s16_u16(vsubl_u8(c, vdup_n_u8(128))); }

// c = 256 * high + low, with low within -128..127.
constexpr int lowByte(int c) { return ((c + 128) & 255) - 128; }
constexpr int highByte(int c) { return (c - lowByte(c)) / 256; }
constexpr int magnitude(int c) { return c < 0 ? -c : c; }

// The chroma term (A * u + B * v) >> 15 of the per-pixel definition, in 16-bit
// lanes. With L = low(A) * u + low(B) * v, the sum is
// 256 * (high(A) * u + high(B) * v + (L >> 8)) + (L & 255), and a low byte
// cannot carry past bit 15, so the term is that bracket shifted right by 7.
template <int A, int B>
inline int16x8_t chromaTerm(int16x8_t u, int16x8_t v) {
  constexpr int kChroma = 128;  // |u| and |v| at most
  static_assert((magnitude(lowByte(A)) + magnitude(lowByte(B))) * kChroma <= INT16_MAX);
  static_assert((magnitude(highByte(A)) + magnitude(highByte(B)) + 1) * kChroma <= INT16_MAX);
  const int16x8_t low = vmlaq_n_s16(vmulq_n_s16(u, lowByte(A)), v, lowByte(B));
  int16x8_t high = vmlaq_n_s16(vshrq_n_s16(low, 8), u, highByte(A));
  high = vmlaq_n_s16(high, v, highByte(B));
  return vshrq_n_s16(high, 7);
}

// A term of 8 chroma samples for the 16 pixels they serve (each twice), as
// the byte it adds and the byte it takes away: the terms lie within
// -227..225, so luma + term clamped to 0..255 is two saturating byte steps.
struct PixelTerm {
  uint8x16_t add, take;
};

inline PixelTerm pixelTerm(int16x8_t term) {
  const uint8x16_t addAndTake = vcombine_u8(vqmovun_s16(term), vqmovun_s16(vnegq_s16(term)));
  const uint8x16x2_t twice = vzipq_u8(addAndTake, addAndTake);
  return {twice.val[0], twice.val[1]};
}

inline uint8x16_t addClamped(uint8x16_t luma, const PixelTerm& t) {
  return vqsubq_u8(vqaddq_u8(luma, t.add), t.take);
}

// 16 pixels of one row.
inline void storeRow16(const uint8_t* y, uint8_t* d, const PixelTerm& blue, const PixelTerm& green,
                       const PixelTerm& red) {
  const uint8x16_t luma = vld1q_u8(y);
  const uint8x16x3_t pixels = {
      {addClamped(luma, blue), addClamped(luma, green), addClamped(luma, red)}};
  vst3q_u8(d, pixels);
}

// Planar: u and v point at 8 bytes each. Interleaved: v points at 8 pairs
// (V, U) and u is unused.
template <bool kInterleaved>
inline void step(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                 uint8_t* d0, uint8_t* d1) {
  uint8x8_t uBytes, vBytes;
  if (kInterleaved) {
    const uint8x8x2_t vu = vld2_u8(v);
    vBytes = vu.val[0];
    uBytes = vu.val[1];
  } else {
    uBytes = vld1_u8(u);
    vBytes = vld1_u8(v);
  }
  const int16x8_t cu = centred(uBytes);
  const int16x8_t cv = centred(vBytes);
  const PixelTerm blue = pixelTerm(chromaTerm<58050, -90>(cu, cv));
  const PixelTerm green = pixelTerm(chromaTerm<-11258, -23378>(cu, cv));
  const PixelTerm red = pixelTerm(chromaTerm<-30, 45931>(cu, cv));
  storeRow16(y0, d0, blue, green, red);
  storeRow16(y1, d1, blue, green, red);
}

// A luma plane of width x height, then chroma on a cw x ch grid (each side
// half the image's, rounded up or down by the caller's layout). The odd last
// column uses chroma column cw - 1 and the odd last row chroma row ch - 1,
// which is right for both roundings. Needs width and height of at least 2.
template <bool kInterleaved>
void yuv420ToBgr24(const uint8_t* src, uint8_t* dst, int width, int height, size_t cw, size_t ch) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t chromaStep = kInterleaved ? 2 : 1;
  const size_t chromaStride = chromaStep * cw;
  const uint8_t* vPlane = kInterleaved ? src + w * h : src + w * h + cw * ch;
  const uint8_t* uPlane = kInterleaved ? src + w * h + 1 : src + w * h;
  const size_t blocks = w / 2;
  const size_t lastSample = (cw - 1) * chromaStep;

  for (size_t pair = 0; pair < h / 2; ++pair) {
    const uint8_t* y0 = src + 2 * pair * w;
    const uint8_t* y1 = y0 + w;
    const uint8_t* u = uPlane + pair * chromaStride;
    const uint8_t* v = vPlane + pair * chromaStride;
    uint8_t* d0 = dst + 3 * 2 * pair * w;
    uint8_t* d1 = d0 + 3 * w;
    size_t b = 0;
    for (; blocks - b >= kBlocksPerStep; b += kBlocksPerStep) {
      step<kInterleaved>(y0 + 2 * b, y1 + 2 * b, u + b, v + chromaStep * b, d0 + 6 * b, d1 + 6 * b);
    }
    for (; b < blocks; ++b) {
      const Terms t = halvedTerms(u[chromaStep * b], v[chromaStep * b]);
      storePixel(d0 + 6 * b, y0[2 * b], t);
      storePixel(d0 + 6 * b + 3, y0[2 * b + 1], t);
      storePixel(d1 + 6 * b, y1[2 * b], t);
      storePixel(d1 + 6 * b + 3, y1[2 * b + 1], t);
    }
    if (w % 2 != 0) {
      const Terms t = fullTerms(u[lastSample], v[lastSample]);
      storePixel(d0 + 3 * (w - 1), y0[w - 1], t);
      storePixel(d1 + 3 * (w - 1), y1[w - 1], t);
    }
  }

  if (h % 2 != 0) {
    const uint8_t* y = src + (h - 1) * w;
    const uint8_t* u = uPlane + (ch - 1) * chromaStride;
    const uint8_t* v = vPlane + (ch - 1) * chromaStride;
    uint8_t* d = dst + 3 * (h - 1) * w;
    for (size_t b = 0; b < blocks; ++b) {
      const Terms t = fullTerms(u[chromaStep * b], v[chromaStep * b]);
      storePixel(d + 6 * b, y[2 * b], t);
      storePixel(d + 6 * b + 3, y[2 * b + 1], t);
    }
    if (w % 2 != 0) storePixel(d + 3 * (w - 1), y[w - 1], fullTerms(u[lastSample], v[lastSample]));
  }
}

size_t roundedUpHalf(int side) { return (static_cast<size_t>(side) + 1) / 2; }
size_t roundedDownHalf(int side) { return static_cast<size_t>(side) / 2; }

}  // namespace

void convert_wideYUV420P_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst, int width,
                                           int height) {
  yuv420ToBgr24<false>(src, dst, width, height, roundedUpHalf(width), roundedUpHalf(height));
}

void convert_wideYUV420SP_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst, int width,
                                            int height) {
  yuv420ToBgr24<true>(src, dst, width, height, roundedUpHalf(width), roundedUpHalf(height));
}

void convert_YUY420P_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst, int width,
                                       int height) {
  yuv420ToBgr24<false>(src, dst, width, height, roundedDownHalf(width), roundedDownHalf(height));
}

void convert_YUY420SP_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst, int width,
                                        int height) {
  yuv420ToBgr24<true>(src, dst, width, height, roundedDownHalf(width), roundedDownHalf(height));
}
