/*
 * Starts from a centred crop of the requested aspect and moves it in stages: first to the most
 * salient window, then for a tall main box or, when there are faces, for the faces instead. The
 * stages mostly change only the position; the final size is set near the end, and clampIntoImage
 * then has the last word. Without a usable aspect the region union replaces all of this, and
 * without counted regions the starting crop is returned before saliency is consulted.
 */
#include "engine/fallback_crop.h"

#include <algorithm>
#include <cstdint>

#include "engine/crop_geometry.h"
#include "engine/region_boxes.h"

#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

// A main box more than this times as tall as wide keeps its top in view.
constexpr double kTallBox = 1.5;

// Brings faces the crop cut off back into view, with headroom above.
cv::Rect moveForFaces(const std::vector<BndBox>& faces, cv::Rect crop, int W, int H) {
  cv::Rect all, uncovered;
  bool anyUncovered = false, anyCovered = false;
  std::vector<cv::Rect> rects;
  rects.reserve(faces.size());
  for (const BndBox& f : faces) {
    const cv::Rect r = boxRect(f);
    // Tested before the push, so the union starts from the first face and not from an empty
    // rectangle at the origin.
    all = rects.empty() ? r : boundingUnion(all, r);
    rects.push_back(r);
    if (liesWhollyInside(r, crop)) {
      anyCovered = true;
    } else {
      uncovered = anyUncovered ? boundingUnion(uncovered, r) : r;
      anyUncovered = true;
    }
  }
  // Indexing rects needs at least one face, which the caller ensures by branching on
  // faces.empty().
  const cv::Rect focus = (all.width <= crop.width && all.height <= crop.height)
                             ? all
                             : rects[firstLargestIndex(rects)];
  // One face wholly in view is enough to leave the crop alone, so a move happens only when every
  // face is cut off or outside.
  if (rectArea(uncovered) == 0 || anyCovered || !(focus.width < crop.width) ||
      !(focus.height < crop.height)) {
    return crop;
  }
  const int m = std::min(W, H);
  // The left edge is tested first, so it wins when the faces stick out on both sides.
  if (uncovered.x < crop.x) {
    crop.x = std::max(0, uncovered.x - m / 10);
  } else if (uncovered.x + uncovered.width > crop.x + crop.width) {
    crop.x = std::min(uncovered.x + uncovered.width + m / 10, W) - crop.width;
  }
  // This also fires for faces inside the crop but too near its top. With m = 600, crop.y = 100 and
  // faces starting at 180, 180 < 100 + 120, so crop.y becomes 180 - 120 = 60.
  if (uncovered.y < crop.y + m / 5) {
    crop.y = std::max(0, uncovered.y - m / 5);
  } else if (uncovered.y + uncovered.height > crop.y + crop.height) {
    crop.y = std::min(uncovered.y + uncovered.height + m / 10, H) - crop.height;
  }
  return crop;
}

}  // namespace

int getMaxSubsuminArray(const std::vector<float>& values, int k) {
  const int64_t n = static_cast<int64_t>(values.size());
  if (k <= 0 || k >= n) return 0;
  float s = 0.0f;
  for (int i = 0; i < k; ++i) s += values[i];
  float best = s;
  int start = 0;
  for (int64_t j = k; j < n; ++j) {
    // Slides the window by one value without summing it again. For {1, 3, 2, 4} and k = 2 the sums
    // are 4, 5, 6, and the last, at j = 3, gives start 2. The strict comparison below keeps the
    // earliest of equal sums.
    s = s + (values[j] - values[j - k]);
    if (s > best) {
      best = s;
      start = static_cast<int>(j - k + 1);
    }
  }
  return start;
}

std::vector<float> mapRowSums(const cv::Mat& map) {
  std::vector<float> sums(map.rows);
  for (int i = 0; i < map.rows; ++i) {
    const float* row = map.ptr<float>(i);
    double s = 0.0;
    for (int j = 0; j < map.cols; ++j) s += row[j];
    sums[i] = static_cast<float>(s);
  }
  return sums;
}

std::vector<float> mapColSums(const cv::Mat& map) {
  // Adds whole rows into one accumulator per column, which reads the map in memory order.
  std::vector<double> acc(map.cols, 0.0);
  for (int i = 0; i < map.rows; ++i) {
    const float* row = map.ptr<float>(i);
    for (int j = 0; j < map.cols; ++j) acc[j] += row[j];
  }
  return std::vector<float>(acc.begin(), acc.end());
}

cv::Rect cropinBigSaliency(const cv::Rect& crop, int W, int H, const cv::Mat& map) {
  if (map.empty() || map.type() != CV_32FC1 || W <= 0 || H <= 0) return crop;
  cv::Rect r = crop;
  if (W - crop.width < H - crop.height) {
    // The crop's height in map rows, rounded down. With H = 1200, a crop 600 high and 40 map rows,
    // k is 20, and a best start of 5 maps back to y = 5 * 1200 / 40 = 150. If k comes out as 0,
    // the search returns 0 and the crop goes to the top.
    const int k = static_cast<int>(int64_t{crop.height} * map.rows / H);
    const int i = getMaxSubsuminArray(mapRowSums(map), k);
    r.y = static_cast<int>(int64_t{i} * H / map.rows);
  } else {
    const int k = static_cast<int>(int64_t{crop.width} * map.cols / W);
    const int j = getMaxSubsuminArray(mapColSums(map), k);
    r.x = static_cast<int>(int64_t{j} * W / map.cols);
  }
  // Rounding k down can let the last window start too late. For W = 100, a crop 55 wide and 10 map
  // columns, k is 5 and a start of 5 gives x = 50; 50 + 55 passes 100, so x becomes 45.
  if (r.x + r.width > W) r.x = W - r.width;
  if (r.y + r.height > H) r.y = H - r.height;
  return r;
}

cv::Rect autoCrop_AP_BigSalinecy(const std::vector<BndBox>& boxes, const std::vector<BndBox>& faces,
                                 int W, int H, const cv::Mat& map, int a, int b) {
  const bool validAspect = a > 0 && b > 0;
  cv::Rect crop(0, 0, W, H);
  if (validAspect) {
    if (int64_t{H} * a == int64_t{W} * b) return cv::Rect(0, 0, W, H);
    // The largest whole multiple of a x b that fits: 4:3 in 1000 x 600 gives k = min(250, 200) =
    // 200, an 800 x 600 crop at x = 100.
    const int k = std::min(W / a, H / b);
    if (k >= 1) {
      crop = cv::Rect((W - a * k) / 2, (H - b * k) / 2, a * k, b * k);
    } else {
      // An aspect value beyond an image side has no whole multiple inside the
      // image; a·k x b·k would be an empty crop. Start from the largest crop
      // of the aspect, which every other path ends with anyway.
      crop = largestCentredCrop(W, H, a, b);
    }
  }

  const RegionStats s = regionStats(boxes);
  if (s.count == 0) return crop;

  if (!validAspect) {
    // The corner may go negative here: a union at x = 10 and 200 wide gives x = -10 and width 240.
    // The final clamp deals with that.
    const cv::Rect& u = s.unite;
    crop =
        cv::Rect(u.x - u.width / 10, u.y - u.height / 10, std::min(u.width + 2 * (u.width / 10), W),
                 std::min(u.height + 2 * (u.height / 10), H));
  } else {
    crop = cropinBigSaliency(crop, W, H, map);
    const int lw = s.main.width, lh = s.main.height, ly = s.main.y;
    if (faces.empty()) {
      // A tall main box above the crop: move up by lh^2 / (8 lw), not past its top.
      if (static_cast<double>(lh) > kTallBox * static_cast<double>(lw) && ly < crop.y) {
        // A box 200 wide and 400 high gives a lift of 160000 / 1600 = 100.
        const int64_t lift = int64_t{lh} * lh / (int64_t{8} * lw);
        crop.y = static_cast<int>(std::max<int64_t>(ly, crop.y - lift));
      }
    } else {
      crop = moveForFaces(faces, crop, W, H);
    }
    // The size changes while the corner stays, so the crop can pass the right or bottom edge until
    // it is clamped.
    const cv::Size size = largestAspectCrop(W, H, a, b);
    crop.width = size.width;
    crop.height = size.height;
  }
  return clampIntoImage(crop, W, H);
}
