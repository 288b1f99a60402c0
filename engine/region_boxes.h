// Kinds of boxes and the statistics of the region boxes of a list, as the
// crop rules read them.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "engine/crop_geometry.h"

inline bool isHorizontalLineBox(const BndBox& b) { return b.height < 2; }
inline bool isVerticalLineBox(const BndBox& b) { return b.height >= 2 && b.width < 2; }
inline bool isRegionBox(const BndBox& b) { return b.width >= 2 && b.height >= 2; }

inline cv::Rect boxRect(const BndBox& b) { return cv::Rect(b.x, b.y, b.width, b.height); }

struct RegionStats {
  int count = 0;          // number of region boxes
  int mainIndex = -1;     // first region box of strictly greatest area
  cv::Rect main;          // its rectangle
  cv::Rect unite;         // bounding rectangle of all region boxes
  int64_t totalArea = 0;  // sum of their areas
};

RegionStats regionStats(const std::vector<BndBox>& boxes);

// Index of the first box of strictly greatest area among all boxes given
// (every box takes part; -1 for an empty list).
int firstLargestIndex(const std::vector<cv::Rect>& rects);
