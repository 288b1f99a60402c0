// The main object's rectangle, the 8-bit feature map at the input size and the
// object cut out of the working image. Faces come first.
#include <algorithm>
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

void paint(cv::Mat& map, const cv::Rect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  const cv::Rect inside = r & cv::Rect(0, 0, map.cols, map.rows);
  if (!inside.empty()) map(inside).setTo(cv::Scalar::all(255));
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

namespace {

// Columns of the map scaled at a time: a multiple of every vector width, so
// that OpenCV's scalar tail falls on the same columns as in one whole pass.
constexpr int kStripColumns = 256;

// Whether scaling along x first, then column strips along y, is the same
// arithmetic as one resize of the whole map: true for a finite float map
// (scaling by exactly 1 then multiplies by 1 and adds 0) unless the map
// halves exactly, which OpenCV averages instead.
bool scalesInStrips(const cv::Mat& map, int W, int H) {
  if (map.type() != CV_32FC1 || !cv::checkRange(map)) return false;
  return !(2 * W == map.cols && 2 * H == map.rows);
}

// `featureMap` resized to W x H (INTER_LINEAR) and converted to 8 bits with
// scale 255, into `map`. In strips the full-size float map is never made.
void scaledMapInto(const cv::Mat& featureMap, cv::Mat& map) {
  const int W = map.cols;
  const int H = map.rows;
  if (!scalesInStrips(featureMap, W, H)) {
    cv::Mat resized;
    cv::resize(featureMap, resized, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
    resized.convertTo(map, CV_8U, 255, 0);
    return;
  }
  // Both buffers first, so that running out of memory writes nothing.
  cv::Mat alongX(featureMap.rows, W, CV_32FC1);
  cv::Mat strips(H, std::min(kStripColumns, W), CV_32FC1);
  cv::resize(featureMap, alongX, alongX.size(), 0, 0, cv::INTER_LINEAR);
  for (int x = 0; x < W; x += kStripColumns) {
    const int columns = std::min(kStripColumns, W - x);
    cv::Mat strip = strips.colRange(0, columns);
    cv::resize(alongX.colRange(x, x + columns), strip, strip.size(), 0, 0, cv::INTER_LINEAR);
    cv::Mat out = map.colRange(x, x + columns);
    strip.convertTo(out, CV_8U, 255, 0);
  }
}

}  // namespace

namespace cadrix {

bool canWriteFeatureMap(const CadrixAPP& engine) {
  return !engine.featureMap.empty() && engine.featureMap.channels() == 1 && engine.orgWidth > 0 &&
         engine.orgHeight > 0;
}

bool featureMapInto(CadrixAPP& engine, cv::Mat& map) {
  if (!canWriteFeatureMap(engine)) return false;
  const int W = engine.orgWidth;
  const int H = engine.orgHeight;
  if (map.type() != CV_8UC1 || map.cols != W || map.rows != H) return false;

  scaledMapInto(engine.featureMap, map);
  for (const BndBox& face : engine.faceBoxes) {
    const cv::Rect f = rectOf(face);
    int mx = 0, my = 0;
    getFacemargin(f, W, H, mx, my);
    paint(map, extendFace(f, W, H, mx, my, mx, my));
  }
  // The main face once more, with twice its margin above.
  if (const int mainFace = mainFaceIndex(engine.faceBoxes); mainFace >= 0)
    paint(map, grownFaceRect(rectOf(engine.faceBoxes[mainFace]), W, H));
  return true;
}

}  // namespace cadrix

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
