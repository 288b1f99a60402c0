// Fallback crop placement: the largest crop of the aspect, slid to the window
// of greatest saliency and nudged for a tall main box or for cut-off faces.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// One crop of aspect a:b in W x H (the union of the region boxes, grown by a
// tenth, for a non-positive aspect), clamped into the image.
CADRIX_EXPORT cv::Rect autoCrop_AP_BigSalinecy(const std::vector<BndBox>& boxes,
                                               const std::vector<BndBox>& faces, int W, int H,
                                               const cv::Mat& map, int a, int b);

// The crop moved along the axis with more slack to the window of greatest
// map sum, same size. Unchanged for an empty or non-float map or an image of
// no size.
CADRIX_EXPORT cv::Rect cropinBigSaliency(const cv::Rect& crop, int W, int H, const cv::Mat& map);

// Start of the first window of k values with the greatest sum; 0 when k is
// not between 1 and the list length (exclusive).
CADRIX_EXPORT int getMaxSubsuminArray(const std::vector<float>& values, int k);

// Sums of each row and each column of a single-channel float map, added in
// double precision and stored as float.
std::vector<float> mapRowSums(const cv::Mat& map);
std::vector<float> mapColSums(const cv::Mat& map);
