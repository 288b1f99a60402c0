// The box cutters that no request uses: one box per map from its row and
// column histograms, contour boxes under caller-given class names, and the
// removal of boxes that lie mostly inside a larger one.
#include <algorithm>
#include <cfloat>

#include "engine/area_order.h"
#include "engine/detection_arith.h"
#include "engine/object_detection.h"

namespace {

// Only single-channel float maps are summed; anything else finds no peak.
bool isFloatMap(const cv::Mat& map) { return map.dims == 2 && map.type() == CV_32FC1; }

// The rows (or columns) left inside the margin, clipped to the map so that a
// negative margin never reads outside it.
int firstInside(int margin) { return std::max(margin, 0); }
int endInside(int count, int margin) {
  return static_cast<int>(std::min<long long>(static_cast<long long>(count) - margin, count));
}

}  // namespace

void CObjectDetection::getVerHist(cv::Mat map, std::vector<float>& hist, float& maxValue, int& peak,
                                  int margin) {
  maxValue = -FLT_MAX;
  hist.resize(static_cast<size_t>(std::max(map.rows, 0)), 0.0f);
  if (!isFloatMap(map)) return;
  const int yEnd = endInside(map.rows, margin);
  const int xEnd = endInside(map.cols, margin);
  for (int y = firstInside(margin); y < yEnd; ++y) {
    const float* row = map.ptr<float>(y);
    for (int x = firstInside(margin); x < xEnd; ++x) {
      hist[y] += row[x];
      if (hist[y] > maxValue) {
        maxValue = hist[y];
        peak = y;
      }
    }
  }
}

void CObjectDetection::getHorHist(cv::Mat map, std::vector<float>& hist, float& maxValue, int& peak,
                                  int margin) {
  maxValue = -FLT_MAX;
  hist.resize(static_cast<size_t>(std::max(map.cols, 0)), 0.0f);
  if (!isFloatMap(map)) return;
  const int yEnd = endInside(map.rows, margin);
  const int xEnd = endInside(map.cols, margin);
  // Row by row, so a column's running sum may reach a tied maximum first.
  for (int y = firstInside(margin); y < yEnd; ++y) {
    const float* row = map.ptr<float>(y);
    for (int x = firstInside(margin); x < xEnd; ++x) {
      hist[x] += row[x];
      if (hist[x] > maxValue) {
        maxValue = hist[x];
        peak = x;
      }
    }
  }
}

void CObjectDetection::getStartEndIdx(std::vector<float> hist, float maxValue, float ratio,
                                      int peak, int& start, int& end) {
  start = peak;
  end = peak;
  const int n = static_cast<int>(hist.size());
  if (peak < 0 || peak >= n) return;  // no peak to grow a span from
  const float t = ratio * maxValue;
  // NaN on either side counts as above the level.
  auto above = [t](float v) { return !(v <= t); };
  if (above(hist[peak])) {
    start = peak - 1;
    while (start >= 0 && above(hist[start])) --start;
    end = peak + 1;
    while (end < n && above(hist[end])) ++end;
  }
  start = std::max(start, 0);
  end = std::min(end, n - 1);
}

std::vector<BndBox> CObjectDetection::extractBndBox(std::vector<cv::Mat> maps, int inputSide,
                                                    int frameSide, int firstMap, int endMap,
                                                    int imageWidth, int imageHeight) {
  // Every map is cut with the one margin and span ratio the detector knows.
  const int kMargin = 1;
  const float kSpanRatio = 0.5f;
  std::vector<BndBox> result;
  if (firstMap < 0) return result;
  const int count = static_cast<int>(maps.size());
  for (int b = firstMap; b < count && b < endMap; ++b) {
    std::vector<float> rows;
    std::vector<float> cols;
    float rowMax = 0.0f;
    float colMax = 0.0f;
    int rowPeak = -1;
    int colPeak = -1;
    getVerHist(maps[b], rows, rowMax, rowPeak, kMargin);
    getHorHist(maps[b], cols, colMax, colPeak, kMargin);
    // Too small a map (or one of NaNs) has no peak and gives no box.
    if (rowPeak < 0 || colPeak < 0) continue;
    int top = 0, bottom = 0, left = 0, right = 0;
    getStartEndIdx(rows, rowMax, kSpanRatio, rowPeak, top, bottom);
    getStartEndIdx(cols, colMax, kSpanRatio, colPeak, left, right);
    std::vector<BndBox> one(1);
    one[0].x = left;
    one[0].y = top;
    one[0].width = right - left + 1;
    one[0].height = bottom - top + 1;
    scaleBndBox(one, inputSide, frameSide, imageWidth, imageHeight, b);
    result.push_back(one[0]);
  }
  return result;
}

std::vector<BndBox> CObjectDetection::extractBndBoxContour(std::vector<cv::Mat> maps, int inputSide,
                                                           int frameSide, int firstMap, int endMap,
                                                           int imageWidth, int imageHeight,
                                                           float ratio, float minPeak,
                                                           std::vector<std::string> names) {
  std::vector<BndBox> boxes = extractBndBoxContour(maps, inputSide, frameSide, firstMap, endMap,
                                                   imageWidth, imageHeight, ratio, minPeak);
  // Each box carries its map index as label; a map without a name gets none.
  for (BndBox& box : boxes) {
    const bool named = box.label >= 0 && static_cast<size_t>(box.label) < names.size();
    box.name = named ? names[box.label] : std::string();
  }
  return boxes;
}

std::vector<BndBox> CObjectDetection::mergeCoveredBox(std::vector<BndBox> boxes, float threshold) {
  std::vector<BndBox> ordered = std::move(boxes);
  cadrix::sortByAreaOrder(ordered);

  // Box i never changes, so every box behind it is no larger: the ratio is
  // the share of the smaller box that the larger one covers.
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    size_t j = i + 1;
    while (j < ordered.size()) {
      const int shared = overlapRatio(ordered[i], ordered[j]);
      const int area = cadrix::detail::mul32(ordered[j].width, ordered[j].height);
      const float r = static_cast<float>(shared) / static_cast<float>(area);
      if (r >= threshold) {
        ordered.erase(ordered.begin() + static_cast<std::ptrdiff_t>(j));
      } else {
        ++j;
      }
    }
  }
  return ordered;
}
