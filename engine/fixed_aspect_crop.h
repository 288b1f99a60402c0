// The crop request's search: crops of one aspect that hold the focus of the
// candidate boxes, ranked by the rule-of-thirds energy.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// Up to n crops of aspect a:b in W x H, lowest energy first; empty when no
// crop of the aspect can hold the focus. A non-positive a or b hands the call
// to smartAestheticCropping2.
CADRIX_EXPORT std::vector<cv::Rect> smartAestheticCropping_AP(const cv::Mat& image,
                                                              const std::vector<BndBox>& boxes,
                                                              int W, int H, int a, int b,
                                                              float minArea, int n);
