// Rectangle arithmetic shared by the crop rules: areas, bounding unions, the
// clamp into the image and the largest crop of an aspect.
#pragma once

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>

// Areas are formed in 64 bits: sides up to 2^15 fit in 32, sums of areas do not.
inline int64_t rectArea(int width, int height) { return static_cast<int64_t>(width) * height; }
inline int64_t rectArea(const cv::Rect& r) { return rectArea(r.width, r.height); }

// Bounding rectangle grown from the first rectangle by edge minima and maxima
// (unlike cv::Rect's |, empty rectangles take part).
inline cv::Rect boundingUnion(const cv::Rect& u, const cv::Rect& r) {
  const int x0 = std::min(u.x, r.x);
  const int y0 = std::min(u.y, r.y);
  const int x1 = std::max(u.x + u.width, r.x + r.width);
  const int y1 = std::max(u.y + u.height, r.y + r.height);
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

// The one clamp of the crop rules: the top-left corner first, then the far
// edges (a rectangle larger than the image ends up with a negative corner).
inline cv::Rect clampIntoImage(cv::Rect r, int W, int H) {
  r.x = std::max(0, r.x);
  r.y = std::max(0, r.y);
  if (r.x + r.width > W) r.x = W - r.width;
  if (r.y + r.height > H) r.y = H - r.height;
  return r;
}

// The largest crop of aspect a:b (both positive) in W x H, rounded to the
// nearest pixel: full height when H*a <= W*b, else full width. The products
// are 64-bit so that large aspect values cannot overflow; the result is at
// most the image side.
inline cv::Size largestAspectCrop(int W, int H, int a, int b) {
  const int64_t ha = static_cast<int64_t>(H) * a;
  const int64_t wb = static_cast<int64_t>(W) * b;
  if (ha <= wb) return cv::Size(static_cast<int>((ha + b / 2) / b), H);
  return cv::Size(W, static_cast<int>((wb + a / 2) / a));
}
