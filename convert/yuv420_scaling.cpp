// The scaling follows OpenCV's 8-bit INTER_LINEAR resize step by step: the
// same source positions and 11-bit weights (computed in the same double and
// single precision, never fused), and the same integer sums per row and then
// between two rows. (Where the image halves exactly OpenCV averages 2 x 2
// blocks instead, which these sums equal.) Only the pixels the sums read are
// converted from YUV.
#include "convert/yuv420_scaling.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/yuv_colour.h"

namespace cadrix {
namespace {

constexpr int kWeightBits = 11;
constexpr int kWeightOne = 1 << kWeightBits;
constexpr int kChannels = 3;

// Where one destination column or row reads: source index `first`, and
// unless `single`, also first + 1, with weights w0 and w1 (summing to about
// kWeightOne).
struct Tap {
  int first = 0;
  int16_t w0 = kWeightOne;
  int16_t w1 = 0;
  bool single = false;
};

int floorToInt(float value) {
  const int i = static_cast<int>(value);
  return i - (static_cast<float>(i) > value ? 1 : 0);
}

int16_t weight(float fraction) {
  return static_cast<int16_t>(std::lrint(fraction * static_cast<float>(kWeightOne)));
}

// OpenCV's scale is the inverse of the size ratio, both in double precision.
double inverseScale(int srcSize, int dstSize) {
  return 1. / (static_cast<double>(dstSize) / static_cast<double>(srcSize));
}

// Columns: a column whose next source column would fall outside reads one
// column, at full weight, and so does every column after it.
std::vector<Tap> columnTaps(int srcSize, int dstSize) {
  const double scale = inverseScale(srcSize, dstSize);
  std::vector<Tap> taps(static_cast<size_t>(dstSize));
  bool single = false;
  for (int d = 0; d < dstSize; ++d) {
    float f = static_cast<float>((d + 0.5) * scale - 0.5);
    int s = floorToInt(f);
    f -= static_cast<float>(s);
    if (s < 0) f = 0.f, s = 0;
    if (s + 1 >= srcSize) {
      single = true;
      if (s >= srcSize - 1) f = 0.f, s = srcSize - 1;
    }
    Tap& t = taps[static_cast<size_t>(d)];
    t.first = s;
    t.w0 = weight(1.f - f);
    t.w1 = weight(f);
    t.single = single;
  }
  return taps;
}

// Rows: always two source rows, each held inside the image.
std::vector<Tap> rowTaps(int srcSize, int dstSize) {
  const double scale = inverseScale(srcSize, dstSize);
  std::vector<Tap> taps(static_cast<size_t>(dstSize));
  for (int d = 0; d < dstSize; ++d) {
    float f = static_cast<float>((d + 0.5) * scale - 0.5);
    const int s = floorToInt(f);
    f -= static_cast<float>(s);
    Tap& t = taps[static_cast<size_t>(d)];
    t.first = s;
    t.w0 = weight(1.f - f);
    t.w1 = weight(f);
  }
  return taps;
}

int clampRow(int row, int rows) { return row < 0 ? 0 : row < rows ? row : rows - 1; }

// The BGR pixels of a wide YUV 4:2:0 image, one at a time, by the per-pixel
// definition of the conversion.
class YuvPixels {
 public:
  YuvPixels(const uint8_t* src, bool semiPlanar, int width, int height)
      : src_(src), semiPlanar_(semiPlanar), w_(static_cast<size_t>(width)) {
    const size_t h = static_cast<size_t>(height);
    cw_ = (w_ + 1) / 2;
    const size_t ch = (h + 1) / 2;
    chroma_ = src + w_ * h;
    vPlane_ = chroma_ + cw_ * ch;
  }

  void bgr(int x, int y, int* out) const {
    const size_t px = static_cast<size_t>(x);
    const size_t py = static_cast<size_t>(y);
    const size_t sample = (py / 2) * cw_ + px / 2;
    int u, v;
    if (semiPlanar_) {
      v = chroma_[2 * sample];
      u = chroma_[2 * sample + 1];
    } else {
      u = chroma_[sample];
      v = vPlane_[sample];
    }
    const int luma = src_[py * w_ + px];
    const yuv::Terms t = yuv::fullTerms(u, v);
    out[0] = yuv::clampByte(luma + t.blue);
    out[1] = yuv::clampByte(luma + t.green);
    out[2] = yuv::clampByte(luma + t.red);
  }

 private:
  const uint8_t* src_;
  bool semiPlanar_;
  size_t w_;
  size_t cw_ = 0;
  const uint8_t* chroma_ = nullptr;
  const uint8_t* vPlane_ = nullptr;
};

// One source row weighted along x: kChannels sums per destination column.
void horizontalPass(const YuvPixels& pixels, int row, const std::vector<Tap>& columns,
                    int32_t* sums) {
  int first[kChannels], second[kChannels];
  for (const Tap& t : columns) {
    pixels.bgr(t.first, row, first);
    if (t.single) {
      for (int c = 0; c < kChannels; ++c) sums[c] = first[c] * kWeightOne;
    } else {
      pixels.bgr(t.first + 1, row, second);
      for (int c = 0; c < kChannels; ++c) sums[c] = first[c] * t.w0 + second[c] * t.w1;
    }
    sums += kChannels;
  }
}

// Two weighted rows to bytes, with OpenCV's rounding of the 22-bit sums.
void verticalPass(const int32_t* s0, const int32_t* s1, const Tap& t, uint8_t* dst, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const int value = (((t.w0 * (s0[i] >> 4)) >> 16) + ((t.w1 * (s1[i] >> 4)) >> 16) + 2) >> 2;
    dst[i] = static_cast<uint8_t>(value);
  }
}

void scaleLinear(const YuvPixels& pixels, int width, int height, uint8_t* dst, int dstWidth,
                 int dstHeight) {
  const std::vector<Tap> columns = columnTaps(width, dstWidth);
  const std::vector<Tap> rows = rowTaps(height, dstHeight);
  const size_t n = static_cast<size_t>(dstWidth) * kChannels;
  // The weighted rows of the last two source rows read, kept for the next
  // destination row, which often reads one of them again.
  std::vector<int32_t> buffer(2 * n);
  int32_t* held[2] = {buffer.data(), buffer.data() + n};
  int heldRow[2] = {-1, -1};
  for (int dy = 0; dy < dstHeight; ++dy) {
    const Tap& t = rows[static_cast<size_t>(dy)];
    const int want[2] = {clampRow(t.first, height), clampRow(t.first + 1, height)};
    int32_t* use[2];
    for (int k = 0; k < 2; ++k) {
      if (want[k] == heldRow[0]) {
        use[k] = held[0];
      } else if (want[k] == heldRow[1]) {
        use[k] = held[1];
      } else {
        use[k] = nullptr;
      }
    }
    for (int k = 0; k < 2; ++k) {
      if (use[k] != nullptr) continue;
      if (k == 1 && want[1] == want[0]) {  // the last row, read twice
        use[1] = use[0];
        continue;
      }
      // Overwrite the held row that this destination row does not read.
      const int slot = (use[1 - k] == held[0]) ? 1 : 0;
      horizontalPass(pixels, want[k], columns, held[slot]);
      heldRow[slot] = want[k];
      use[k] = held[slot];
    }
    verticalPass(use[0], use[1], t, dst + static_cast<size_t>(dy) * n, n);
  }
}

}  // namespace

void scaleWideYUV420ToBGR24(const unsigned char* src, bool semiPlanar, int width, int height,
                            unsigned char* dst, int dstWidth, int dstHeight) {
  scaleLinear(YuvPixels(src, semiPlanar, width, height), width, height, dst, dstWidth, dstHeight);
}

}  // namespace cadrix
