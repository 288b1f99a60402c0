// Trimming of the flat borders of a photograph by its gradient edges.
#pragma once

#include <opencv2/core.hpp>

#include "platform/export.h"

// The part of an 8-bit BGR (or BGRA) image that remains once flat end strips
// of the longer side have been cut away, one strip at a time; (0, 0, 0, 0)
// for an empty image or one of another type.
CADRIX_EXPORT cv::Rect cutImagebyGradient(const cv::Mat& image);
