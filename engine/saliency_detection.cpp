// Saliency detection: the network's 28 x 28 map and its merged boxes, or, when
// the network finds nothing and no face was given, the gradient map and the
// line boxes.
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "engine/cadrix_app.h"
#include "engine/line_saliency.h"
#include "model/blob.h"
#include "model/net.h"
#include "platform/log.h"

namespace {

constexpr int kInputSide = 112;
constexpr int kInputChannels = 3;
constexpr int64_t kInputValues = int64_t{kInputChannels} * kInputSide * kInputSide;
// The per-layer output list that holds the map (FEATURE_LAYER_IDX).
constexpr int kFeatureLayer = 48;
constexpr int kMapSide = 28;
constexpr int64_t kMapValues = int64_t{kMapSide} * kMapSide;
// A cell joins a peak's region at this fraction of the peak.
constexpr float kRegionRatio = 0.2f;
// The weakest peak that still makes a box.
constexpr float kMinPeak = 0.5f;
constexpr float kMergeThreshold = 0.5f;

constexpr const char* kModelError = "caffe model or FEATURE_LAYER_IDX error\n";

int64_t valueCount(const caffe::Blob<float>& blob) {
  return static_cast<int64_t>(blob.num()) * blob.channels() * blob.height() * blob.width();
}

// The mean-subtracted B, G and R planes, one after the other, into the input.
void writeInput(const cv::Mat& planar, float* dst) {
  std::vector<cv::Mat> planes;
  cv::split(planar, planes);
  for (int p = 0; p < kInputChannels; ++p)
    for (int r = 0; r < kInputSide; ++r, dst += kInputSide)
      std::memcpy(dst, planes[p].ptr<float>(r), sizeof(float) * kInputSide);
}

}  // namespace

bool CadrixAPP::detectSaliencyMap() {
  if (net == nullptr || procImg.empty()) return false;
  // The input planes are B, G and R of an 8-bit image; the flat setters only
  // ever hold such an image.
  if (procImg.type() != CV_8UC3) return false;
  const size_t faceCount = faceBoxes.size();

  cv::Mat small, floats, input;
  cv::resize(procImg, small, cv::Size(kInputSide, kInputSide), 0, 0, cv::INTER_LINEAR);
  small.convertTo(floats, CV_32F, 1, 0);
  cv::subtract(floats, meanPixel, input);

  const std::vector<caffe::Blob<float>*>& inputs = net->input_blobs();
  // A model outside the contract: nothing may be written past its input.
  if (inputs.empty() || inputs[0] == nullptr) {
    cadrix::logInfo("%s", kModelError);
    return false;
  }
  caffe::Blob<float>& first = *inputs[0];
  if (first.num() == 1) {
    if (valueCount(first) < kInputValues) {
      cadrix::logInfo("%s", kModelError);
      return false;
    }
    writeInput(input, first.mutable_cpu_data());
  }
  net->Forward(inputs);
  if (!net->error().empty()) {
    // Nothing of the pass is read, and nothing is stored: the next request
    // detects again.
    cadrix::logInfo("saliency network: %s", net->error().c_str());
    return false;
  }

  const std::vector<std::vector<caffe::Blob<float>*>>& tops = net->top_vecs();
  // The map must not be read past the blob that holds it.
  if (tops.size() <= static_cast<size_t>(kFeatureLayer) || tops[kFeatureLayer].empty() ||
      tops[kFeatureLayer][0] == nullptr || valueCount(*tops[kFeatureLayer][0]) < kMapValues) {
    cadrix::logInfo("%s", kModelError);
    return false;
  }

  detector.init(tops, {kFeatureLayer}, 1);  // a non-single-image output is still read
  std::vector<cv::Mat> maps = {detector.cumulatedMap(0, kMapSide, kMapSide)};
  const int W = orgWidth;
  const int H = orgHeight;
  std::vector<BndBox> boxes = detector.extractBndBoxContour(
      maps, kInputSide, kInputSide, 0, static_cast<int>(maps.size()), W, H, kRegionRatio, kMinPeak);
  boxes = detector.mergeOverlapBox(boxes, kMergeThreshold);
  std::vector<BndBox> lineBoxes;

  if (boxes.empty() && faceCount == 0) {
    maps[0] = detector.getFeaturemapbyGradient(procImg, kMapSide, kMapSide);
    boxes =
        detector.extractBndBoxContour(maps, kInputSide, kInputSide, 0,
                                      static_cast<int>(maps.size()), W, H, kRegionRatio, kMinPeak);
    boxes = detector.mergeOverlapBox(boxes, kMergeThreshold);
    lineBoxes = extractLineSaliency(procImg, W, H);
  }

  // The boxes first, since copying them can fail; the map, whose presence
  // tells that detection ran, last, which cannot.
  setSaliencyBox(boxes, lineBoxes);
  setFeaturemap(maps[0]);
  return true;
}
