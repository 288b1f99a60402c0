#include "engine/border_trim.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "engine/object_detection.h"

namespace {

// The box is never cut below a third of the short side, one strip of a
// twentieth of that at a time; a strip with at most a hundredth of a
// strip-thick square of edge pixels counts as flat.
constexpr int kMinSideDivisor = 3;
constexpr int kStripDivisor = 20;
constexpr int kFlatPercent = 100;

}  // namespace

cv::Rect cutImagebyGradient(const cv::Mat& image) {
  if (image.empty() || image.dims != 2 || image.depth() != CV_8U ||
      (image.channels() != 3 && image.channels() != 4)) {
    return cv::Rect(0, 0, 0, 0);
  }
  const int rows = image.rows;
  const int cols = image.cols;
  const int minSide = std::min(rows, cols) / kMinSideDivisor;
  const int strip = minSide / kStripDivisor;
  const int flatLimit = (strip * minSide) / kFlatPercent;
  // Under 60 pixels a strip would be 0 thick and could never be cut.
  if (strip == 0) return cv::Rect(0, 0, cols, rows);

  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  const cv::Mat grad = getGradient(gray);
  cv::Mat mask;
  cv::threshold(grad, mask, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);

  int left = 0, top = 0, right = cols, bottom = rows;
  int width = cols, height = rows;
  auto edges = [&mask](int x, int y, int w, int h) {
    return cv::countNonZero(mask(cv::Rect(x, y, w, h)));
  };
  while (height > minSide && width > minSide) {
    if (width > height) {
      const int nL = edges(left, top, strip, height);
      const int nR = edges(right - strip, top, strip, height);
      if (nL > flatLimit && nR > flatLimit) break;
      if (nL < nR) {
        left += strip;
      } else {
        right -= strip;
      }
      width = right - left;
    } else {
      const int nT = edges(left, top, width, strip);
      const int nB = edges(left, bottom - strip, width, strip);
      if (nT > flatLimit && nB > flatLimit) break;
      if (nT < nB) {
        top += strip;
      } else {
        bottom -= strip;
      }
      height = bottom - top;
    }
  }
  return cv::Rect(left, top, width, height);
}
