// The gradient saliency map that stands in for the network's when the network
// finds nothing: strong, clustered edges count as salient.
#include <cmath>
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "engine/detection_arith.h"
#include "engine/gradient_weights.h"
#include "engine/object_detection.h"

using cadrix::detail::mul32;
using cadrix::detail::wrap32;

namespace {

// The gradient stages are bounded by capping the long side at this size.
constexpr int kGradientSideCap = 1024;
// Edges below this fraction of the Otsu level of the gradient are dropped.
constexpr double kEdgeLevelFraction = 0.8;
// The 8-bit map is scaled into [0, 1) by 1/256, not 1/255.
constexpr double kMapScale = 1.0 / 256.0;
constexpr double kMapBlurSigma = 0.65;

// Sets to 0 every pixel of an 8-bit single-channel image below `level`; the
// comparison is with the unrounded real.
void clearBelow(cv::Mat& image, double level) {
  for (int r = 0; r < image.rows; ++r) {
    uchar* row = image.ptr<uchar>(r);
    for (int c = 0; c < image.cols; ++c)
      if (static_cast<double>(row[c]) < level) row[c] = 0;
  }
}

// The noise rules, for maps of element type T whose values are compared with
// the threshold as floats.
template <typename T>
void clearNoise(const cv::Mat& map, cv::Mat& out, float thr, bool floatMap) {
  const int rows = map.rows;
  const int cols = map.cols;
  auto at = [&map](int r, int c) { return map.at<T>(r, c); };
  auto weak = [thr](T v) { return thr > static_cast<float>(v); };

  for (int i = 1; i + 1 < rows; ++i) {
    for (int j = 1; j + 1 < cols; ++j) {
      int lit = 0;
      for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
          if (at(i + di, j + dj) != 0) ++lit;
      if (lit <= 3 && weak(at(i, j))) out.at<T>(i, j) = 0;
    }
  }
  for (int x = 0; x < cols; ++x) {
    const bool belowEmpty = floatMap ? static_cast<float>(at(1, x)) < 0.01f : at(1, x) == 0;
    if (weak(at(0, x)) && belowEmpty) out.at<T>(0, x) = 0;
    if (weak(at(rows - 1, x)) && at(rows - 2, x) == 0) out.at<T>(rows - 1, x) = 0;
  }
  for (int y = 0; y < rows; ++y) {
    if (weak(at(y, 0)) && at(y, 1) == 0) out.at<T>(y, 0) = 0;
    if (weak(at(y, cols - 1)) && at(y, cols - 2) == 0) out.at<T>(y, cols - 1) = 0;
  }
}

}  // namespace

namespace cadrix::detail {

bool centreWeightVariance(int cols, int rows, int lit, double& variance) {
  // When edges cover more than a fifth of the map the middle is favoured;
  // the fewer cells are lit, the wider the Gaussian.
  const int total = mul32(rows, cols);
  if (!(mul32(5, lit) > total)) return false;
  const int squares = wrap32(static_cast<int64_t>(cols) * cols + static_cast<int64_t>(rows) * rows);
  const int weighted = wrap32(static_cast<int64_t>(total) + 15 * static_cast<int64_t>(lit));
  variance =
      (static_cast<double>(squares) / 128.0) * ((16.0 * total) / static_cast<double>(weighted));
  return true;
}

}  // namespace cadrix::detail

cv::Mat getGradient(const cv::Mat& image) {
  // The 16-bit derivative is defined for 8-bit input only.
  if (image.empty() || image.depth() != CV_8U) return cv::Mat();
  cv::Mat blurred;
  cv::GaussianBlur(image, blurred, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
  cv::Mat gx, gy, ax, ay;
  cv::Sobel(blurred, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::convertScaleAbs(gx, ax, 1, 0);
  cv::Sobel(blurred, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::convertScaleAbs(gy, ay, 1, 0);
  cv::Mat magnitude;
  cv::add(ax, ay, magnitude);  // saturating 8-bit sum
  return magnitude;
}

cv::Mat removeNoise(const cv::Mat& map) {
  cv::Mat out = map.clone();
  // The border rules read the second row and column from each edge.
  if (map.dims != 2 || map.channels() != 1 || map.rows < 2 || map.cols < 2) return out;
  const int depth = map.depth();
  if (depth != CV_8U && depth != CV_32F) return out;

  const double lit = cv::countNonZero(map);
  const double mass = cv::sum(map)[0];
  // Not a mean: the count of lit cells times their total, over the cell count.
  const float thr = static_cast<float>(lit * mass / static_cast<double>(map.rows * map.cols));
  if (depth == CV_8U)
    clearNoise<uchar>(map, out, thr, false);
  else
    clearNoise<float>(map, out, thr, true);
  return out;
}

cv::Mat getGassianMatrix(int cols, int rows, double variance) {
  if (cols <= 0 || rows <= 0) return cv::Mat();
  const float cx = static_cast<float>(cols * 0.5 - 0.5);
  const float cy = static_cast<float>(rows * 0.5 - 0.5);
  float v;
  if (variance > 0) {
    v = static_cast<float>(variance);
  } else {
    const float cy2 = cy * cy;
    const float cx2 = cx * cx;
    v = cy2 + cx2;
  }
  const float twice = v + v;
  const float reciprocal = 1.0f / twice;

  cv::Mat weights = cv::Mat::zeros(rows, cols, CV_32F);
  // One quadrant is evaluated, the rest mirrored, so the matrix is exactly
  // symmetric about both centre lines.
  for (int i = 0; i < rows; ++i) {
    float* row = weights.ptr<float>(i);
    if (i > cy + 0.1) {
      weights.row(rows - 1 - i).copyTo(weights.row(i));
      continue;
    }
    const float fi = static_cast<float>(i);
    for (int j = 0; j < cols; ++j) {
      if (j > cx + 0.1) {
        row[j] = row[cols - 1 - j];
        continue;
      }
      const float fj = static_cast<float>(j);
      // Each product and sum on its own so that none is fused.
      const float dy1 = cy - fi;
      const float dy2 = fi - cy;
      const float py = dy1 * dy2;
      const float dx1 = cx - fj;
      const float dx2 = fj - cx;
      const float px = dx1 * dx2;
      const float sum = py + px;
      // The centre of a 1 x 1 matrix has the default variance 0; its distance
      // is 0 as well, and its weight 1 rather than exp(0 x infinity).
      const float e = sum == 0.0f ? 0.0f : sum * reciprocal;
      row[j] = std::exp(e);
    }
  }
  return weights;
}

cv::Mat CObjectDetection::getFeaturemapbyGradient(const cv::Mat& image, int w, int h) {
  // The noise rules need a map of at least 2 x 2.
  if (w < 2 || h < 2 || image.empty() || image.type() != CV_8UC3) return cv::Mat();

  cv::Mat gray;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY, 0);
  const int cols = image.cols;
  const int rows = image.rows;
  cv::Size capped(cols, rows);
  if (cols > kGradientSideCap && cols > rows) {
    const float q = static_cast<float>(kGradientSideCap) / static_cast<float>(cols);
    const float side = static_cast<float>(rows) * q;
    capped = cv::Size(kGradientSideCap, static_cast<int>(side));
  } else if (rows > kGradientSideCap) {
    const float q = static_cast<float>(kGradientSideCap) / static_cast<float>(rows);
    const float side = q * static_cast<float>(cols);
    capped = cv::Size(static_cast<int>(side), kGradientSideCap);
  }
  // Beyond an aspect of 1024 : 1 the short side would vanish.
  if (capped.width <= 0 || capped.height <= 0) return cv::Mat();
  if (capped != gray.size()) {
    cv::Mat scaled;
    cv::resize(gray, scaled, capped, 0, 0, cv::INTER_LINEAR);
    gray = scaled;
  }

  cv::Mat grad = getGradient(gray);
  cv::Mat scratch;
  const double level = cv::threshold(grad, scratch, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
  clearBelow(grad, kEdgeLevelFraction * level);

  cv::Mat eroded, dilated;
  cv::erode(grad, eroded,
            cv::getStructuringElement(cv::MORPH_CROSS, cv::Size(3, 3), cv::Point(1, 1)),
            cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
  cv::dilate(eroded, dilated,
             cv::getStructuringElement(cv::MORPH_RECT, cv::Size(11, 11), cv::Point(5, 5)),
             cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());

  cv::Mat small;
  cv::resize(dilated, small, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
  small = removeNoise(small);

  cv::Mat map;
  small.convertTo(map, CV_32F, kMapScale, 0);
  cv::Mat blurred;
  cv::GaussianBlur(map, blurred, cv::Size(5, 5), kMapBlurSigma, kMapBlurSigma, cv::BORDER_DEFAULT);
  map = blurred;

  double variance = 0.0;
  if (cadrix::detail::centreWeightVariance(w, h, cv::countNonZero(small), variance))
    map = map.mul(getGassianMatrix(w, h, variance), 1);
  return map;
}
