/*
 * Turns saliency boxes into crop rectangles. The boxes are merged into one union, a square is
 * centred on that union, and clampIntoImage has the last word on where the square or a grown
 * rectangle lies. No function keeps state between calls, and boxSpread reuses the same union
 * beside its areas.
 */
#include "engine/square_crops.h"

#include <algorithm>

#include "engine/crop_geometry.h"
#include "engine/region_boxes.h"
#include "engine/round_half_away.h"

cv::Rect maxSqure(int W, int H) {
  const int s = std::min(W, H);
  return clampIntoImage(cv::Rect(W / 2 - s / 2, H / 2 - s / 2, s, s), W, H);
}

cv::Rect getCombinedSaliencyRect(const std::vector<BndBox>& boxes) {
  if (boxes.empty()) return cv::Rect(0, 0, 0, 0);
  cv::Rect united(boxes[0].x, boxes[0].y, boxes[0].width, boxes[0].height);
  for (size_t i = 1; i < boxes.size(); ++i) {
    united =
        boundingUnion(united, cv::Rect(boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height));
  }
  return united;
}

cv::Rect getFixedCropBox(const std::vector<BndBox>& boxes, int W, int H, float scale) {
  if (boxes.empty()) return cv::Rect(0, 0, 0, 0);
  cv::Rect u = getCombinedSaliencyRect(boxes);
  // A union starting outside is moved in, not cut.
  u.x = std::max(u.x, 0);
  u.y = std::max(u.y, 0);
  // Runs after the move, so the width is measured from the new left edge: with W = 100, x = -10
  // and width 120 become 0 and 100.
  if (u.x + u.width > W) u.width = W - u.x;
  if (u.y + u.height > H) u.height = H - u.y;

  int s = std::min(W, H);
  if (scale > 0.0f) {
    const int m = std::max(u.width, u.height);
    // The image's short side caps the scaled side: a 40 x 30 union at scale 1.5 in a 100 x 50
    // image asks for 60 and gets 50.
    s = std::min(s, roundHalfAway(scale * static_cast<float>(m)));
  }
  const cv::Rect square(u.x + u.width / 2 - s / 2, u.y + u.height / 2 - s / 2, s, s);
  return clampIntoImage(square, W, H);
}

cv::Rect getMaxCropBox(const std::vector<BndBox>& boxes, int W, int H) {
  return getFixedCropBox(boxes, W, H, -1.0f);
}

cv::Rect extendRect(cv::Rect rect, int W, int H, float sx, float sy) {
  // Written as "not at least 1" so that a NaN factor also leaves the rectangle alone.
  if (W <= 1 || H <= 1 || !(sx >= 1.0f) || !(sy >= 1.0f)) return rect;
  int nw = saturateTrunc(static_cast<double>(sx * static_cast<float>(rect.width)) + 0.5);
  int nh = saturateTrunc(static_cast<double>(sy * static_cast<float>(rect.height)) + 0.5);
  // With W = 100 and sx = 2, a width of 40 asks for 80 and gets 50, while a width of 60 stays 60.
  if (nw > W / 2) nw = std::max(W / 2, rect.width);
  if (nh > H / 2) nh = std::max(H / 2, rect.height);
  const cv::Rect grown(rect.x - (nw - rect.width) / 2, rect.y - (nh - rect.height) / 2, nw, nh);
  return clampIntoImage(grown, W, H);
}

BoxSpread boxSpread(const std::vector<BndBox>& boxes) {
  BoxSpread spread;
  std::vector<cv::Rect> rects;
  rects.reserve(boxes.size());
  for (const BndBox& b : boxes) {
    rects.push_back(boxRect(b));
    spread.totalArea += rectArea(rects.back());
  }
  if (!rects.empty()) spread.largest = rects[firstLargestIndex(rects)];
  spread.united = getCombinedSaliencyRect(boxes);
  return spread;
}
