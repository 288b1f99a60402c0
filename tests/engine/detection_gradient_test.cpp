// The gradient map: Gaussian weights, noise removal, centre weighting and the
// whole pipeline on small images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "engine/gradient_weights.h"
#include "engine/object_detection.h"

namespace {

// About three float steps just below 1, enough for rounding in the exponential but not for a
// different formula.
constexpr float kTol = 2e-7f;

// Compares bytes row by row, since the rows of a matrix may have padding between them. Being
// bitwise, it is stricter than ==: 0.0f and -0.0f differ. Two empty matrices of one type are
// identical, because the loop has no rows to visit.
bool identical(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int r = 0; r < a.rows; ++r)
    if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
  return true;
}

TEST(GassianMatrix, ThreeByThreeVarianceOne) {
  const cv::Mat g = getGassianMatrix(3, 3, 1.0);
  ASSERT_EQ(g.size(), cv::Size(3, 3));
  ASSERT_EQ(g.type(), CV_32F);
  // With variance 1 the weight is exp(-d2 / 2), d2 being the squared distance from the centre:
  // exp(-0.5) for an edge cell and exp(-1) for a corner. The weights are not normalised to a sum
  // of 1, so the centre stays exactly 1.
  const float edge = 0.60653067f, corner = 0.36787945f;
  const float expected[3][3] = {{corner, edge, corner}, {edge, 1.0f, edge}, {corner, edge, corner}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(g.at<float>(i, j), expected[i][j], kTol) << i << j;
  EXPECT_EQ(g.at<float>(1, 1), 1.0f);
}

TEST(GassianMatrix, DefaultVarianceReachesTheCorners) {
  // A variance of 0 or less selects the default, the squared distance from centre to corner: 13.5
  // x 13.5 x 2 = 364.5. The corners therefore get exp(-0.5) at any size above one cell, and the
  // four middle cells, 0.5 away on both axes, get exp(-0.5 / 729).
  const cv::Mat g = getGassianMatrix(28, 28, 0.0);
  for (cv::Point p : {cv::Point(0, 0), cv::Point(27, 0), cv::Point(0, 27), cv::Point(27, 27)})
    EXPECT_NEAR(g.at<float>(p), 0.60653067f, kTol) << p;
  for (cv::Point p : {cv::Point(13, 13), cv::Point(14, 13), cv::Point(13, 14), cv::Point(14, 14)})
    EXPECT_NEAR(g.at<float>(p), 0.99931437f, kTol) << p;
  EXPECT_TRUE(identical(getGassianMatrix(28, 28, -3.0), g));
}

TEST(GassianMatrix, WidthFirstAndExactlySymmetric) {
  const cv::Mat g = getGassianMatrix(4, 3, 2.0);
  ASSERT_EQ(g.size(), cv::Size(4, 3));
  // The centre is at column 1.5, row 1. Column 0 of the middle row is 1.5 away, so its weight is
  // exp(-2.25 / 4) = 0.5698; one row up it is exp(-3.25 / 4) = 0.4437.
  const float middle[4] = {0.569783f, 0.939413f, 0.939413f, 0.569783f};
  const float outer[4] = {0.443747f, 0.731616f, 0.731616f, 0.443747f};
  for (int j = 0; j < 4; ++j) {
    EXPECT_NEAR(g.at<float>(1, j), middle[j], 1e-6f);
    EXPECT_NEAR(g.at<float>(0, j), outer[j], 1e-6f);
    EXPECT_NEAR(g.at<float>(2, j), outer[j], 1e-6f);
  }
  for (cv::Size s : {cv::Size(4, 3), cv::Size(28, 28), cv::Size(7, 10), cv::Size(1, 1)}) {
    const cv::Mat m = getGassianMatrix(s.width, s.height, 0.0);
    cv::Mat flipped;
    // Code -1 flips both axes, so opposite cells must match to the last bit, not just within a
    // tolerance.
    cv::flip(m, flipped, -1);
    EXPECT_TRUE(identical(m, flipped)) << s;
  }
  // The corner distance of a single cell is 0, and a default variance of 0 must still give 1 and
  // not the NaN of 0 / 0.
  EXPECT_EQ(getGassianMatrix(1, 1, 0.0).at<float>(0, 0), 1.0f);
  EXPECT_TRUE(getGassianMatrix(0, 3, 1.0).empty());
  EXPECT_TRUE(getGassianMatrix(3, -1, 1.0).empty());
}

cv::Mat zeros8(int n = 28) { return cv::Mat::zeros(n, n, CV_8U); }

TEST(RemoveNoise, SingleStrongCellStays) {
  cv::Mat m = zeros8();
  // The threshold is the number of nonzero cells times their sum, divided by the cell count.
  m.at<uchar>(10, 10) = 200;  // thr = 200 / 784, below the cell
  const cv::Mat out = removeNoise(m);
  EXPECT_TRUE(identical(out, m));
  // The result has its own buffer, so the caller's map is not written to.
  EXPECT_NE(out.data, m.data);
}

TEST(RemoveNoise, ManyIsolatedCellsAreAllCleared) {
  cv::Mat m = zeros8();
  int placed = 0;
  // Steps of 2 leave a zero cell between neighbours. A row takes 13 cells, so 40 fill rows 1, 3
  // and 5 and put one in row 7.
  for (int r = 1; r < 27 && placed < 40; r += 2)
    for (int c = 1; c < 27 && placed < 40; c += 2, ++placed) m.at<uchar>(r, c) = 255;
  ASSERT_EQ(cv::countNonZero(m), 40);  // thr = 40 x 10200 / 784, about 520.4
  EXPECT_EQ(cv::countNonZero(removeNoise(m)), 0);
}

TEST(RemoveNoise, IsolatedTwoByTwoBlockStays) {
  cv::Mat m = zeros8();
  m(cv::Rect(5, 5, 2, 2)).setTo(1);
  // The columns wrap after 26, so 30 rounds light 26 cells: thr = 30 x 6634 / 784, about 254. The
  // ones survive by having 4 set cells in their 3 x 3 block, not by their value.
  for (int k = 0; k < 30; ++k) m.at<uchar>(20, k % 26 + 1) = 255;  // raise thr far above 1
  const cv::Mat out = removeNoise(m);
  EXPECT_EQ(cv::countNonZero(out(cv::Rect(5, 5, 2, 2))), 4);
}

// Every decision reads the input: the centre of three weak diagonal cells
// counts 4 in its block and stays, though its neighbours are cleared.
TEST(RemoveNoise, DecisionsReadTheInputNotTheResult) {
  // An in-place pass would clear (4, 4) and (4, 6) first, as each sees just itself and the centre.
  // The centre would then count 2 and be lost as well.
  cv::Mat m = zeros8();
  m.at<uchar>(5, 5) = 10;
  m.at<uchar>(4, 4) = 10;
  m.at<uchar>(4, 6) = 10;
  m.at<uchar>(6, 6) = 10;
  m(cv::Rect(20, 20, 2, 2)).setTo(255);  // thr = 8 x 1060 / 784, about 10.8
  const cv::Mat out = removeNoise(m);
  EXPECT_EQ(out.at<uchar>(5, 5), 10);
  EXPECT_EQ(out.at<uchar>(4, 4), 0);
  EXPECT_EQ(out.at<uchar>(4, 6), 0);
  EXPECT_EQ(out.at<uchar>(6, 6), 0);
  EXPECT_EQ(cv::countNonZero(out(cv::Rect(20, 20, 2, 2))), 4);
}

TEST(RemoveNoise, BorderRulesOfAnEightBitMap) {
  cv::Mat m = zeros8();
  // The bright block stays above the threshold and lifts it over 20, so the weak border cells
  // below depend on their neighbours.
  m(cv::Rect(12, 12, 3, 3)).setTo(255);  // thr = 18 x 2475 / 784, about 56.8
  m.at<uchar>(0, 5) = 20;                // top row, nothing beneath: cleared
  m.at<uchar>(0, 9) = 20;                // top row, a cell beneath: kept
  m.at<uchar>(1, 9) = 20;
  m.at<uchar>(27, 5) = 20;   // bottom row, nothing above: cleared
  m.at<uchar>(15, 0) = 20;   // left column: cleared
  m.at<uchar>(15, 27) = 20;  // right column, a neighbour inside: kept
  m.at<uchar>(15, 26) = 20;
  m.at<uchar>(0, 0) = 20;  // corner: row rule fails, column rule clears it
  m.at<uchar>(1, 0) = 20;
  const cv::Mat out = removeNoise(m);
  EXPECT_EQ(out.at<uchar>(0, 5), 0);
  EXPECT_EQ(out.at<uchar>(0, 9), 20);
  EXPECT_EQ(out.at<uchar>(27, 5), 0);
  EXPECT_EQ(out.at<uchar>(15, 0), 0);
  EXPECT_EQ(out.at<uchar>(15, 27), 20);
  // A corner has to pass both border rules: (1, 0) beneath satisfies the row rule, but column 1
  // beside it is empty.
  EXPECT_EQ(out.at<uchar>(0, 0), 0);
}

// Only the top row of a float map treats a lower neighbour under 0.01 as empty.
TEST(RemoveNoise, FloatMapTopRowUsesTheSmallBound) {
  cv::Mat m = cv::Mat::zeros(28, 28, CV_32F);
  m(cv::Rect(12, 12, 2, 2)).setTo(1.0f);  // thr = 8 x 4.05 / 784, about 0.041
  m.at<float>(0, 5) = 0.02f;
  m.at<float>(1, 5) = 0.005f;
  m.at<float>(27, 5) = 0.02f;
  m.at<float>(26, 5) = 0.005f;
  const cv::Mat out = removeNoise(m);
  // The same pair of values is used at both borders: 0.005 is under 0.01 and counts as empty below
  // the top row, but as a neighbour above the bottom row.
  EXPECT_EQ(out.at<float>(0, 5), 0.0f);
  EXPECT_EQ(out.at<float>(27, 5), 0.02f);
}

TEST(RemoveNoise, MapsOutsideItsRulesComeBackUnchanged) {
  // One row, one column, an unsupported depth, three channels and no data. The three-channel map
  // is left unset, which is fine because the output is compared with the same bytes.
  const cv::Mat cases[] = {cv::Mat(1, 5, CV_8U, cv::Scalar(3)),
                           cv::Mat(5, 1, CV_32F, cv::Scalar(1)),
                           cv::Mat(4, 4, CV_16U, cv::Scalar(2)), cv::Mat(4, 4, CV_8UC3), cv::Mat()};
  for (const cv::Mat& m : cases) {
    const cv::Mat out = removeNoise(m);
    EXPECT_TRUE(identical(out, m)) << m.size() << " type " << m.type();
  }
}

TEST(CentreWeighting, ThresholdAndVariance) {
  double variance = 0.0;
  // The bound is a fifth of the map: 784 / 5 = 156.8, so 156 lit cells get no weighting and 157
  // do.
  EXPECT_FALSE(cadrix::detail::centreWeightVariance(28, 28, 156, variance));
  const struct {
    int lit;
    double variance;
  } cases[] = {{157, 48.953}, {392, 23.059}, {784, 12.25}};
  for (const auto& c : cases) {
    ASSERT_TRUE(cadrix::detail::centreWeightVariance(28, 28, c.lit, variance)) << c.lit;
    EXPECT_NEAR(variance, c.variance, 5e-4) << c.lit;
  }
}

TEST(Gradient, FlatIsZeroAndStrongStepsSaturate) {
  EXPECT_EQ(cv::countNonZero(getGradient(cv::Mat(20, 20, CV_8U, cv::Scalar(77)))), 0);
  cv::Mat step = cv::Mat::zeros(20, 20, CV_8U);
  step(cv::Rect(10, 0, 10, 20)).setTo(255);
  const cv::Mat g = getGradient(step);
  ASSERT_EQ(g.type(), CV_8U);
  // The step lies between columns 9 and 10, so both sides of it respond; columns 3 and 16 are
  // beyond the reach of the filters.
  EXPECT_EQ(g.at<uchar>(10, 9), 255);
  EXPECT_EQ(g.at<uchar>(10, 10), 255);
  EXPECT_EQ(g.at<uchar>(10, 3), 0);
  EXPECT_EQ(g.at<uchar>(10, 16), 0);
  // A diagonal step adds the two terms, each clipped, and clips the sum.
  cv::Mat diag = cv::Mat::zeros(20, 20, CV_8U);
  for (int r = 0; r < 20; ++r)
    for (int c = 0; c < 20; ++c)
      if (c > r) diag.at<uchar>(r, c) = 60;
  const cv::Mat gd = getGradient(diag);
  EXPECT_GT(gd.at<uchar>(10, 10), 0);
  EXPECT_TRUE(getGradient(cv::Mat()).empty());
}

// Grey-level image: B = G = R, so converting to gray commutes with resizing.
cv::Mat texturedGray(int cols, int rows) {
  cv::Mat img(rows, cols, CV_8UC3, cv::Scalar::all(90));
  // A fixed seed gives the same texture on every run, so a failure can be repeated.
  cv::RNG rng(7);
  const cv::Rect object(cols / 3, rows / 3, cols / 3, rows / 3);
  for (int r = object.y; r < object.br().y; ++r)
    for (int c = object.x; c < object.br().x; ++c) {
      const uchar v = static_cast<uchar>(rng.uniform(0, 256));
      img.at<cv::Vec3b>(r, c) = cv::Vec3b(v, v, v);
    }
  return img;
}

TEST(FeaturemapByGradient, LongSidesAreCappedAt1024) {
  CObjectDetection d(32);
  const struct {
    cv::Size in, capped;
  } cases[] = {{{2048, 1000}, {1024, 500}},
               {{1500, 1000}, {1024, 682}},
               {{1000, 1500}, {682, 1024}},
               {{1500, 1500}, {1024, 1024}}};
  // The short side is scaled and truncated: 1000 x 1024 / 1500 = 682.67 becomes 682. An image
  // resized to that size beforehand is not scaled again, so both maps must agree bit for bit,
  // which also pins the interpolation to linear.
  for (const auto& c : cases) {
    const cv::Mat big = texturedGray(c.in.width, c.in.height);
    cv::Mat capped;
    cv::resize(big, capped, c.capped, 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(identical(d.getFeaturemapbyGradient(big, 28, 28),
                          d.getFeaturemapbyGradient(capped, 28, 28)))
        << c.in;
  }
}

TEST(FeaturemapByGradient, FlatImageGivesAnAllZeroMap) {
  CObjectDetection d(32);
  const cv::Mat map =
      d.getFeaturemapbyGradient(cv::Mat(120, 160, CV_8UC3, cv::Scalar(3, 4, 5)), 28, 28);
  // A flat image is valid input: it gives a map of full size holding zeros, not the empty map of a
  // refused input.
  ASSERT_EQ(map.size(), cv::Size(28, 28));
  ASSERT_EQ(map.type(), CV_32F);
  EXPECT_EQ(cv::countNonZero(map), 0);
}

TEST(FeaturemapByGradient, TexturedObjectIsTheSalientPart) {
  CObjectDetection d(32);
  const cv::Mat map = d.getFeaturemapbyGradient(texturedGray(480, 360), 28, 24);
  ASSERT_EQ(map.size(), cv::Size(28, 24));
  double maxValue = 0;
  cv::Point at;
  cv::minMaxLoc(map, nullptr, &maxValue, nullptr, &at);
  EXPECT_GT(maxValue, 0.5);
  EXPECT_LT(maxValue, 1.0);
  // The texture covers x 160 to 320 and y 120 to 240. With cells of 17.1 x 15 pixels that is
  // columns 9 to 18 and rows 8 to 15, and the rectangle allows about one cell around them.
  EXPECT_TRUE(cv::Rect(8, 7, 12, 10).contains(at)) << at;
  EXPECT_EQ(map.at<float>(1, 1), 0.0f);
  EXPECT_EQ(map.at<float>(22, 26), 0.0f);
}

TEST(FeaturemapByGradient, SizesAndInputsOutsideItsRulesGiveAnEmptyMap) {
  CObjectDetection d(32);
  const cv::Mat img = texturedGray(64, 48);
  // A map side must be at least 2, the size accepted at the end of this test.
  EXPECT_TRUE(d.getFeaturemapbyGradient(img, 1, 28).empty());
  EXPECT_TRUE(d.getFeaturemapbyGradient(img, 28, 0).empty());
  EXPECT_TRUE(d.getFeaturemapbyGradient(cv::Mat(), 28, 28).empty());
  EXPECT_TRUE(d.getFeaturemapbyGradient(cv::Mat(48, 64, CV_8U, cv::Scalar(1)), 28, 28).empty());
  // Capping 2000 columns at 1024 scales the single row to 0.512, which truncates to 0 and leaves
  // no image to work on.
  EXPECT_TRUE(
      d.getFeaturemapbyGradient(cv::Mat(1, 2000, CV_8UC3, cv::Scalar::all(1)), 28, 28).empty());
  EXPECT_EQ(d.getFeaturemapbyGradient(img, 2, 2).size(), cv::Size(2, 2));
}

}  // namespace
