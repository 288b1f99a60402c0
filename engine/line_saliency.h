// Long horizontal edges (horizons, shorelines, table edges) as line boxes.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// Rectangles one pixel high, top to bottom, in the image's own pixels. An
// image that is empty or not 8-bit with one or three channels has no lines.
CADRIX_EXPORT std::vector<cv::Rect> getLineSaliency(const cv::Mat& image);

// The lines of the image as boxes in the coordinates of a W x H original.
CADRIX_EXPORT std::vector<BndBox> extractLineSaliency(const cv::Mat& image, int W, int H);
