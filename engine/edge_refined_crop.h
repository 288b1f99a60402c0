// Square crop search around the salient boxes, refined so that each crop's
// border runs through as few image edges as possible.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// Up to n squares of at least minArea * W * H pixels (and half the short
// side) that hold the focus of the boxes, lowest thirds energy first, each
// refined by finetuningRect. A negative n keeps every square.
CADRIX_EXPORT std::vector<cv::Rect> smartAestheticCropping(const cv::Mat& image,
                                                           const std::vector<BndBox>& boxes, int W,
                                                           int H, float minArea, int n);

// Shifts (within step pixels) and rescales (within maxScale) a rectangle of
// an 8-bit BGR image so that the mean gradient along its border is least.
// Unchanged for an empty rectangle or image, or an image of another type.
CADRIX_EXPORT cv::Rect finetuningRect(const cv::Mat& image, cv::Rect rect, int step,
                                      float maxScale);
