// YUV 4:2:0 to packed BGR. Rows go in pairs; within a pair, steps of 8 chroma
// samples (16 pixels of each row) while 8 full 2 x 2 blocks remain, then
// single blocks, then an odd last column; after the pairs, an odd last row.
#include <cstddef>
#include <cstdint>

#include "convert/kernels.h"
#include "convert/yuv_colour.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#endif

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

#if defined(__ARM_NEON)

inline int16x8_t centred(uint8x8_t c) { return vreinterpretq_s16_u16(vsubl_u8(c, vdup_n_u8(128))); }

// (a * u + b * v) >> Shift in 32-bit products, narrowed to 16 bits.
template <int Shift>
inline int16x8_t mixShift(int16x8_t u, int16_t a, int16x8_t v, int16_t b) {
  int32x4_t lo = vmull_n_s16(vget_low_s16(u), a);
  int32x4_t hi = vmull_n_s16(vget_high_s16(u), a);
  lo = vmlal_n_s16(lo, vget_low_s16(v), b);
  hi = vmlal_n_s16(hi, vget_high_s16(v), b);
  return vcombine_s16(vshrn_n_s32(lo, Shift), vshrn_n_s32(hi, Shift));
}

inline uint8x8_t addSaturate(uint8x8_t luma, int16x8_t term) {
  return vqmovun_s16(vaddq_s16(vreinterpretq_s16_u16(vmovl_u8(luma)), term));
}

// 16 pixels of one row; the even and odd columns share the 8 terms.
inline void storeRow16(const uint8_t* y, uint8_t* d, int16x8_t tb, int16x8_t tg, int16x8_t tr) {
  const uint8x8x2_t luma = vld2_u8(y);
  const uint8x8x2_t b = vzip_u8(addSaturate(luma.val[0], tb), addSaturate(luma.val[1], tb));
  const uint8x8x2_t g = vzip_u8(addSaturate(luma.val[0], tg), addSaturate(luma.val[1], tg));
  const uint8x8x2_t r = vzip_u8(addSaturate(luma.val[0], tr), addSaturate(luma.val[1], tr));
  const uint8x8x3_t first = {{b.val[0], g.val[0], r.val[0]}};
  const uint8x8x3_t second = {{b.val[1], g.val[1], r.val[1]}};
  vst3_u8(d, first);
  vst3_u8(d + 24, second);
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
  const int16x8_t tb = mixShift<14>(cu, 29025, cv, -45);
  const int16x8_t tg = mixShift<14>(cu, -5629, cv, -11689);
  const int16x8_t tr = vaddq_s16(mixShift<15>(cv, 13163, cu, -30), cv);
  storeRow16(y0, d0, tb, tg, tr);
  storeRow16(y1, d1, tb, tg, tr);
}

#else

// The same step as a fixed-count loop over its 8 blocks. Without byte
// shuffles (baseline x86-64) the compiler's vector form of the three-way
// interleave measured slower than this.
template <bool kInterleaved>
inline void step(const uint8_t* y0, const uint8_t* y1, const uint8_t* u, const uint8_t* v,
                 uint8_t* d0, uint8_t* d1) {
  constexpr size_t kChromaStep = kInterleaved ? 2 : 1;
  for (size_t b = 0; b < kBlocksPerStep; ++b) {
    const int uByte = kInterleaved ? v[kChromaStep * b + 1] : u[b];
    const Terms t = halvedTerms(uByte, v[kChromaStep * b]);
    storePixel(d0 + 6 * b, y0[2 * b], t);
    storePixel(d0 + 6 * b + 3, y0[2 * b + 1], t);
    storePixel(d1 + 6 * b, y1[2 * b], t);
    storePixel(d1 + 6 * b + 3, y1[2 * b + 1], t);
  }
}

#endif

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
