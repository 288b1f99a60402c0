#include "engine/edge_refined_crop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "engine/crop_energy.h"
#include "engine/crop_geometry.h"
#include "engine/free_aspect_crop.h"
#include "engine/round_half_away.h"
#include "engine/square_crops.h"

namespace {

// Positions advance by a twentieth of the short side (at least one pixel).
constexpr int kStepDivisor = 20;
// Square sides grow by a tenth per trial.
constexpr float kSideGrowth = 1.1f;
// The focus is the union when the largest box is at most these shares of the
// union's area and of the boxes' total area.
constexpr double kUnionShare = 0.6;
constexpr double kTotalShare = 0.8;
// The refinement may rescale by a tenth and may cost a tenth more energy.
constexpr float kRefineScale = 1.1f;
constexpr float kRefineTolerance = 1.1f;
// Refinement works on at most 1024 pixels a side, so that its tables stay small.
constexpr int kRefineMaxSide = 1024;
// Shift positions are a fifth of the reach apart; the scale walk takes ten steps.
constexpr int kShiftDivisor = 5;
constexpr double kScaleStepShare = 0.1;
constexpr float kScaleSlack = 0.0001f;

// The rectangle the squares must hold: the union of the boxes when no box
// dominates it, else the first box of greatest area.
cv::Rect searchFocus(const std::vector<BndBox>& boxes) {
  const BoxSpread spread = boxSpread(boxes);
  const double largest = static_cast<double>(rectArea(spread.largest));
  if (largest <= kUnionShare * static_cast<double>(rectArea(spread.united)) &&
      largest <= kTotalShare * static_cast<double>(spread.totalArea)) {
    return spread.united;
  }
  return spread.largest;
}

}  // namespace

std::vector<cv::Rect> smartAestheticCropping(const cv::Mat& image, const std::vector<BndBox>& boxes,
                                             int W, int H, float minArea, int n) {
  const int shortSide = std::min(W, H);
  // Under 20 pixels a twentieth is 0: step by one pixel instead.
  const int step = std::max(shortSide / kStepDivisor, 1);
  // NaN (a negative minArea) truncates to 0.
  const int minSide = std::max(
      saturateTrunc(std::sqrt(minArea * static_cast<float>(rectArea(W, H))) + 0.5f), shortSide / 2);
  if (boxes.empty() || n == 0) return {};

  const cv::Rect focus = searchFocus(boxes);
  if (focus.width > shortSide || focus.height > shortSide || focus.x < 0 || focus.y < 0) return {};
  const int64_t focusRight = static_cast<int64_t>(focus.x) + focus.width;
  const int64_t focusBottom = static_cast<int64_t>(focus.y) + focus.height;

  // The count is compared as unsigned: a negative n keeps every square.
  const int cap = n < 0 ? INT_MAX : n;
  std::vector<KeptCrop> kept;
  for (int64_t x = 0; x <= focus.x; x += step) {
    for (int64_t y = 0; y <= focus.y; y += step) {
      // Every square reaches past the focus and stays in the frame.
      const int64_t first =
          std::max({static_cast<int64_t>(minSide), focusRight - x, focusBottom - y});
      const int64_t limit = std::min(W - x, H - y) + 1;
      float side = static_cast<float>(first);
      while (side < static_cast<float>(limit) && static_cast<int64_t>(side) < limit) {
        const int s = static_cast<int>(side);
        const cv::Rect candidate(static_cast<int>(x), static_cast<int>(y), s, s);
        keepCrop(kept, candidate, getAestheticEenergy(candidate, boxes), cap);
        side *= kSideGrowth;
        // Small sides would repeat a square; move on by at least a pixel.
        if (static_cast<int64_t>(side) <= s) side = static_cast<float>(s) + 1.0f;
      }
    }
  }

  for (KeptCrop& entry : kept) {
    const cv::Rect refined = finetuningRect(image, entry.rect, step, kRefineScale);
    const float energy = getAestheticEenergy(refined, boxes);
    if (energy < kRefineTolerance * entry.energy && refined.width >= minSide &&
        refined.height >= minSide) {
      entry.rect = refined;
      entry.energy = energy;
    }
  }
  sortKeptCrops(kept);
  return keptRects(kept);
}

cv::Rect finetuningRect(const cv::Mat& image, cv::Rect rect, int step, float maxScale) {
  if (rect.width <= 0 || rect.height <= 0) return rect;
  if (image.empty() || image.dims != 2 || image.depth() != CV_8U ||
      (image.channels() != 3 && image.channels() != 4)) {
    return rect;
  }

  // The refinement image: the image itself, or a copy whose long side is 1024.
  cv::Mat work = image;
  float scale = 1.0f;
  if (image.cols > kRefineMaxSide || image.rows > kRefineMaxSide) {
    cv::Size size;
    if (image.cols > image.rows) {
      scale = static_cast<float>(kRefineMaxSide) / static_cast<float>(image.cols);
      size = cv::Size(kRefineMaxSide, static_cast<int>(static_cast<float>(image.rows) * scale));
    } else {
      scale = static_cast<float>(kRefineMaxSide) / static_cast<float>(image.rows);
      size = cv::Size(static_cast<int>(static_cast<float>(image.cols) * scale), kRefineMaxSide);
    }
    if (size.width < 1 || size.height < 1) return rect;  // beyond 1024:1, nothing to refine on
    cv::resize(image, work, size, 0, 0, cv::INTER_LINEAR);
  }
  if (work.channels() == 4) {
    cv::Mat bgr;
    cv::cvtColor(work, bgr, cv::COLOR_BGRA2BGR);
    work = bgr;
  }
  cv::Mat rowTable;
  cv::Mat colTable;
  if (!getSumofGrad(work, rowTable, colTable)) return rect;
  const int C = work.cols;
  const int R = work.rows;
  auto cost = [&](const cv::Rect& r) {
    return tableBorderCost(rowTable, colTable, r.x, r.y, r.width, r.height);
  };
  const int w = std::min(roundHalfAway(scale * static_cast<float>(rect.width)), C);
  const int h = std::min(roundHalfAway(scale * static_cast<float>(rect.height)), R);
  // A side that vanishes at this scale has no border to measure.
  if (w < 1 || h < 1) return rect;
  // A corner far past the image is pulled to its edge first, so the clamp's sums stay in range.
  const cv::Rect start =
      clampIntoImage(cv::Rect(std::min(roundHalfAway(scale * static_cast<float>(rect.x)), C),
                              std::min(roundHalfAway(scale * static_cast<float>(rect.y)), R), w, h),
                     C, R);
  cv::Rect best = start;
  float bestCost = cost(start);

  // Shifts of the same size; ties keep the earlier position. A reach under
  // five pixels still steps by one.
  const int reach = roundHalfAway(scale * static_cast<float>(step));
  const int stride = std::max(reach / kShiftDivisor, 1);
  const int64_t xFirst = std::max<int64_t>(static_cast<int64_t>(start.x) - reach, 0);
  const int64_t xLast = std::min<int64_t>(static_cast<int64_t>(start.x) + reach, C - w);
  const int64_t yFirst = std::max<int64_t>(static_cast<int64_t>(start.y) - reach, 0);
  const int64_t yLast = std::min<int64_t>(static_cast<int64_t>(start.y) + reach, R - h);
  for (int64_t x = xFirst; x <= xLast; x += stride) {
    for (int64_t y = yFirst; y <= yLast; y += stride) {
      const cv::Rect shifted(static_cast<int>(x), static_cast<int>(y), w, h);
      const float c = cost(shifted);
      if (c < bestCost) {
        bestCost = c;
        best = shifted;
      }
    }
  }

  // Rescales about the centre of the unshifted rectangle.
  const float cx = static_cast<float>(start.x) + 0.5f * static_cast<float>(w);
  const float cy = static_cast<float>(start.y) + 0.5f * static_cast<float>(h);
  const float lower = 1.0f / maxScale;
  const float fit = std::max(static_cast<float>(C) / static_cast<float>(w),
                             static_cast<float>(R) / static_cast<float>(h));
  const float upper = std::min(fit, maxScale) + kScaleSlack;
  const float inc = static_cast<float>(kScaleStepShare * static_cast<double>(upper - lower));
  if (lower < upper) {
    for (float s = lower;;) {
      int nw = std::min(roundHalfAway(s * static_cast<float>(w)), C);
      int nh = std::min(roundHalfAway(s * static_cast<float>(h)), R);
      if (w == h) nw = nh = std::min(nw, nh);  // a square stays square
      // A side shrunk below half a pixel has no border; skip that scale.
      if (nw >= 1 && nh >= 1) {
        const cv::Rect scaled =
            clampIntoImage(cv::Rect(roundHalfAway(cx - 0.5f * (s * static_cast<float>(w))),
                                    roundHalfAway(cy - 0.5f * (s * static_cast<float>(h))), nw, nh),
                           C, R);
        const float c = cost(scaled);
        if (c < bestCost) {
          bestCost = c;
          best = scaled;
        }
      }
      const float next = s + inc;
      // A walk that cannot advance tries its first scale only.
      if (!(next < upper) || next == s) break;
      s = next;
    }
  }

  const float inv = 1.0f / scale;
  const cv::Rect out(roundHalfAway(static_cast<float>(best.x) * inv),
                     roundHalfAway(static_cast<float>(best.y) * inv),
                     roundHalfAway(static_cast<float>(best.width) * inv),
                     roundHalfAway(static_cast<float>(best.height) * inv));
  return clampIntoImage(out, image.cols, image.rows);
}
