// Peak labelling of saliency maps and the boxes cut from the labels.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/detection_arith.h"
#include "engine/object_detection.h"

using cadrix::detail::truncToInt;

namespace {

bool isFloatMap(const cv::Mat& map) { return map.type() == CV_32FC1 && map.dims == 2; }

// The eight neighbours in the order the fill visits them.
constexpr int kNeighbourDx[8] = {1, 0, 0, -1, 1, 1, -1, -1};
constexpr int kNeighbourDy[8] = {0, -1, 1, 0, 1, -1, 1, -1};

// Position of the largest value, the first in row-major order among equals.
// NaN cells never win. False for a map without a comparable value.
bool findPeak(const cv::Mat& map, double& value, int& px, int& py) {
  bool found = false;
  float best = 0.0f;
  for (int r = 0; r < map.rows; ++r) {
    const float* row = map.ptr<float>(r);
    for (int c = 0; c < map.cols; ++c) {
      if (std::isnan(row[c])) continue;
      if (!found || row[c] > best) {
        best = row[c];
        px = c;
        py = r;
        found = true;
      }
    }
  }
  value = best;
  return found;
}

}  // namespace

bool CObjectDetection::check(int x, int y, cv::Mat map, float fillThreshold) {
  if (!isFloatMap(map)) return false;
  if (x < 0 || x >= map.cols || y < 0 || y >= map.rows) return false;
  return map.at<float>(y, x) >= fillThreshold;
}

bool CObjectDetection::DFS(int x, int y, int label, cv::Mat map, float fillThreshold) {
  if (!isFloatMap(map)) return false;
  if (x < 0 || x >= map.cols || y < 0 || y >= map.rows) return false;
  if (map.at<float>(y, x) < fillThreshold) return false;
  const float mark = -static_cast<float>(label);
  map.at<float>(y, x) = mark;
  // An explicit stack instead of recursion: caller-given maps can be large
  // enough for a recursive fill to overflow the thread's stack. The set of
  // labelled cells does not depend on the order of visits.
  std::vector<cv::Point> pending{cv::Point(x, y)};
  while (!pending.empty()) {
    const cv::Point p = pending.back();
    pending.pop_back();
    for (int k = 0; k < 8; ++k) {
      const int nx = p.x + kNeighbourDx[k];
      const int ny = p.y + kNeighbourDy[k];
      if (!check(nx, ny, map, fillThreshold)) continue;
      float& cell = map.at<float>(ny, nx);
      // A cell this fill already marked is not entered again, even where a
      // threshold at or below the mark would let it pass the check.
      if (cell == mark) continue;
      cell = mark;
      pending.emplace_back(nx, ny);
    }
  }
  return true;
}

cv::Mat CObjectDetection::extractBndBoxContour(cv::Mat map, std::vector<int>& labels, float ratio,
                                               float minPeak) {
  labels.clear();
  cv::Mat labelled = map.clone();
  // Outside these bounds a pass could label nothing, or a fill could re-enter
  // labelled cells, and the loop would not be bounded by the cell count.
  const bool inContract = ratio >= 0.0f && ratio <= 1.0f && minPeak > 0.0f;
  if (!inContract || !isFloatMap(labelled)) return labelled;

  int label = 1;
  labels.push_back(-label);
  for (;;) {
    double peak = 0.0;
    int px = 0, py = 0;
    if (!findPeak(labelled, peak, px, py) || peak < minPeak) break;
    const float fillThreshold = static_cast<float>(static_cast<double>(ratio) * peak);
    // The peak is at least the threshold, so it is always labelled; a failed
    // fill would mean no progress, and the labelling ends there.
    if (!DFS(px, py, label, labelled, fillThreshold)) break;
    ++label;
    labels.push_back(-label);
  }
  labels.pop_back();  // the label prepared for the peak that was not found
  return labelled;
}

ContourTable CObjectDetection::getContoursBox(cv::Mat labelledMap) {
  ContourTable table;
  if (!isFloatMap(labelledMap)) return table;
  for (int r = 0; r < labelledMap.rows; ++r) {
    const float* row = labelledMap.ptr<float>(r);
    for (int c = 0; c < labelledMap.cols; ++c) {
      const int key = truncToInt(row[c]);
      if (key >= 0) continue;  // NaN truncates to 0 here and is skipped too
      auto it = table.find(key);
      if (it == table.end()) {
        table.emplace(key, std::make_pair(cv::Point(c, r), cv::Point(c, r)));
        continue;
      }
      cv::Point& first = it->second.first;
      cv::Point& second = it->second.second;
      first.x = std::min(first.x, c);
      first.y = std::min(first.y, r);
      second.x = std::max(second.x, c);
      second.y = std::max(second.y, r);
    }
  }
  return table;
}

void CObjectDetection::scaleBndBox(std::vector<BndBox>& boxes, int inputSide, int frameSide,
                                   int imageWidth, int imageHeight, int mapIndex) {
  // Without a size record for the map there is nothing to divide by.
  if (mapIndex < 0 || static_cast<size_t>(mapIndex) >= mapWidths.size() ||
      static_cast<size_t>(mapIndex) >= mapHeights.size() || frameSide == 0)
    return;
  if (mapWidths[mapIndex] == 0 || mapHeights[mapIndex] == 0) return;

  // Single precision, one rounding per operation: every step is its own
  // statement so that no compiler fuses a multiply and an add.
  const float off = static_cast<float>((frameSide - inputSide) / 2);
  const float inv = 1.0f / static_cast<float>(frameSide);
  const float sx = inv * static_cast<float>(imageWidth);
  const float sy = inv * static_cast<float>(imageHeight);
  const float mw = static_cast<float>(mapWidths[mapIndex]);
  const float mh = static_cast<float>(mapHeights[mapIndex]);
  const float s1 = static_cast<float>(inputSide);

  auto toPixels = [off, s1](int64_t cell, float cells, float scale) {
    const float fraction = static_cast<float>(cell) / cells;
    const float units = fraction * s1;
    const float shifted = off + units;
    const float pixels = scale * shifted;
    return truncToInt(pixels);
  };

  for (BndBox& box : boxes) {
    const int left = toPixels(box.x, mw, sx);
    const int right = toPixels(static_cast<int64_t>(box.x) + box.width, mw, sx);
    const int top = toPixels(box.y, mh, sy);
    const int bottom = toPixels(static_cast<int64_t>(box.y) + box.height, mh, sy);
    box.x = left;
    box.y = top;
    box.width = cadrix::detail::wrap32(static_cast<int64_t>(right) - left);
    box.height = cadrix::detail::wrap32(static_cast<int64_t>(bottom) - top);
  }
}

std::vector<BndBox> CObjectDetection::extractBndBoxContour(std::vector<cv::Mat> maps, int inputSide,
                                                           int frameSide, int firstMap, int endMap,
                                                           int imageWidth, int imageHeight,
                                                           float ratio, float minPeak) {
  std::vector<BndBox> result;
  const int mapCount = static_cast<int>(maps.size());
  if (firstMap < 0 || firstMap >= mapCount || firstMap >= endMap) return result;

  constexpr int kClassCount = static_cast<int>(sizeof(classes) / sizeof(classes[0]));
  for (int b = firstMap; b < endMap && b < mapCount; ++b) {
    // A map without a usable size record could not be scaled to pixels.
    if (static_cast<size_t>(b) >= mapWidths.size() || static_cast<size_t>(b) >= mapHeights.size() ||
        mapWidths[b] == 0 || mapHeights[b] == 0)
      continue;
    std::vector<int> labels;
    const cv::Mat labelled = extractBndBoxContour(maps[b], labels, ratio, minPeak);
    const ContourTable table = getContoursBox(labelled);

    std::vector<BndBox> boxes;
    for (int key : labels) {
      const auto it = table.find(key);
      if (it == table.end()) continue;  // every found peak holds its key
      const cv::Point c1 = it->second.first;
      const cv::Point c2 = it->second.second;
      BndBox box;
      box.x = std::max(c1.x, 0);
      box.y = std::max(c1.y, 0);
      box.width = std::min(c2.x - c1.x + 1, labelled.cols);
      box.height = std::min(c2.y - c1.y + 1, labelled.rows);
      box.label = b;
      // Maps beyond the class table get no name.
      if (b < kClassCount) box.name = classes[b];
      boxes.push_back(std::move(box));
    }
    scaleBndBox(boxes, inputSide, frameSide, imageWidth, imageHeight, b);
    result.insert(result.end(), boxes.begin(), boxes.end());
  }
  return result;
}
