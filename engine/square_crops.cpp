#include "engine/square_crops.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Truncates toward zero, saturating where the value leaves the int range
// (NaN gives 0), so that no conversion is undefined.
int truncSat(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// Nearest integer, halves away from zero, of a single-precision value.
int roundHalfAway(float value) {
  const double v = value;
  return truncSat(v >= 0.0 ? v + 0.5 : v - 0.5);
}

// The crop rules' clamp of a rectangle into W x H: start inside first, then
// pull back what passes the far edges.
cv::Rect clampInto(cv::Rect r, int W, int H) {
  r.x = std::max(r.x, 0);
  r.y = std::max(r.y, 0);
  if (r.x + r.width > W) r.x = W - r.width;
  if (r.y + r.height > H) r.y = H - r.height;
  return r;
}

}  // namespace

cv::Rect maxSqure(int W, int H) {
  const int s = std::min(W, H);
  return clampInto(cv::Rect(W / 2 - s / 2, H / 2 - s / 2, s, s), W, H);
}

cv::Rect getCombinedSaliencyRect(const std::vector<BndBox>& boxes) {
  if (boxes.empty()) return cv::Rect(0, 0, 0, 0);
  int left = boxes[0].x;
  int top = boxes[0].y;
  int right = boxes[0].x + boxes[0].width;
  int bottom = boxes[0].y + boxes[0].height;
  for (size_t i = 1; i < boxes.size(); ++i) {
    const BndBox& b = boxes[i];
    left = std::min(left, b.x);
    top = std::min(top, b.y);
    right = std::max(right, b.x + b.width);
    bottom = std::max(bottom, b.y + b.height);
  }
  return cv::Rect(left, top, right - left, bottom - top);
}

cv::Rect getFixedCropBox(const std::vector<BndBox>& boxes, int W, int H, float scale) {
  if (boxes.empty()) return cv::Rect(0, 0, 0, 0);
  cv::Rect u = getCombinedSaliencyRect(boxes);
  // A union starting outside is moved in, not cut.
  u.x = std::max(u.x, 0);
  u.y = std::max(u.y, 0);
  if (u.x + u.width > W) u.width = W - u.x;
  if (u.y + u.height > H) u.height = H - u.y;

  int s = std::min(W, H);
  if (scale > 0.0f) {
    const int m = std::max(u.width, u.height);
    s = std::min(s, roundHalfAway(scale * static_cast<float>(m)));
  }
  const cv::Rect square(u.x + u.width / 2 - s / 2, u.y + u.height / 2 - s / 2, s, s);
  return clampInto(square, W, H);
}

cv::Rect getMaxCropBox(const std::vector<BndBox>& boxes, int W, int H) {
  return getFixedCropBox(boxes, W, H, -1.0f);
}

cv::Rect extendRect(cv::Rect rect, int W, int H, float sx, float sy) {
  // Written as "not at least 1" so that a NaN factor also leaves the rectangle alone.
  if (W <= 1 || H <= 1 || !(sx >= 1.0f) || !(sy >= 1.0f)) return rect;
  int nw = truncSat(static_cast<double>(sx * static_cast<float>(rect.width)) + 0.5);
  int nh = truncSat(static_cast<double>(sy * static_cast<float>(rect.height)) + 0.5);
  if (nw > W / 2) nw = std::max(W / 2, rect.width);
  if (nh > H / 2) nh = std::max(H / 2, rect.height);
  const cv::Rect grown(rect.x - (nw - rect.width) / 2, rect.y - (nh - rect.height) / 2, nw, nh);
  return clampInto(grown, W, H);
}
