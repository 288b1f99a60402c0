// Merging of heavily overlapping boxes of one saliency map.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/area_order.h"
#include "engine/detection_arith.h"
#include "engine/object_detection.h"

using cadrix::detail::mul32;
using cadrix::detail::wrap32;

namespace {

int area(const BndBox& b) { return mul32(b.width, b.height); }

// Integers t with max(a0, b0) <= t <= min(a1, b1) and t < max(a1, b1).
int64_t axisOverlap(int a0, int aLen, int b0, int bLen) {
  const int64_t a1 = static_cast<int64_t>(a0) + aLen;
  const int64_t b1 = static_cast<int64_t>(b0) + bLen;
  const int64_t lo = std::max<int64_t>(a0, b0);
  const int64_t hi = std::min(std::min(a1, b1), std::max(a1, b1) - 1);
  return hi >= lo ? hi - lo + 1 : 0;
}

int average(int a, int b) { return wrap32((static_cast<int64_t>(a) + b) / 2); }

}  // namespace

bool compareArea(BndBox a, BndBox b) { return area(a) >= area(b); }

namespace cadrix {

void sortByAreaOrder(std::vector<BndBox>& boxes) {
  // compareArea is not a strict ordering, so the strict form sorts the
  // reversed list stably.
  std::reverse(boxes.begin(), boxes.end());
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const BndBox& a, const BndBox& b) { return area(a) > area(b); });
}

}  // namespace cadrix

int CObjectDetection::overlapRatio(BndBox a, BndBox b) {
  const int64_t cx = axisOverlap(a.x, a.width, b.x, b.width);
  const int64_t cy = axisOverlap(a.y, a.height, b.y, b.height);
  return wrap32(cx * cy);
}

std::vector<BndBox> CObjectDetection::mergeOverlapBox(std::vector<BndBox> boxes, float threshold) {
  cadrix::sortByAreaOrder(boxes);

  // One pass: a merged box is compared only with the boxes still behind it,
  // and the list is not reordered after merges.
  for (size_t i = 0; i + 1 < boxes.size(); ++i) {
    size_t j = i + 1;
    while (j < boxes.size()) {
      BndBox& keep = boxes[i];
      const BndBox& other = boxes[j];
      const int shared = overlapRatio(keep, other);
      const int joint = wrap32(static_cast<int64_t>(area(keep)) + area(other) - shared);
      const float r = static_cast<float>(shared) / static_cast<float>(joint);
      if (r >= threshold && keep.label == other.label) {
        keep.x = average(keep.x, other.x);
        keep.y = average(keep.y, other.y);
        keep.width = average(keep.width, other.width);
        keep.height = average(keep.height, other.height);
        boxes.erase(boxes.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
  return boxes;
}
