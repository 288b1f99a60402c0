// The main object's rectangle, the 8-bit feature map at the input size and the
// object cut out of the working image. Faces come first.
#include <cstdint>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "engine/cadrix_app.h"
#include "engine/detection_arith.h"
#include "engine/face_margin.h"
#include "engine/feature_map.h"

namespace {

// A map value joins a box's score above this fraction of the box's maximum.
constexpr double kScoreFraction = 0.2;

cv::Rect rectOf(const BndBox& b) { return cv::Rect(b.x, b.y, b.width, b.height); }

int64_t area(const cv::Rect& r) { return static_cast<int64_t>(r.width) * r.height; }

bool contains(const BndBox& box, const cv::Rect& f) {
  return box.x <= f.x && box.y <= f.y &&
         static_cast<int64_t>(box.x) + box.width >= static_cast<int64_t>(f.x) + f.width &&
         static_cast<int64_t>(box.y) + box.height >= static_cast<int64_t>(f.y) + f.height;
}

// An input-image rectangle on a cols x rows map of a W x H image, clipped to
// the map (the engine's boxes lie inside the image and need no clipping).
cv::Rect onMap(const cv::Rect& r, int cols, int rows, int W, int H) {
  using cadrix::detail::wrap32;
  const cv::Rect scaled(wrap32(static_cast<int64_t>(r.x) * cols / W),
                        wrap32(static_cast<int64_t>(r.y) * rows / H),
                        wrap32(static_cast<int64_t>(r.width) * cols / W),
                        wrap32(static_cast<int64_t>(r.height) * rows / H));
  if (scaled.width <= 0 || scaled.height <= 0) return cv::Rect();
  return scaled & cv::Rect(0, 0, cols, rows);
}

// The mean of the region's values above 0.2 of its maximum; false when the
// region is empty or holds nothing positive.
bool scoreRegion(const cv::Mat& map, const cv::Rect& region, double& score) {
  if (region.empty()) return false;
  bool any = false;
  float peak = 0.0f;
  for (int r = region.y; r < region.br().y; ++r) {
    const float* row = map.ptr<float>(r);
    for (int c = region.x; c < region.br().x; ++c)
      if (!any || row[c] > peak) {
        peak = row[c];
        any = true;
      }
  }
  if (!(peak > 0.0f)) return false;
  const float level = static_cast<float>(kScoreFraction * static_cast<double>(peak));
  double sum = 0.0;
  int count = 0;
  for (int r = region.y; r < region.br().y; ++r) {
    const float* row = map.ptr<float>(r);
    for (int c = region.x; c < region.br().x; ++c)
      if (row[c] > level) {
        sum += row[c];
        ++count;
      }
  }
  if (count == 0) return false;
  score = sum / count;
  return true;
}

}  // namespace

cv::Rect CadrixAPP::findObjectRect() {
  if (area(objectRect) != 0) return objectRect;
  const int W = orgWidth;
  const int H = orgHeight;
  cv::Rect result(0, 0, 0, 0);

  if (const int mainFace = mainFaceIndex(faceBoxes); mainFace >= 0) {
    const cv::Rect f = rectOf(faceBoxes[mainFace]);
    result = grownFaceRect(f, W, H);
    // The box has to hold the face itself, not its grown rectangle.
    if (f.width > 0 && f.height > 0) {
      for (const BndBox& box : saliencyBoxes) {
        if (contains(box, f)) {
          result = rectOf(box);
          break;
        }
      }
    }
  } else if (!saliencyBoxes.empty() && W > 0 && H > 0 && featureMap.type() == CV_32FC1) {
    // Of equal scores the earliest box wins.
    double best = -1.0;
    for (const BndBox& box : saliencyBoxes) {
      double score = 0.0;
      const cv::Rect region = onMap(rectOf(box), featureMap.cols, featureMap.rows, W, H);
      if (scoreRegion(featureMap, region, score) && score > best) {
        best = score;
        result = rectOf(box);
      }
    }
  }
  objectRect = result;
  return result;
}

cv::Mat CadrixAPP::getFeatureMap() {
  // No full-size matrix for an engine that has no map to write into it.
  if (!cadrix::canWriteFeatureMap(*this)) return cv::Mat();
  cv::Mat map(orgHeight, orgWidth, CV_8UC1);
  if (!cadrix::featureMapInto(*this, map)) return cv::Mat();
  return map;
}

cv::Mat CadrixAPP::getObjectImage(int width, int height) {
  // No image, or no size to divide by.
  if (procImg.empty() || orgWidth <= 0 || orgHeight <= 0) return cv::Mat();
  const cv::Rect r = findObjectRect();
  if (area(r) == 0) return cv::Mat();

  using cadrix::detail::wrap32;
  const int cols = procImg.cols;
  const int rows = procImg.rows;
  const cv::Rect scaled(wrap32(static_cast<int64_t>(r.x) * cols / orgWidth),
                        wrap32(static_cast<int64_t>(r.y) * rows / orgHeight),
                        wrap32(static_cast<int64_t>(r.width) * cols / orgWidth),
                        wrap32(static_cast<int64_t>(r.height) * rows / orgHeight));
  // A rectangle with negative sides (from a face given with negative sides)
  // or outside the image has no region to cut.
  if (scaled.width <= 0 || scaled.height <= 0) return cv::Mat();
  const cv::Rect clipped = scaled & cv::Rect(0, 0, cols, rows);
  if (clipped.empty()) return cv::Mat();
  const cv::Mat region = procImg(clipped);

  if (region.cols == width && region.rows == height) return region;
  if (width > 1 && height > 1) {
    cv::Mat resized;
    cv::resize(region, resized, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    return resized;
  }
  return region;
}
