// The pooling kernel, which reads its input row by row, against Caffe's
// window-by-window loop: the same sums in the same order, the same maxima
// and mask, bit for bit.
#include "model/pooling_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using caffe::WindowGeometry;

// Each output visits its window, clipped to the input, row by row.
void windowByWindow(const std::vector<float>& in, std::vector<float>* out, std::vector<float>* mask,
                    int planes, int height, int width, int pooledH, int pooledW,
                    const WindowGeometry& g, bool max) {
  // Both vectors must already hold planes * pooledH * pooledW elements. The mask is written for
  // averages too, though the test compares it for maxima only.
  for (int p = 0; p < planes; ++p) {
    const float* x = in.data() + static_cast<size_t>(p) * height * width;
    for (int ph = 0; ph < pooledH; ++ph) {
      for (int pw = 0; pw < pooledW; ++pw) {
        // Negative when the window starts in the padding: with padH 1 the first window has top -1.
        const int64_t top = int64_t{ph} * g.strideH - g.padH;
        const int64_t left = int64_t{pw} * g.strideW - g.padW;
        // Clipped to the padded edge, not the input's, because the average divides by this extent.
        // With height 4, kernel 3, stride 2 and pad 1, row ph = 2 spans 3 to 5 and counts two
        // rows, though only row 3 has values.
        const int64_t bottom = std::min<int64_t>(top + g.kernelH, int64_t{height} + g.padH);
        const int64_t right = std::min<int64_t>(left + g.kernelW, int64_t{width} + g.padW);
        const size_t o = (static_cast<size_t>(p) * pooledH + ph) * pooledW + pw;
        // A window holding nothing above -FLT_MAX, such as one of NaN only, keeps this start value
        // and the mask -1.
        float best = -FLT_MAX, sum = 0.0f;
        int at = -1;
        for (int64_t h = std::max<int64_t>(top, 0); h < std::min<int64_t>(bottom, height); ++h) {
          for (int64_t w = std::max<int64_t>(left, 0); w < std::min<int64_t>(right, width); ++w) {
            const float v = x[h * width + w];
            // Float addition depends on its order, so a kernel that matches bit for bit must add
            // in this row-by-row order.
            sum += v;
            // Strictly greater, so the first of equal values wins, and NaN never does since its
            // comparisons are false.
            if (v > best) {
              best = v;
              at = static_cast<int>(h * width + w);
            }
          }
        }
        (*out)[o] = max ? best : sum / static_cast<float>((bottom - top) * (right - left));
        (*mask)[o] = static_cast<float>(at);
      }
    }
  }
}

TEST(PoolingKernel, RowByRowComputesAsWindowByWindow) {
  // A fixed seed, so that a failing trial comes back on the next run.
  std::mt19937 random(26);
  const float special[] = {0.0f,  -0.0f,    std::numeric_limits<float>::quiet_NaN(), 1.0f,
                           -1.0f, -FLT_MAX, std::numeric_limits<float>::infinity()};
  int compared = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    WindowGeometry g;
    const int height = 1 + random() % 11, width = 1 + random() % 11, planes = 1 + random() % 3;
    g.kernelH = 1 + random() % 13;
    g.kernelW = 1 + random() % 13;
    g.strideH = 1 + random() % 4;
    g.strideW = 1 + random() % 4;
    if (random() % 2) {
      // A pad below the kernel size makes the first window reach at least one input row and
      // column.
      g.padH = random() % g.kernelH;
      g.padW = random() % g.kernelW;
    }
    const bool padded = g.padH != 0 || g.padW != 0;
    const int64_t pooledH = caffe::pooledSize(height, g.padH, g.kernelH, g.strideH, padded);
    const int64_t pooledW = caffe::pooledSize(width, g.padW, g.kernelW, g.strideW, padded);
    // A kernel larger than the input can leave no output to compare.
    if (pooledH < 1 || pooledW < 1) continue;
    // Ties and NaN in some trials, so that which maximum wins shows.
    const bool ties = random() % 2;
    std::vector<float> in(static_cast<size_t>(planes) * height * width);
    for (float& v : in)
      v = ties ? special[random() % 7] : std::uniform_real_distribution<float>(-1, 1)(random);
    for (bool max : {false, true}) {
      SCOPED_TRACE(std::string(max ? "MAX " : "AVE ") + std::to_string(height) + "x" +
                   std::to_string(width) + " kernel " + std::to_string(g.kernelH) + "x" +
                   std::to_string(g.kernelW) + " stride " + std::to_string(g.strideH) + "x" +
                   std::to_string(g.strideW) + " pad " + std::to_string(g.padH) + "x" +
                   std::to_string(g.padW));
      const size_t n = static_cast<size_t>(planes) * pooledH * pooledW;
      // No maximum or average of these inputs is 7, so an element of got left unwritten fails the
      // comparison.
      std::vector<float> want(n), wantMask(n), got(n, 7.0f), gotMask(n, 7.0f);
      windowByWindow(in, &want, &wantMask, planes, height, width, static_cast<int>(pooledH),
                     static_cast<int>(pooledW), g, max);
      caffe::poolingForward(in.data(), got.data(), max ? gotMask.data() : nullptr, planes, height,
                            width, static_cast<int>(pooledH), static_cast<int>(pooledW), g, max);
      // Compares bits: 0.0 and -0.0 differ here, while identical NaNs match, which == would deny.
      ASSERT_EQ(std::memcmp(got.data(), want.data(), n * sizeof(float)), 0);
      if (max) {
        ASSERT_EQ(std::memcmp(gotMask.data(), wantMask.data(), n * sizeof(float)), 0);
      }
      ++compared;
    }
  }
  // Each trial adds at most two comparisons, so more than half of the 3000 must have produced
  // output.
  EXPECT_GT(compared, 3000);
}

}  // namespace
