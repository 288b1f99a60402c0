// Histogram boxes, caller-named contour boxes and the removal of covered boxes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "engine/object_detection.h"
#include "tests/support/test_boxes.h"

namespace {

cv::Mat zeros(int rows, int cols) { return cv::Mat::zeros(rows, cols, CV_32FC1); }

cv::Mat withBlock(int rows, int cols, cv::Rect block, float value) {
  cv::Mat m = zeros(rows, cols);
  m(block).setTo(value);
  return m;
}

BndBox box(int x, int y, int w, int h, int label = 0) {
  BndBox b = makeBox(x, y, w, h);
  b.label = label;
  return b;
}

// A detector that records 28 x 28 maps, as saliency detection does.
class BoxCutters : public ::testing::Test {
 protected:
  void SetUp() override {
    detector_.mapWidths = {28, 28, 28};
    detector_.mapHeights = {28, 28, 28};
  }
  // With a 112-unit frame over a 28 x 28 image the boxes stay in map cells.
  std::vector<BndBox> cells(const std::vector<cv::Mat>& maps, int first, int end) {
    return detector_.extractBndBox(maps, 112, 112, first, end, 28, 28);
  }
  CObjectDetection detector_{0};
};

TEST_F(BoxCutters, HistogramBoxOfOneMap) {
  struct Case {
    const char* what;
    cv::Mat map;
    cv::Rect want;
  };
  cv::Mat cell = zeros(28, 28);
  cell.at<float>(10, 5) = 1.0f;
  const Case cases[] = {
      // The first zero sum beats the lowest float and nothing later beats it.
      {"all zero", zeros(28, 28), {1, 1, 1, 1}},
      {"one cell with its border", cell, {4, 9, 3, 3}},
      {"block rows 5-8, columns 10-19", withBlock(28, 28, {10, 5, 10, 4}, 1.0f), {9, 4, 12, 6}},
      // The margin rows and columns stay 0 and end the spans.
      {"all ones", withBlock(28, 28, {0, 0, 28, 28}, 1.0f), {0, 0, 28, 28}},
      {"smallest map", withBlock(3, 3, {1, 1, 1, 1}, 2.0f), {0, 0, 3, 3}},
  };
  for (const Case& c : cases) {
    const std::vector<BndBox> boxes = cells({c.map}, 0, 1);
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(rectOf(boxes[0]), c.want) << c.what;
    EXPECT_EQ(boxes[0].label, 0) << c.what;
    EXPECT_EQ(boxes[0].name, "") << c.what;
  }
}

TEST_F(BoxCutters, HistogramBoxesAreScaledToTheImage) {
  const std::vector<BndBox> boxes =
      detector_.extractBndBox({withBlock(28, 28, {10, 5, 10, 4}, 1.0f)}, 112, 112, 0, 1, 640, 480);
  ASSERT_EQ(boxes.size(), 1u);
  // Cells (9, 4, 12, 6): floor(640 * 9 / 28) = 205 to floor(640 * 21 / 28) = 480.
  EXPECT_EQ(rectOf(boxes[0]), cv::Rect(205, 68, 275, 103));
}

TEST_F(BoxCutters, HistogramBoxesOverARangeOfMaps) {
  const cv::Mat a = withBlock(28, 28, {10, 5, 10, 4}, 1.0f);
  const cv::Mat b = withBlock(28, 28, {0, 0, 28, 28}, 1.0f);
  cv::Mat nan = zeros(28, 28);
  nan.setTo(NAN);
  struct Case {
    const char* what;
    std::vector<cv::Mat> maps;
    int first, end;
    std::vector<cv::Rect> want;
  };
  const Case cases[] = {
      // Maps past the first are cut with the same margin and ratio.
      {"three maps", {a, b, a}, 0, 3, {{9, 4, 12, 6}, {0, 0, 28, 28}, {9, 4, 12, 6}}},
      {"end beyond the maps", {a, b}, 1, 9, {{0, 0, 28, 28}}},
      {"first equal to end", {a, b}, 1, 1, {}},
      {"first past the maps", {a}, 1, 3, {}},
      {"negative first", {a}, -1, 1, {}},
      // Too small, or all NaN: no peak, no box; the other maps still count.
      {"two rows", {zeros(2, 28), b}, 0, 2, {{0, 0, 28, 28}}},
      {"two columns", {zeros(28, 2)}, 0, 1, {}},
      {"empty map", {cv::Mat()}, 0, 1, {}},
      {"all NaN", {nan, a}, 0, 2, {{9, 4, 12, 6}}},
      {"not float", {cv::Mat::ones(28, 28, CV_8UC1)}, 0, 1, {}},
  };
  for (const Case& c : cases) {
    const std::vector<BndBox> boxes = cells(c.maps, c.first, c.end);
    std::vector<cv::Rect> got;
    for (const BndBox& bx : boxes) got.push_back(rectOf(bx));
    EXPECT_EQ(got, c.want) << c.what;
    for (const BndBox& bx : boxes) EXPECT_EQ(bx.label, 0) << c.what;
  }
}

TEST_F(BoxCutters, HorizontalPeakIsTheColumnThatReachedTheMaximumFirst) {
  cv::Mat m = zeros(4, 4);
  m.at<float>(1, 2) = 2.0f;
  m.at<float>(2, 1) = 2.0f;
  std::vector<float> hist;
  float maxValue = 0.0f;
  int peak = -1;
  detector_.getHorHist(m, hist, maxValue, peak, 1);
  EXPECT_EQ(hist, (std::vector<float>{0, 2, 2, 0}));
  EXPECT_EQ(maxValue, 2.0f);
  EXPECT_EQ(peak, 2);
  detector_.getVerHist(m, hist, maxValue, peak, 1);
  // The earlier entries are kept and summed into: a fresh list gives plain sums.
  EXPECT_EQ(hist, (std::vector<float>{0, 4, 4, 0}));
  EXPECT_EQ(peak, 1);
}

TEST_F(BoxCutters, HistogramsWithoutCellsInsideTheMargin) {
  std::vector<float> hist{7.0f};
  float maxValue = 0.0f;
  int peak = 42;
  detector_.getVerHist(zeros(2, 5), hist, maxValue, peak, 1);
  EXPECT_EQ(maxValue, -FLT_MAX);
  EXPECT_EQ(peak, 42);  // not written
  EXPECT_EQ(hist, (std::vector<float>{7.0f, 0.0f}));
  // A negative margin reads the whole map and nothing beyond it.
  std::vector<float> all;
  detector_.getHorHist(withBlock(2, 3, {0, 0, 3, 2}, 1.0f), all, maxValue, peak, -4);
  EXPECT_EQ(all, (std::vector<float>{2, 2, 2}));
  EXPECT_EQ(peak, 0);
}

TEST_F(BoxCutters, SpanAroundThePeak) {
  struct Case {
    const char* what;
    std::vector<float> hist;
    float maxValue, ratio;
    int peak, start, end;
  };
  const Case cases[] = {
      {"peak alone when not above the level", {0, 0, 0, 0}, 0, 0.5f, 1, 1, 1},
      {"one border entry each side", {0, 1, 5, 6, 4, 1, 0}, 6, 0.5f, 3, 1, 5},
      {"run reaching both ends", {4, 5, 6, 5, 4}, 6, 0.5f, 2, 0, 4},
      {"an entry equal to the level ends the run", {3, 6, 3}, 6, 0.5f, 1, 0, 2},
      {"NaN counts as above", {0, NAN, 6, NAN, 0}, 6, 0.5f, 2, 0, 4},
      {"NaN level: everything above", {0, 1, 6, 1, 0}, NAN, 0.5f, 2, 0, 4},
      {"peak outside the list", {1, 2}, 2, 0.5f, 5, 5, 5},
      {"negative peak", {1, 2}, 2, 0.5f, -1, -1, -1},
  };
  for (const Case& c : cases) {
    int start = -7, end = -7;
    detector_.getStartEndIdx(c.hist, c.maxValue, c.ratio, c.peak, start, end);
    EXPECT_EQ(start, c.start) << c.what;
    EXPECT_EQ(end, c.end) << c.what;
  }
}

TEST_F(BoxCutters, ContourBoxesTakeTheCallersNames) {
  const cv::Mat a = withBlock(28, 28, {0, 0, 28, 28}, 0.6f);
  const cv::Mat b = withBlock(28, 28, {4, 8, 3, 2}, 0.9f);
  const std::vector<BndBox> named =
      detector_.extractBndBoxContour({a, b}, 112, 112, 0, 2, 640, 480, 0.2f, 0.5f, {"cat"});
  const std::vector<BndBox> plain =
      detector_.extractBndBoxContour({a, b}, 112, 112, 0, 2, 640, 480, 0.2f, 0.5f);
  ASSERT_EQ(named.size(), 2u);
  ASSERT_EQ(plain.size(), named.size());
  EXPECT_EQ(rectOf(named[0]), cv::Rect(0, 0, 640, 480));
  EXPECT_EQ(named[0].name, "cat");
  EXPECT_EQ(named[0].label, 0);
  // No name for map 1: an empty one.
  EXPECT_EQ(named[1].name, "");
  EXPECT_EQ(named[1].label, 1);
  for (size_t i = 0; i < named.size(); ++i) {
    EXPECT_EQ(rectOf(named[i]), rectOf(plain[i]));
    EXPECT_EQ(named[i].label, plain[i].label);
  }
  EXPECT_EQ(
      detector_
          .extractBndBoxContour({b, a}, 112, 112, 0, 2, 640, 480, 0.2f, 0.5f, {"one", "two"})[1]
          .name,
      "two");
  EXPECT_TRUE(
      detector_.extractBndBoxContour({a}, 112, 112, 1, 2, 640, 480, 0.2f, 0.5f, {"x"}).empty());
}

TEST_F(BoxCutters, CoveredBoxRatios) {
  const float inf = INFINITY;
  struct Case {
    const char* what;
    BndBox inner;
    float threshold;
    bool removed;
  };
  const BndBox outer = box(0, 0, 10, 10);
  const Case cases[] = {
      // 5 x 5 points / 16 = 1.5625.
      {"inside, at the ratio", box(2, 2, 4, 4), 1.5625f, true},
      {"inside, above the ratio", box(2, 2, 4, 4), 1.57f, false},
      // 1 x 10 points / 50 = 0.2.
      {"touching, at the ratio", box(10, 0, 5, 10), 0.2f, true},
      {"touching, above the ratio", box(10, 0, 5, 10), 0.21f, false},
      {"apart", box(20, 20, 5, 5), 0.0f, true},
      {"apart, positive threshold", box(20, 20, 5, 5), 0.01f, false},
      // Width 0 inside: 5 points / 0 is infinite.
      {"width 0 inside", box(3, 3, 0, 4), inf, true},
      // Width 0 sharing no point: 0 / 0 is NaN and never passes.
      {"width 0 apart", box(50, 50, 0, 4), -inf, false},
      {"other label", box(2, 2, 4, 4, 3), 1.0f, true},
  };
  for (const Case& c : cases) {
    const std::vector<BndBox> got = detector_.mergeCoveredBox({c.inner, outer}, c.threshold);
    ASSERT_EQ(got.size(), c.removed ? 1u : 2u) << c.what;
    EXPECT_EQ(rectOf(got[0]), rectOf(outer)) << c.what;
  }
}

TEST_F(BoxCutters, CoveredBoxesInAreaOrder) {
  BndBox e = box(0, 0, 4, 4);
  e.name = "e";
  BndBox f = box(100, 0, 4, 4);
  f.name = "f";
  // Equal areas come out in reverse order; nothing is merged or changed.
  std::vector<BndBox> got = detector_.mergeCoveredBox({e, f}, 0.5f);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "f");
  EXPECT_EQ(got[1].name, "e");
  // One large box removes every box it covers, j staying in place.
  got = detector_.mergeCoveredBox(
      {box(1, 1, 2, 2), box(0, 0, 50, 50), box(5, 5, 3, 3), box(60, 60, 8, 8), box(6, 6, 2, 2)},
      0.9f);
  std::vector<cv::Rect> rects;
  for (const BndBox& b : got) rects.push_back(rectOf(b));
  EXPECT_EQ(rects, (std::vector<cv::Rect>{{0, 0, 50, 50}, {60, 60, 8, 8}}));
  EXPECT_TRUE(detector_.mergeCoveredBox({}, 0.5f).empty());
}

}  // namespace
