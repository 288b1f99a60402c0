/*
 * Gathers the region boxes of a list into totals and finds the largest box, the earliest one
 * winning a tie.
 */
#include "engine/region_boxes.h"

RegionStats regionStats(const std::vector<BndBox>& boxes) {
  RegionStats s;
  int64_t bestArea = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const BndBox& b = boxes[i];
    if (!isRegionBox(b)) continue;
    const cv::Rect r = boxRect(b);
    const int64_t area = rectArea(r);
    if (s.count == 0) {
      s.unite = r;
      s.main = r;
      // Counts skipped line boxes too, so the index applies to `boxes` itself.
      s.mainIndex = static_cast<int>(i);
      bestArea = area;
    } else {
      s.unite = boundingUnion(s.unite, r);
      if (area > bestArea) {
        s.main = r;
        s.mainIndex = static_cast<int>(i);
        bestArea = area;
      }
    }
    s.totalArea += area;
    ++s.count;
  }
  return s;
}

int firstLargestIndex(const std::vector<cv::Rect>& rects) {
  int best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < rects.size(); ++i) {
    const int64_t area = rectArea(rects[i]);
    // The first box is taken even with area 0, so only an empty list gives -1; areas 12, 20, 20
    // give index 1.
    if (best < 0 || area > bestArea) {
      best = static_cast<int>(i);
      bestArea = area;
    }
  }
  return best;
}
