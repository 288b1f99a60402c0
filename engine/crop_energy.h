// The rule-of-thirds energy of a crop over the candidate boxes (lower is
// better), and the short list of best crops that the searches keep.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

CADRIX_EXPORT float getAestheticEenergy(const cv::Rect& crop, const std::vector<BndBox>& boxes);

struct KeptCrop {
  cv::Rect rect;
  float energy;
};

// Appends a scored crop behind every kept entry of equal or lower energy and
// drops the last entry when the list then holds more than n, so among equal
// energies the crop scored first stays ahead.
void keepCrop(std::vector<KeptCrop>& kept, const cv::Rect& rect, float energy, int n);

// Stable sort by ascending energy (insertion with a strict comparison).
void sortKeptCrops(std::vector<KeptCrop>& kept);

std::vector<cv::Rect> keptRects(const std::vector<KeptCrop>& kept);
