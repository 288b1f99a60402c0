// What the crop search reads of each candidate box: its weighted centre, its
// count of salient map cells and its saliency mass; faces in no box become
// boxes of their own.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// Fills centre, count and weight of every region box from the map (cols x
// rows cells over a W x H image) and appends one box per face that lies in
// no region box. Always true.
CADRIX_EXPORT bool calculateBoxFeatures(const cv::Mat& map, int W, int H,
                                        const std::vector<BndBox>& faces,
                                        std::vector<BndBox>& boxes);

// Value-weighted centroid of a single-channel float region, in cells from its
// first cell; (0, 0) for an all-zero, empty or non-float region.
CADRIX_EXPORT cv::Point2f getWeightCenter(const cv::Mat& region);

// The map cells (cols x rows) under an input-image rectangle of a W x H
// image, clipped to the map.
cv::Rect mapRegionOf(const cv::Rect& r, int W, int H, int cols, int rows);
