#include "engine/crop_energy.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "engine/region_boxes.h"

// Ties between candidates are decided by the last bit of these sums, so every
// product is rounded on its own, in the order written.
#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

int64_t square(int64_t v) { return v * v; }

// min(v * v, cap) for cap >= 0, without forming a square past the 64-bit
// range: a centre far outside the image (a map region with negative values
// can put it anywhere in the int range) still counts as the cap.
int64_t cappedSquare(int64_t v, int64_t cap) {
  const uint64_t m = static_cast<uint64_t>(v < 0 ? -v : v);
  if (m != 0 && m > static_cast<uint64_t>(cap) / m) return cap;
  return std::min(static_cast<int64_t>(m * m), cap);
}

}  // namespace

float getAestheticEenergy(const cv::Rect& crop, const std::vector<BndBox>& boxes) {
  const int x1 = crop.x + crop.width / 3;
  const int x2 = crop.x + (2 * crop.width) / 3;
  const int y1 = crop.y + crop.height / 3;
  const int y2 = crop.y + (2 * crop.height) / 3;
  const int64_t diag2 = square(crop.width) + square(crop.height);
  const float diag2f = static_cast<float>(diag2);
  const float k = 1.0f / diag2f;
  // A region centre far outside the crop counts no more than the diagonal.
  const int64_t cap = static_cast<int64_t>(diag2f);

  float er = 0.0f, ws = 0.0f, sx = 0.0f, sy = 0.0f, el = 0.0f;
  int64_t sn = 0, len = 0;
  for (const BndBox& b : boxes) {
    if (isHorizontalLineBox(b)) {
      const int64_t d = std::min(std::llabs(int64_t{b.y} - y1), std::llabs(int64_t{b.y} - y2));
      el += ((k * 10.0f) * static_cast<float>(b.width)) * static_cast<float>(d * d);
      len += b.width;
    } else if (isVerticalLineBox(b)) {
      const int64_t d = std::min(std::llabs(int64_t{b.x} - x1), std::llabs(int64_t{b.x} - x2));
      el += ((k * 10.0f) * static_cast<float>(b.height)) * static_cast<float>(d * d);
      len += b.height;
    } else {
      const int64_t cx = b.centerX, cy = b.centerY;
      const int64_t ax = cappedSquare(cx - x1, cap), bx = cappedSquare(cx - x2, cap);
      const int64_t ay = cappedSquare(cy - y1, cap), by = cappedSquare(cy - y2, cap);
      const int64_t d = std::min({ax + ay, bx + ay, ax + by, bx + by, cap});
      er += ((k * 10.0f) * b.weight) * static_cast<float>(d);
      ws += b.weight;
      // A face box carries its pixel area as the count: 64-bit products.
      sx += static_cast<float>(cx * b.salientCount);
      sy += static_cast<float>(cy * b.salientCount);
      sn += b.salientCount;
    }
  }

  float e = er / (ws + 0.0001f);
  if (sn != 0) {
    const float mx = sx / (static_cast<float>(sn) + 0.0001f);
    const float my = sy / (static_cast<float>(sn) + 0.0001f);
    const float dx = (static_cast<float>(crop.x) + 0.5f * static_cast<float>(crop.width)) - mx;
    const float dy = (static_cast<float>(crop.y) + 0.5f * static_cast<float>(crop.height)) - my;
    e += (k * 5.0f) * (dx * dx + dy * dy);
  }
  if (len != 0) {
    el = el / (static_cast<float>(len) + 0.0001f);
    e += 0.1f * el;
  }
  return e;
}

void keepCrop(std::vector<KeptCrop>& kept, const cv::Rect& rect, float energy, int n) {
  kept.push_back({rect, energy});
  for (size_t i = kept.size() - 1; i > 0; --i) {
    if (kept[i].energy < kept[i - 1].energy) std::swap(kept[i], kept[i - 1]);
  }
  if (static_cast<int64_t>(kept.size()) > n) kept.pop_back();
}

void sortKeptCrops(std::vector<KeptCrop>& kept) {
  for (size_t i = 1; i < kept.size(); ++i) {
    const KeptCrop item = kept[i];
    size_t j = i;
    while (j > 0 && item.energy < kept[j - 1].energy) {
      kept[j] = kept[j - 1];
      --j;
    }
    kept[j] = item;
  }
}

std::vector<cv::Rect> keptRects(const std::vector<KeptCrop>& kept) {
  std::vector<cv::Rect> rects;
  rects.reserve(kept.size());
  for (const KeptCrop& c : kept) rects.push_back(c.rect);
  return rects;
}
