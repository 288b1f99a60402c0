// Rectangle arithmetic shared by the crop rules: areas, bounding unions, the
// clamp into the image and the largest crop of an aspect.
#pragma once

#include <algorithm>
#include <climits>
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

// Width and height of the overlap of two rectangles (either may be zero or
// negative when they do not overlap), in 64 bits.
inline cv::Size_<int64_t> rectOverlap(const cv::Rect& a, const cv::Rect& b) {
  return cv::Size_<int64_t>(int64_t{std::min(a.x + a.width, b.x + b.width)} - std::max(a.x, b.x),
                            int64_t{std::min(a.y + a.height, b.y + b.height)} - std::max(a.y, b.y));
}

// Whether r lies wholly inside crop: its overlap is all of it. A rectangle
// of no area counts as inside.
inline bool liesWhollyInside(const cv::Rect& r, const cv::Rect& crop) {
  const int64_t area = rectArea(r);
  if (area == 0) return true;
  const cv::Size_<int64_t> o = rectOverlap(r, crop);
  return o.width >= 1 && o.height >= 1 && o.width * o.height == area;
}

// One axis of the clamp below, in 64 bits, so that a position formed from a
// saliency centre far outside the image is clamped, not wrapped. Only a
// rectangle larger than the image by more than the int range saturates.
inline int clampIntoSide(int64_t pos, int size, int side) {
  pos = std::max<int64_t>(0, pos);
  if (pos + size > side) pos = int64_t{side} - size;
  return static_cast<int>(std::clamp<int64_t>(pos, INT_MIN, INT_MAX));
}

// The one clamp of the crop rules: the top-left corner first, then the far
// edges (a rectangle larger than the image ends up with a negative corner).
inline cv::Rect clampIntoImage(cv::Rect r, int W, int H) {
  r.x = clampIntoSide(r.x, r.width, W);
  r.y = clampIntoSide(r.y, r.height, H);
  return r;
}

// The largest crop of aspect a:b (both positive) in W x H, rounded to the
// nearest pixel: full height when H*a <= W*b, else full width. The products
// are 64-bit so that large aspect values cannot overflow; the result is at
// most the image side. An aspect more elongated than the image holds at one
// pixel would round its short side to 0; it is 1, so that no request answers
// an empty crop while the image has a pixel.
inline cv::Size largestAspectCrop(int W, int H, int a, int b) {
  const int64_t ha = static_cast<int64_t>(H) * a;
  const int64_t wb = static_cast<int64_t>(W) * b;
  const auto atLeastOnePixel = [](int64_t side, int limit) {
    return static_cast<int>(std::min<int64_t>(limit, std::max<int64_t>(1, side)));
  };
  if (ha <= wb) return cv::Size(atLeastOnePixel((ha + b / 2) / b, W), H);
  return cv::Size(W, atLeastOnePixel((wb + a / 2) / a, H));
}

// That crop centred in the image, the free space halved down.
inline cv::Rect largestCentredCrop(int W, int H, int a, int b) {
  const cv::Size size = largestAspectCrop(W, H, a, b);
  return cv::Rect((W - size.width) / 2, (H - size.height) / 2, size.width, size.height);
}
