#include "engine/fixed_aspect_crop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/crop_energy.h"
#include "engine/crop_geometry.h"
#include "engine/free_aspect_crop.h"
#include "engine/region_boxes.h"
#include "engine/round_half_away.h"

#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

// A threshold below a hundredth of the image is taken as the whole image.
constexpr float kLeastMinArea = 0.01f;
// Within a tenth of the largest scale the search keeps to the largest crop.
constexpr float kFixedModeMargin = 1.1f;
// Growth of the crop scale from one candidate to the next at one position.
constexpr float kScaleGrowth = 1.1f;
constexpr double kUnionShare = 0.6;
constexpr double kTotalShare = 0.8;

}  // namespace

std::vector<cv::Rect> smartAestheticCropping_AP(const cv::Mat& image,
                                                const std::vector<BndBox>& boxes, int W, int H,
                                                int a, int b, float minArea, int n) {
  if (b <= 0 || a <= 0) return smartAestheticCropping2(image, boxes, W, H, minArea, n);
  if (boxes.empty()) return {};

  // Under 20 pixels the grid pitch would be 0: step by one pixel instead.
  const int step = std::max(1, std::min(W, H) / 20);
  const int kmax = std::min(W / a, H / b);
  const float area = minArea < kLeastMinArea ? 1.0f : minArea;
  int k0 = saturateTrunc(std::sqrt(area * static_cast<float>(static_cast<int64_t>(W) * H) /
                                   static_cast<float>(static_cast<int64_t>(a) * b)) +
                         0.5f);
  k0 = std::max(k0, kmax / 3);

  int fw = 0, fh = 0;
  if (static_cast<float>(k0) * kFixedModeMargin > static_cast<float>(kmax)) {
    const cv::Size largest = largestAspectCrop(W, H, a, b);
    fw = largest.width;
    fh = largest.height;
  }
  const bool fixedMode = fw != 0 && fh != 0;

  const RegionStats s = regionStats(boxes);
  const int mainScale = std::max(s.main.height / b, s.main.width / a);
  if (mainScale > kmax) return {};

  cv::Rect focus = s.main;
  const double mainArea = static_cast<double>(rectArea(s.main));
  if (mainArea <= kUnionShare * static_cast<double>(rectArea(s.unite)) &&
      mainArea <= kTotalShare * static_cast<double>(s.totalArea) && mainScale <= kmax / 3 &&
      std::max(s.unite.width / a, s.unite.height / b) <= kmax) {
    focus = s.unite;
  }

  if (s.count == 0) {
    // Only straight lines: they steer a crop that is free to move across them.
    bool horizontal = false, vertical = false;
    for (const BndBox& box : boxes) {
      if (box.height < 2 && box.width > 2) horizontal = true;
      if (box.width < 2 && box.height > 2) vertical = true;
    }
    if (!((horizontal && fh < H) || (vertical && fw < W))) return {};
    focus = cv::Rect(W / 3, H / 3, W / 3, H / 3);
  }

  // A narrow focus is widened by a fifth of the image, a tenth to each side.
  if (focus.width < W / 5) {
    focus.x = std::max(0, focus.x - W / 10);
    focus.width = std::min(focus.width + W / 5, W - focus.x);
  }
  if (focus.height < H / 5) {
    focus.y = std::max(0, focus.y - H / 10);
    focus.height = std::min(focus.height + H / 5, H - focus.y);
  }
  const int fx = focus.x, fy = focus.y;
  const int fr = focus.x + focus.width, fb = focus.y + focus.height;

  int xs = 0, ys = 0;
  if (fixedMode) {
    xs = std::max(0, fr - fw);
    ys = std::max(0, fb - fh);
  }
  if (xs > fx) return {};

  std::vector<KeptCrop> kept;
  for (int x = xs; x <= fx; x += step) {
    for (int y = ys; y <= fy; y += step) {
      if (fixedMode) {
        // Larger y only passes the bottom edge further.
        if (x + fw > W || y + fh > H) break;
        const cv::Rect cand(x, y, fw, fh);
        keepCrop(kept, cand, getAestheticEenergy(cand, boxes), n);
        continue;
      }
      const int s0 = std::max({k0, (fr - x) / a, (fb - y) / b});
      // In 64 bits: a huge minimum area saturates k0 at the int maximum.
      float scale = static_cast<float>(int64_t{s0} + 1);
      const float scaleEnd = static_cast<float>(std::min((W - x) / a, (H - y) / b) + 1);
      while (scale < scaleEnd) {
        const int k = static_cast<int>(scale);
        if (x + static_cast<int64_t>(a) * k > W || y + static_cast<int64_t>(b) * k > H) break;
        const cv::Rect cand(x, y, a * k, b * k);
        keepCrop(kept, cand, getAestheticEenergy(cand, boxes), n);
        scale = scale * kScaleGrowth;
      }
    }
  }
  return keptRects(kept);
}
