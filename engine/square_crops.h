// Simple square crops of the earlier crop design, and the growth of a
// rectangle about its centre.
#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// The largest square centred in a W x H image.
CADRIX_EXPORT cv::Rect maxSqure(int W, int H);

// The bounding rectangle of every box, built from the first; (0, 0, 0, 0) for none.
CADRIX_EXPORT cv::Rect getCombinedSaliencyRect(const std::vector<BndBox>& boxes);

// A square centred on the union of the boxes: scale times the union's long
// side when scale > 0, else the short side of the image.
CADRIX_EXPORT cv::Rect getFixedCropBox(const std::vector<BndBox>& boxes, int W, int H, float scale);

// getFixedCropBox with the largest square of the image.
CADRIX_EXPORT cv::Rect getMaxCropBox(const std::vector<BndBox>& boxes, int W, int H);

// Grows rect about its centre by sx and sy, each side at most half the image
// unless it was already larger.
CADRIX_EXPORT cv::Rect extendRect(cv::Rect rect, int W, int H, float sx, float sy);

// Over every box of a non-empty list, line boxes included: the first box of
// strictly greatest area, the union and the sum of the areas, from which the
// earlier crops choose their focus.
struct BoxSpread {
  cv::Rect largest;
  cv::Rect united;
  int64_t totalArea = 0;
};
BoxSpread boxSpread(const std::vector<BndBox>& boxes);
