#include <algorithm>
#include <numeric>

#include "engine/box_features.h"
#include "engine/cadrix_app.h"
#include "engine/crop_post_process.h"
#include "engine/fallback_crop.h"
#include "engine/fixed_aspect_crop.h"

namespace {

// Size of the saliency map that a crop request stores for an image that has
// faces but no map yet.
constexpr int kMapSide = 28;
// The search is asked for its best few; the request takes the first.
constexpr int kSearchKeep = 3;

int greatestCommonDivisor(int larger, int smaller) {
  while (smaller != 0) {
    const int r = larger % smaller;
    larger = smaller;
    smaller = r;
  }
  return larger;
}

}  // namespace

cv::Rect CadrixAPP::cadrix(int aspectW, int aspectH) {
  const int W = orgWidth;
  const int H = orgHeight;
  cv::Rect crop;
  if (aspectW <= 0 || aspectH <= 0) {
    crop = cv::Rect(0, 0, W, H);
  } else if (featureMap.empty() && faceBoxes.empty()) {
    crop = maxCenterCrop(aspectW, aspectH);
  } else {
    // The map and the candidates are made apart and stored only with the
    // chosen crop: a request that fails leaves the engine as it was.
    cv::Mat map = featureMap;
    if (map.empty()) map = cv::Mat::zeros(kMapSide, kMapSide, CV_32FC1);
    const int g = greatestCommonDivisor(std::max(aspectW, aspectH), std::min(aspectW, aspectH));
    const int a = aspectW / g;
    const int b = aspectH / g;
    std::vector<BndBox> fresh;
    const bool building = cropCandidates.empty();
    if (building) {
      fresh = saliencyBoxes;
      calculateBoxFeatures(map, W, H, faceBoxes, fresh);
      fresh.insert(fresh.end(), lineSaliencyBoxes.begin(), lineSaliencyBoxes.end());
    }
    const std::vector<BndBox>& candidates = building ? fresh : cropCandidates;
    const std::vector<cv::Rect> crops =
        smartAestheticCropping_AP(procImg, candidates, W, H, a, b, cropAreaThreshold, kSearchKeep);
    crop = crops.empty() ? autoCrop_AP_BigSalinecy(candidates, faceBoxes, W, H, map, a, b)
                         : crops.front();
    crop = postProcess(candidates, faceBoxes, crop, W, H);
    featureMap = map;
    if (building) cropCandidates.swap(fresh);
    return crop;
  }
  return postProcess(cropCandidates, faceBoxes, crop, W, H);
}
