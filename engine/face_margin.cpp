/*
 * Chooses margins by how large a face is relative to the image, then grows the face by them within
 * the image; grownFaceRect chains the two steps. Sums are taken in 64 bits and narrowed through
 * clampToInt, so extreme coordinates saturate instead of overflowing. Choosing the main face is
 * independent of both.
 */
#include "engine/face_margin.h"

#include <algorithm>
#include <cstdint>

namespace {

int clampToInt(int64_t v) {
  return static_cast<int>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, v)));
}

}  // namespace

bool getFacemargin(cv::Rect face, int W, int H, int& marginX, int& marginY) {
  const int64_t w = face.width;
  const int64_t h = face.height;
  if (4 * h < H && 4 * w < W) {
    marginX = face.width;
    marginY = face.height;
  } else if (std::min(W, H) <= 2 * std::max(w, h)) {
    // An arithmetic shift: rounds toward negative infinity.
    marginX = face.width >> 3;
    marginY = face.height >> 3;
  } else {
    // The divisors 4 and 3 exceed the three y margins and two x margins that grownFaceRect adds,
    // so the grown face stays within nine tenths of each side. A 300 x 300 face in 1000 x 800
    // gives my = (720 - 300) / 4 = 105 and mx = (900 - 300) / 3 = 200, so both become 105.
    const int64_t my = std::min<int64_t>((static_cast<int>(0.9 * H) - h) / 4, h);
    const int64_t mx = std::min<int64_t>((static_cast<int>(0.9 * W) - w) / 3, w);
    marginX = marginY = clampToInt(std::min(mx, my));
  }
  return true;
}

cv::Rect extendFace(cv::Rect face, int W, int H, int left, int top, int right, int bottom) {
  int64_t x = std::max<int64_t>(0, static_cast<int64_t>(face.x) - left);
  int64_t y = std::max<int64_t>(0, static_cast<int64_t>(face.y) - top);
  const int64_t w = std::min<int64_t>(static_cast<int64_t>(left) + right + face.width, W);
  const int64_t h = std::min<int64_t>(static_cast<int64_t>(top) + bottom + face.height, H);
  // w is at most W, so this shift cannot make x negative.
  if (x + w > W) x = W - w;
  if (y + h > H) y = H - h;
  return cv::Rect(clampToInt(x), clampToInt(y), clampToInt(w), clampToInt(h));
}

cv::Rect grownFaceRect(const cv::Rect& face, int W, int H) {
  int mx = 0;
  int my = 0;
  getFacemargin(face, W, H, mx, my);
  return extendFace(face, W, H, mx, clampToInt(2 * static_cast<int64_t>(my)), mx, my);
}

int mainFaceIndex(const std::vector<BndBox>& faces) {
  int best = -1;
  int64_t bestArea = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    const int64_t area = static_cast<int64_t>(faces[i].width) * faces[i].height;
    if (area > bestArea) {
      best = static_cast<int>(i);
      bestArea = area;
    }
  }
  return best;
}
