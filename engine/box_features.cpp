/*
 * Turns boxes given in image pixels into measurements on the coarser saliency map and brings the
 * centres back to pixels. Each region box is projected onto map cells, which supply its mass and
 * salient count, and its centre too unless faces lie inside it. A claim flag per face, shared by
 * all boxes, is complete only after the last box, so leftover faces are appended in a second pass
 * and are never measured on the map.
 */
#include "engine/box_features.h"

#include <algorithm>
#include <cstdint>

#include "engine/region_boxes.h"
#include "engine/round_half_away.h"

#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

// Map cells above this value count as salient.
constexpr float kSalientCell = 0.1f;
// A face outside every region box weighs as 0.7 of its area.
constexpr float kFaceWeight = 0.7f;

// Edges are inclusive, so a face that exactly fills the box is inside. Far edges are summed in 64
// bits to avoid int overflow.
bool faceInside(const BndBox& f, const BndBox& b) {
  return f.x >= b.x && f.y >= b.y && int64_t{f.x} + f.width <= int64_t{b.x} + b.width &&
         int64_t{f.y} + f.height <= int64_t{b.y} + b.height;
}

}  // namespace

// W and H must not be 0. Corner and size are floored separately, so the region can end before the
// scaled far edge: with W = 100 and cols = 32, x = 5 and width = 5 give cell 1 alone, although
// pixel 10 scales to 3.
cv::Rect mapRegionOf(const cv::Rect& r, int W, int H, int cols, int rows) {
  const int64_t x = int64_t{r.x} * cols / W;
  const int64_t y = int64_t{r.y} * rows / H;
  const int64_t right = x + int64_t{r.width} * cols / W;
  const int64_t bottom = y + int64_t{r.height} * rows / H;
  // A box that reaches past the image must not read past the map; inside it
  // the region, even an empty one, keeps its corner.
  const int64_t x0 = std::max<int64_t>(0, std::min<int64_t>(x, cols));
  const int64_t y0 = std::max<int64_t>(0, std::min<int64_t>(y, rows));
  const int64_t x1 = std::max(x0, std::min<int64_t>(right, cols));
  const int64_t y1 = std::max(y0, std::min<int64_t>(bottom, rows));
  return cv::Rect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0),
                  static_cast<int>(y1 - y0));
}

// The row pass yields y and the total, the column pass x. The small term in the divisor keeps an
// all-zero region from dividing 0 by 0.
cv::Point2f getWeightCenter(const cv::Mat& region) {
  if (region.empty() || region.type() != CV_32FC1) return cv::Point2f(0.0f, 0.0f);
  float x = 0.0f, y = 0.0f, total = 0.0f;
  for (int r = 0; r < region.rows; ++r) {
    const float* row = region.ptr<float>(r);
    double s = 0.0;
    for (int c = 0; c < region.cols; ++c) s += row[c];
    y = static_cast<float>(y + r * s);
    total = static_cast<float>(total + s);
  }
  for (int c = 0; c < region.cols; ++c) {
    double s = 0.0;
    for (int r = 0; r < region.rows; ++r) s += region.at<float>(r, c);
    x = static_cast<float>(x + c * s);
  }
  return cv::Point2f(x / (total + 0.0001f), y / (total + 0.0001f));
}

bool calculateBoxFeatures(const cv::Mat& map, int W, int H, const std::vector<BndBox>& faces,
                          std::vector<BndBox>& boxes) {
  // Without a usable map the boxes get no saliency (weight and count 0) and
  // keep their centres unless faces lie in them.
  const bool haveMap = !map.empty() && map.type() == CV_32FC1 && W > 0 && H > 0;
  std::vector<bool> claimed(faces.size(), false);
  for (BndBox& box : boxes) {
    if (!isRegionBox(box)) continue;
    int64_t sumX = 0, sumY = 0, n = 0;
    for (size_t i = 0; i < faces.size(); ++i) {
      const BndBox& f = faces[i];
      // The search goes on after a match, so overlapping boxes can each count the same face.
      if (!faceInside(f, box)) continue;
      claimed[i] = true;
      sumX += f.x + f.width / 2;
      sumY += f.y + f.height / 2;
      ++n;
    }
    const cv::Rect region =
        haveMap ? mapRegionOf(boxRect(box), W, H, map.cols, map.rows) : cv::Rect();
    // An empty region leaves no cells: weight and count stay 0, and a centre taken from the map
    // falls on the region's corner.
    const cv::Mat cells = region.area() > 0 ? map(region) : cv::Mat();
    if (n >= 1) {
      box.centerX = static_cast<int>(sumX / n);
      box.centerY = static_cast<int>(sumY / n);
    } else if (haveMap) {
      const cv::Point2f p = getWeightCenter(cells);
      box.centerX = roundHalfAway(static_cast<float>(W) * (static_cast<float>(region.x) + p.x) /
                                  static_cast<float>(map.cols));
      box.centerY = roundHalfAway(static_cast<float>(H) * (static_cast<float>(region.y) + p.y) /
                                  static_cast<float>(map.rows));
    }
    double weight = 0.0;
    int count = 0;
    for (int r = 0; r < cells.rows; ++r) {
      const float* row = cells.ptr<float>(r);
      for (int c = 0; c < cells.cols; ++c) {
        weight += row[c];
        if (row[c] > kSalientCell) ++count;
      }
    }
    box.weight = static_cast<float>(weight);
    box.salientCount = count;
  }
  for (size_t i = 0; i < faces.size(); ++i) {
    if (claimed[i]) continue;
    BndBox b = faces[i];
    b.centerX = b.x + b.width / 2;
    b.centerY = b.y + b.height / 2;
    const int area = static_cast<int>(int64_t{b.width} * b.height);
    // This count is in image pixels, not map cells: a 40 x 50 face gets 2000 and a weight of about
    // 1400.
    b.salientCount = area;
    b.weight = static_cast<float>(area) * kFaceWeight;
    boxes.push_back(b);
  }
  return true;
}
