#include "engine/crop_post_process.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "engine/crop_geometry.h"
#include "engine/face_margin.h"
#include "engine/region_boxes.h"
#include "engine/round_half_away.h"

#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

// Bands of the box centre's relative position in the image.
constexpr float kMiddleLow = 0.4f;
constexpr float kMiddleHigh = 0.6f;
constexpr float kLeftBand = 0.3f;
constexpr float kRightBand = 0.7f;
// Middle tenth of the crop for a group of faces, and the pull of the
// group centre on the crop centre.
constexpr double kGroupHigh = 0.55;
constexpr double kGroupLow = 0.45;
constexpr double kGroupPull = 0.3;
constexpr double kCropStay = 0.7;

}  // namespace

cv::Rect postProcess(const std::vector<BndBox>& boxes, const std::vector<BndBox>& faces,
                     cv::Rect crop, int W, int H) {
  if (W <= 0 || H <= 0) return crop;
  if (!faces.empty()) return checkAndconverFace(faces, crop, W, H);
  if (boxes.empty()) return crop;
  const RegionStats s = regionStats(boxes);
  if (s.count == 0) return crop;
  const BndBox& main = boxes[s.mainIndex];
  // Both sides must be strictly smaller; a box that is taller but narrower than the crop goes to
  // the other function, which returns the crop unchanged.
  if (main.width < crop.width && main.height < crop.height) {
    return moveCroponCenter(main, crop, W, H);
  }
  return moveCropRect_BigSaliency(main, crop, W, H);
}

// A box's centre comes from the map: a region whose values cancel puts it
// anywhere up to the int limits. The offset converts saturating, and every
// sum and difference formed from the centre is 64-bit, so nothing wraps;
// where an int held them the answer is the same. The crop is clamped into
// the image at the end either way.
cv::Rect moveCroponCenter(BndBox box, cv::Rect crop, int W, int H) {
  if (crop.width >= W) return clampIntoImage(crop, W, H);
  const int64_t cx = box.centerX;
  const float r = static_cast<float>(box.centerX) / static_cast<float>(W);
  const int64_t off = roundHalfAway(r * static_cast<float>(crop.width));
  int64_t cand = cx - off;
  const int64_t boxRight = int64_t{box.x} + box.width;
  const int64_t half = crop.width / 2;
  int64_t x = crop.x;
  if (kMiddleLow < r && r < kMiddleHigh) {
    if (box.width > crop.width || (cand <= box.x && boxRight <= cand + crop.width)) x = cand;
  } else if (r < kLeftBand) {
    if (cx - crop.x > half) {
      if (box.width <= crop.width) cand = std::min<int64_t>(cand, box.x);
      if (cand > crop.x) x = (cand + crop.x) / 2;
    }
  } else if (r > kRightBand) {
    if (cx - crop.x < half) {
      if (box.width <= crop.width && cand + crop.width < boxRight) cand = boxRight - crop.width;
      if (cand < crop.x) x = (cand + crop.x) / 2;
    }
  }
  crop.x = clampIntoSide(x, crop.width, W);
  return clampIntoImage(crop, W, H);
}

cv::Rect moveCropRect_BigSaliency(BndBox box, cv::Rect crop, int W, int H) {
  if (W < 2 || H < 2 || box.width < crop.width) return crop;
  const int q = W / 4;
  const int r = W / 4 + W / 2;
  const int e = W / 20;
  const int64_t boxRight = int64_t{box.x} + box.width;
  const int64_t cropRight = int64_t{crop.x} + crop.width;
  // These two return unclamped; a position that an int cannot hold (a box or
  // crop reaching far past the image) is clamped as every other crop is.
  const auto placed = [&](int64_t x) {
    crop.x = x >= INT_MIN && x <= INT_MAX ? static_cast<int>(x) : clampIntoSide(x, crop.width, W);
    return crop;
  };
  if (box.x < q && boxRight < r && boxRight > cropRight) return placed(boxRight + e - crop.width);
  if (boxRight > r && box.x > q && box.x < crop.x) return placed(int64_t{box.x} - e);
  return moveCroponCenter(box, crop, W, H);
}

cv::Rect checkAndconverFace(const std::vector<BndBox>& faces, cv::Rect crop, int W, int H) {
  if (faces.empty() || rectArea(crop) == 0 || W < 2 || H < 2) return crop;
  std::vector<cv::Rect> grown;
  grown.reserve(faces.size());
  cv::Rect u;
  for (const BndBox& f : faces) {
    const cv::Rect g = grownFaceRect(boxRect(f), W, H);
    u = grown.empty() ? g : boundingUnion(u, g);
    grown.push_back(g);
  }
  const cv::Rect l = grown[firstLargestIndex(grown)];
  // Past this check the largest face fits, so it can stand in below when the union does not.
  if (crop.width < l.width || crop.height < l.height) return crop;
  const int m = std::max(l.width, l.height) / 10;

  if (faces.size() > 2) {
    if (u.y < crop.y + 2 * m) crop.y = std::max(0, u.y - m);
    if (crop.height < H) {
      const int gy = u.y + u.height / 2;
      const int line = crop.y + (2 * crop.height) / 3;
      // Closes half the gap: crop y 300 and height 600 put the line at 700, so a group centre at
      // 500 lifts y to 200.
      if (gy < line) crop.y = crop.y + (gy - line) / 2;
    }
    if (crop.width < W) {
      const int gx = u.x + u.width / 2;
      const int hi = crop.x + static_cast<int>(kGroupHigh * crop.width);
      const int lo = crop.x + static_cast<int>(kGroupLow * crop.width);
      const int t = static_cast<int>(kGroupPull * gx + kCropStay * (crop.x + crop.width / 2));
      if (gx > hi) {
        // For crop x 0, width 400 and gx 300, hi is 220 and t is 230, so x becomes 70 and the
        // group sits at 230 within the crop.
        crop.x = crop.x + gx - std::max(t, hi);
      } else if (gx < lo) {
        crop.x = crop.x + gx - std::min(t, lo);
      }
    }
  } else {
    const cv::Rect f = (u.width <= crop.width && u.height <= crop.height) ? u : l;
    const bool inView = rectArea(f) == 0 || (f & crop) == f;
    if (!inView) {
      if (crop.x > f.x) {
        crop.x = std::max(0, f.x - m);
      } else if (f.x + f.width > crop.x + crop.width) {
        crop.x = std::min(f.x + f.width + m, W) - crop.width;
      }
      if (f.y < crop.y + 2 * m) crop.y = std::max(0, f.y - m);
    }
  }
  return clampIntoImage(crop, W, H);
}
