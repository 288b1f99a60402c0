// The last shift of every crop: around the faces when there are any, else
// relative to the main region box. Widths and heights never change.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

CADRIX_EXPORT cv::Rect postProcess(const std::vector<BndBox>& boxes,
                                   const std::vector<BndBox>& faces, cv::Rect crop, int W, int H);

// Brings the grown faces into view with headroom; a group of more than two
// faces is also drawn toward the crop's middle and its upper two thirds.
CADRIX_EXPORT cv::Rect checkAndconverFace(const std::vector<BndBox>& faces, cv::Rect crop, int W,
                                          int H);

// Moves the crop horizontally so that the box sits at the same relative
// position in the crop as in the image.
CADRIX_EXPORT cv::Rect moveCroponCenter(BndBox box, cv::Rect crop, int W, int H);

// For a box at least as wide as the crop: keeps the box's outer edge in view
// when it lies to one side of the image.
CADRIX_EXPORT cv::Rect moveCropRect_BigSaliency(BndBox box, cv::Rect crop, int W, int H);
