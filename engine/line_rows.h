// The row rules of line saliency, apart from the image stages so that they
// can be held against hand-made mask rows.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace cadrix::detail {

// The segment of one row of the eroded line mask (0 or non-zero bytes): true
// when the row is a line row, with the segment's start and width.
bool lineRowSegment(const unsigned char* row, int cols, int& x, int& width);

// Adds line row y with its segment to the groups: joined to the last group
// when y is less than `gap` rows below that group's top, else a new group.
void groupLineRow(std::vector<cv::Rect>& groups, int y, int x, int width, int gap);

}  // namespace cadrix::detail
