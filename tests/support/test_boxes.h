// Box builders for the engine tests and benchmarks.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"

inline BndBox makeBox(int x, int y, int w, int h) {
  BndBox b;
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  return b;
}

inline cv::Rect rectOf(const BndBox& b) { return cv::Rect(b.x, b.y, b.width, b.height); }

// A region candidate with its crop-search features filled in.
inline BndBox makeRegion(int x, int y, int w, int h, int cx, int cy, int count, float weight) {
  BndBox b = makeBox(x, y, w, h);
  b.centerX = cx;
  b.centerY = cy;
  b.salientCount = count;
  b.weight = weight;
  return b;
}

// A region box centred on its own rectangle, weighted by its area.
inline BndBox makeCentredRegion(int x, int y, int w, int h) {
  return makeRegion(x, y, w, h, x + w / 2, y + h / 2, w * h, 0.7f * static_cast<float>(w * h));
}
