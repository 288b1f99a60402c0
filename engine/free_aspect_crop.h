// Crop search of free aspect over a grid of rectangles holding a focus, and
// the refinement that moves a crop's border onto low-gradient image areas.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// Up to n crops of at least minArea * W * H pixels, lowest energy first, each
// refined by finetuningRect on the gradient tables of the working image.
CADRIX_EXPORT std::vector<cv::Rect> smartAestheticCropping2(const cv::Mat& image,
                                                            const std::vector<BndBox>& boxes, int W,
                                                            int H, float minArea, int n);

// Prefix sums of the gradient magnitude of an 8-bit BGR image, along each
// row (rowTable) and down each column (colTable), both (rows + 1) x (cols + 1)
// floats with a zero first row and column. False, with the outputs untouched,
// for an image under 3 x 3 or not 8-bit three-channel.
CADRIX_EXPORT bool getSumofGrad(const cv::Mat& image, cv::Mat& rowTable, cv::Mat& colTable);

// Shifts and rescales a crop (image coordinates, W x H) so that its border
// crosses the least gradient per border pixel; unchanged when the tables do
// not match each other or the image's proportions.
CADRIX_EXPORT cv::Rect finetuningRect(const cv::Mat& rowTable, const cv::Mat& colTable, int W,
                                      int H, cv::Rect rect, int step, float maxScale);

// Gradient along the border of the table rectangle (x, y, w, h), the corners
// counted twice, per unit of w + h. The rectangle must lie inside the tables'
// image, with w and h at least 1.
float tableBorderCost(const cv::Mat& rowTable, const cv::Mat& colTable, int x, int y, int w, int h);
