// Single square crops of the earlier crop design: a thirds grid placed around
// the focus, or a square centred on the salient mass. Nothing is scored.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// A square whose thirds grid puts the faces in the focus, or else the
// salient mass of the focus, on a grid line. (0, 0, 0, 0) when there is
// neither a focus nor a face, for an image of no size, and for a map that is
// empty or not single-channel float.
CADRIX_EXPORT cv::Rect autoCrop(const std::vector<BndBox>& boxes, const std::vector<BndBox>& faces,
                                int W, int H, const cv::Mat& map);

// A square centred on the salient mass of the focus, reaching its farthest
// side, of at least half the short side (or of minArea * W * H pixels) and at
// most the short side. Fails as autoCrop does.
CADRIX_EXPORT cv::Rect autoCrop_Center(const std::vector<BndBox>& boxes,
                                       const std::vector<BndBox>& faces, int W, int H,
                                       const cv::Mat& map, float minArea);

// A square grid of 2 x 2 or 6 x 6 cells that covers the focus and has the
// point on one of its lines (a thirds line for the finer grid).
CADRIX_EXPORT cv::Rect getAutoCroppingBox(const cv::Rect& focus, int W, int H, cv::Point point);
