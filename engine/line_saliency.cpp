#include "engine/line_saliency.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "engine/detection_arith.h"
#include "engine/line_rows.h"

namespace {

// Edges count as lines above this multiple of the Otsu level of |dy|.
constexpr double kLineLevelFactor = 1.4;
// A pixel of a line stays set only with 3 set neighbours on each side.
constexpr int kLineBarWidth = 7;
// Only the middle three fifths of the rows are scanned.
constexpr int kRowMarginDivisor = 5;
// Line rows within rows / 50 of a group's top join that group.
constexpr int kGapDivisor = 50;

}  // namespace

namespace cadrix::detail {

bool lineRowSegment(const unsigned char* row, int cols, int& x, int& width) {
  const int half = cols / 2;
  int lit = 0;
  for (int c = 0; c < cols; ++c)
    if (row[c] != 0) ++lit;
  if (lit <= half) return false;

  int start = 0;
  while (row[start] == 0) ++start;
  // From the first set pixel up to the last unset one: gaps are bridged, and
  // a run reaching the right end of the row adds nothing.
  int lastUnset = start;
  for (int c = cols - 1; c > start; --c) {
    if (row[c] == 0) {
      lastUnset = c;
      break;
    }
  }
  const int span = lastUnset - start;
  if (!(span > half / 2.0)) return false;
  x = start;
  width = span;
  return true;
}

void groupLineRow(std::vector<cv::Rect>& groups, int y, int x, int width, int gap) {
  // Distance from the group's top row, not its bottom: a group spans at most
  // `gap` rows.
  if (groups.empty() || y - groups.back().y >= gap) {
    groups.emplace_back(x, y, width, 1);
    return;
  }
  cv::Rect& last = groups.back();
  const int left = std::min(last.x, x);
  const int top = std::min(last.y, y);
  const int right = std::max(last.x + last.width, x + width);
  const int bottom = std::max(last.y + last.height, y + 1);
  last = cv::Rect(left, top, right - left, bottom - top);
}

}  // namespace cadrix::detail

std::vector<cv::Rect> getLineSaliency(const cv::Mat& image) {
  std::vector<cv::Rect> lines;
  // Otsu's method needs a single-channel 8-bit derivative.
  if (image.empty() || image.dims != 2 || image.depth() != CV_8U ||
      (image.channels() != 1 && image.channels() != 3))
    return lines;

  cv::Mat gray = image;
  if (image.channels() == 3) cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY, 0);
  cv::Mat blurred, gy, ay;
  cv::GaussianBlur(gray, blurred, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
  cv::Sobel(blurred, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::convertScaleAbs(gy, ay, 1, 0);
  cv::Mat scratch;
  const double level = cv::threshold(ay, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);

  // The comparison is with the unrounded real: a pixel equal to it stays unset.
  const double bound = kLineLevelFactor * level;
  cv::Mat mask(ay.size(), CV_8U);
  for (int r = 0; r < ay.rows; ++r) {
    const uchar* in = ay.ptr<uchar>(r);
    uchar* out = mask.ptr<uchar>(r);
    for (int c = 0; c < ay.cols; ++c) out[c] = static_cast<double>(in[c]) > bound ? 255 : 0;
  }
  cv::Mat eroded;
  cv::erode(mask, eroded,
            cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(kLineBarWidth, 1),
                                      cv::Point(kLineBarWidth / 2, 0)),
            cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());

  const int rows = eroded.rows;
  const int first = rows / kRowMarginDivisor;
  const int gap = std::max(rows / kGapDivisor, 1);
  for (int y = first; y < rows - first; ++y) {
    int x = 0, width = 0;
    if (cadrix::detail::lineRowSegment(eroded.ptr<uchar>(y), eroded.cols, x, width))
      cadrix::detail::groupLineRow(lines, y, x, width, gap);
  }
  for (cv::Rect& r : lines) {
    r.y += r.height / 2;
    r.height = 1;
  }
  return lines;
}

std::vector<BndBox> extractLineSaliency(const cv::Mat& image, int W, int H) {
  std::vector<BndBox> boxes;
  const std::vector<cv::Rect> lines = getLineSaliency(image);
  const int64_t cols = image.cols;
  const int64_t rows = image.rows;
  for (const cv::Rect& r : lines) {
    using cadrix::detail::wrap32;
    BndBox box;
    box.x = wrap32(r.x * static_cast<int64_t>(W) / cols);
    box.y = wrap32(r.y * static_cast<int64_t>(H) / rows);
    box.width = r.width > 1 ? wrap32(r.width * static_cast<int64_t>(W) / cols) : r.width;
    box.height = r.height > 1 ? wrap32(r.height * static_cast<int64_t>(H) / rows) : r.height;
    box.label = 0;
    boxes.push_back(box);
  }
  return boxes;
}
