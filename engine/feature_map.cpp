// The 8-bit feature map at the input size: the float map scaled, in column
// strips where that is the same arithmetic as one whole resize, then the
// faces painted over it.
#include "engine/feature_map.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "engine/bnd_box.h"
#include "engine/cadrix_app.h"
#include "engine/face_margin.h"
#include "engine/region_boxes.h"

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

void paint(cv::Mat& map, const cv::Rect& r) {
  if (r.width <= 0 || r.height <= 0) return;
  const cv::Rect inside = r & cv::Rect(0, 0, map.cols, map.rows);
  if (!inside.empty()) map(inside).setTo(cv::Scalar::all(255));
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
    const cv::Rect f = boxRect(face);
    int mx = 0, my = 0;
    getFacemargin(f, W, H, mx, my);
    paint(map, extendFace(f, W, H, mx, my, mx, my));
  }
  // The main face once more, with twice its margin above.
  if (const int mainFace = mainFaceIndex(engine.faceBoxes); mainFace >= 0)
    paint(map, grownFaceRect(boxRect(engine.faceBoxes[mainFace]), W, H));
  return true;
}

}  // namespace cadrix
