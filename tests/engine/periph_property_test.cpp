// Random boxes, faces, maps and sizes under fixed seeds: every result lies
// where its operation promises, and every call returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/border_trim.h"
#include "engine/crop_energy.h"
#include "engine/earlier_crops.h"
#include "engine/edge_refined_crop.h"
#include "engine/object_detection.h"
#include "engine/square_crops.h"

namespace {

// Draws random but repeatable inputs for the crop, trim and detection functions and checks rules
// that must hold for whatever was drawn, rather than exact results. Each test seeds its own
// generator, draws sizes first, then boxes, maps or images that fit them, calls the functions and
// tests the results with the rectangle predicates. The draws within a test come from one shared
// stream, so adding, removing or reordering a draw changes the inputs that follow it. The last
// test drops the fitting and the checks, and passes as long as the calls come back.
class Random {
 public:
  explicit Random(unsigned seed) : gen_(seed) {}
  // Both ends are included, and lo must not exceed hi; callers keep sizes at 1 or more so that
  // ranges such as 0 to W - 1 stay valid.
  int in(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(gen_); }

  // A box inside W x H; sometimes a line box or one of no area.
  BndBox boxIn(int W, int H) {
    BndBox b;
    // The corner stops at W - 1 while the width may reach W - x, so the right edge can touch W but
    // not pass it. With W = 10 and x = 9 the width is 0 or 1.
    b.x = in(0, W - 1);
    b.y = in(0, H - 1);
    b.width = in(0, W - b.x);
    // About one box in four is forced to height 0 or 1; this still fits, because y is at most H -
    // 1.
    b.height = in(0, 3) == 0 ? in(0, 1) : in(0, H - b.y);
    // The centre is drawn over the whole image, independently of the box, so it may lie outside
    // the box it belongs to.
    b.centerX = in(0, W);
    b.centerY = in(0, H);
    b.salientCount = in(0, 50);
    b.weight = real(0.0f, 10.0f);
    return b;
  }
  std::vector<BndBox> boxesIn(int W, int H, int most) {
    std::vector<BndBox> v(static_cast<size_t>(in(0, most)));
    for (BndBox& b : v) b = boxIn(W, H);
    return v;
  }
  cv::Mat map(int rows, int cols) {
    cv::Mat m(rows, cols, CV_32FC1);
    for (int y = 0; y < rows; ++y) {
      // About a third of the cells get a value and the rest stay zero, which leaves gaps between
      // the peaks.
      for (int x = 0; x < cols; ++x) m.at<float>(y, x) = in(0, 2) == 0 ? real(0.0f, 1.0f) : 0.0f;
    }
    return m;
  }
  // Flat with a few random blocks of colour, so that gradients and Otsu levels vary.
  cv::Mat image(int cols, int rows) {
    // The parameters come as columns then rows, the reverse of map() above, while cv::Mat takes
    // rows first.
    cv::Mat img(rows, cols, CV_8UC3, cv::Scalar(in(0, 255), in(0, 255), in(0, 255)));
    for (int k = in(0, 4); k > 0; --k) {
      const int x = in(0, cols - 1), y = in(0, rows - 1);
      // The corner is at most cols - 1 and rows - 1, so a block covers at least one pixel and
      // stays in the matrix; cv::Mat rejects a region that reaches outside.
      img(cv::Rect(x, y, in(1, cols - x), in(1, rows - y)))
          .setTo(cv::Scalar(in(0, 255), in(0, 255), in(0, 255)));
    }
    return img;
  }

 private:
  std::mt19937 gen_;
};

bool inside(const cv::Rect& r, int W, int H) {
  // Edges may touch W and H, and an empty rectangle passes, so callers that need a real area must
  // check the size themselves.
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + r.width <= W &&
         r.y + r.height <= H;
}

::testing::AssertionResult squareInside(const cv::Rect& r, int W, int H) {
  if (r.width != r.height) return ::testing::AssertionFailure() << r << " is not a square";
  if (!inside(r, W, H)) return ::testing::AssertionFailure() << r << " outside " << W << "x" << H;
  if (r.width > std::min(W, H))
    return ::testing::AssertionFailure() << r << " above the short side";
  return ::testing::AssertionSuccess();
}

TEST(PeripheryProperties, SquareCropsAndGrowth) {
  Random rnd(11);
  for (int round = 0; round < 3000; ++round) {
    const int W = rnd.in(1, 900), H = rnd.in(1, 900);
    const int O = std::min(W, H);
    const std::vector<BndBox> boxes = rnd.boxesIn(W, H, 5);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << W << "x" << H);

    const cv::Rect sq = maxSqure(W, H);
    EXPECT_TRUE(squareInside(sq, W, H));
    EXPECT_EQ(sq.width, O);

    const float scale = rnd.in(0, 4) == 0 ? -1.0f : rnd.real(0.0f, 4.0f);
    const cv::Rect fixed = getFixedCropBox(boxes, W, H, scale);
    if (boxes.empty()) {
      // Compared exactly, because an empty rectangle would also pass squareInside.
      EXPECT_EQ(fixed, cv::Rect(0, 0, 0, 0));
    } else {
      EXPECT_TRUE(squareInside(fixed, W, H));
      EXPECT_EQ(getMaxCropBox(boxes, W, H).width, O);
      const cv::Rect u = getCombinedSaliencyRect(boxes);
      for (const BndBox& b : boxes) {
        // A box lies in the union when intersecting the two gives the box back. Boxes without area
        // are let through because cv::Rect's intersection turns an empty result into (0, 0, 0, 0)
        // and loses the position.
        EXPECT_TRUE((cv::Rect(b.x, b.y, b.width, b.height) & u) ==
                        cv::Rect(b.x, b.y, b.width, b.height) ||
                    b.width == 0 || b.height == 0);
      }
    }

    const BndBox r = rnd.boxIn(W, H);
    const cv::Rect rect(r.x, r.y, r.width, r.height);
    const cv::Rect grown = extendRect(rect, W, H, rnd.real(0.5f, 3.0f), rnd.real(0.5f, 3.0f));
    // Factors are drawn from 0.5 upwards, so this also covers factors below 1, which must not
    // shrink the rectangle.
    EXPECT_GE(grown.width, rect.width);
    EXPECT_GE(grown.height, rect.height);
    EXPECT_TRUE(inside(grown, W, H)) << grown;
  }
}

TEST(PeripheryProperties, EarlierCrops) {
  Random rnd(23);
  for (int round = 0; round < 3000; ++round) {
    const int W = rnd.in(1, 900), H = rnd.in(1, 900);
    const int O = std::min(W, H);
    const std::vector<BndBox> boxes = rnd.boxesIn(W, H, 4);
    const std::vector<BndBox> faces = rnd.boxesIn(W, H, 3);
    const cv::Mat map = rnd.map(rnd.in(1, 30), rnd.in(1, 30));
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << W << "x" << H << ", "
                                      << boxes.size() << " boxes, " << faces.size() << " faces");

    // A focus inside the image and a point inside the focus.
    const BndBox f = rnd.boxIn(W, H);
    const cv::Rect focus(f.x, f.y, f.width, f.height);
    // The far edges are included, so the point may equal W or H, one past the last pixel.
    const cv::Point point(focus.x + rnd.in(0, focus.width), focus.y + rnd.in(0, focus.height));
    EXPECT_TRUE(squareInside(getAutoCroppingBox(focus, W, H, point), W, H)) << focus << point;

    const cv::Rect a = autoCrop(boxes, faces, W, H, map);
    const float minArea = rnd.real(-0.2f, 1.2f);
    const cv::Rect c = autoCrop_Center(boxes, faces, W, H, map, minArea);
    // An empty result from autoCrop must be matched by autoCrop_Center. The round ends here
    // because a zero width would fail the half-side check below.
    if (a == cv::Rect(0, 0, 0, 0)) {
      EXPECT_EQ(c, a);
      continue;
    }
    EXPECT_TRUE(squareInside(a, W, H));
    EXPECT_TRUE(squareInside(c, W, H));
    // Centred crops are at least half the short side.
    EXPECT_GE(c.width, O / 2);
  }
}

TEST(PeripheryProperties, SquareSearchAndRefinement) {
  Random rnd(37);
  for (int round = 0; round < 400; ++round) {
    const int W = rnd.in(1, 160), H = rnd.in(1, 160);
    const cv::Mat img = rnd.image(W, H);
    const std::vector<BndBox> boxes = rnd.boxesIn(W, H, 3);
    const float minArea = rnd.real(-0.5f, 1.2f);
    const int n = rnd.in(-1, 4);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << W << "x" << H << ", n " << n
                                      << ", minArea " << minArea);

    const std::vector<cv::Rect> crops = smartAestheticCropping(img, boxes, W, H, minArea, n);
    // A negative n sets no upper limit here; cast to size_t it would become a huge number and the
    // check would mean nothing.
    if (n >= 0) {
      EXPECT_LE(crops.size(), static_cast<size_t>(n));
    }
    const int O = std::min(W, H);
    // Smallest side allowed: the side of a square holding minArea of the image, rounded, or half
    // the short side if that is larger. For 160x90 and 0.25, sqrt(3600) gives 60, which beats 45.
    // For 1.0 it gives 120, more than the height, so just an empty list can pass. Clamping minArea
    // at 0 keeps the square root from giving NaN.
    const int k0 = std::max(
        static_cast<int>(std::sqrt(std::max(minArea, 0.0f) * static_cast<float>(W * H)) + 0.5f),
        O / 2);
    float last = -INFINITY;
    for (const cv::Rect& r : crops) {
      EXPECT_TRUE(inside(r, W, H)) << r;
      EXPECT_GE(r.width, k0) << r;
      EXPECT_GE(r.height, k0) << r;
      const float e = getAestheticEenergy(r, boxes);
      // Crops must come in order of rising energy, ties allowed; starting from minus infinity lets
      // the first one through.
      EXPECT_GE(e, last) << r;
      last = e;
    }

    const BndBox b = rnd.boxIn(W, H);
    const cv::Rect rect(b.x, b.y, b.width, b.height);
    const float scales[] = {1.1f, 1.0f, 0.99995f, 2.5f, 0.5f, 0.0f, -1.0f, NAN, INFINITY};
    // The upper bound is the last index of scales, so it must change along with the array.
    const float maxScale = scales[rnd.in(0, 8)];
    const cv::Rect refined = finetuningRect(img, rect, rnd.in(-5, 60), maxScale);
    if (rect.width == 0 || rect.height == 0) {
      // A rectangle without area has to come back unchanged, position included.
      EXPECT_EQ(refined, rect);
    } else {
      EXPECT_GE(refined.width, 1) << refined;
      EXPECT_GE(refined.height, 1) << refined;
      EXPECT_TRUE(inside(refined, W, H)) << rect << " -> " << refined << " at " << maxScale;
      if (rect.width == rect.height) {
        EXPECT_EQ(refined.width, refined.height);
      }
    }

    const cv::Rect trimmed = cutImagebyGradient(img);
    EXPECT_TRUE(inside(trimmed, W, H)) << trimmed;
    // Least side left after trimming: a third of the short side less a sixtieth, in integer
    // division, and at least 1. For a short side of 120 that is 40 - 2 = 38; for 2 it is 0, raised
    // to 1.
    EXPECT_GE(trimmed.width, std::min(W, std::max(1, O / 3 - O / 60))) << trimmed;
    EXPECT_GE(trimmed.height, std::min(H, std::max(1, O / 3 - O / 60))) << trimmed;
  }
}

TEST(PeripheryProperties, BoxCutters) {
  Random rnd(53);
  CObjectDetection detector(0);
  for (int round = 0; round < 2000; ++round) {
    const int W = rnd.in(1, 900), H = rnd.in(1, 900);
    std::vector<cv::Mat> maps(static_cast<size_t>(rnd.in(0, 3)));
    // The detector lives across rounds, so the sizes of the last round's maps must go before new
    // ones are added; entry i has to describe maps[i].
    detector.mapWidths.clear();
    detector.mapHeights.clear();
    for (cv::Mat& m : maps) {
      m = rnd.map(rnd.in(0, 30), rnd.in(0, 30));
      // A map may have no rows or columns, but its recorded size is kept at 1 or more.
      detector.mapWidths.push_back(std::max(m.cols, 1));
      detector.mapHeights.push_back(std::max(m.rows, 1));
    }
    const int first = rnd.in(-1, 3), end = rnd.in(-1, 4);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", " << maps.size() << " maps, "
                                      << first << " to " << end);

    // Each map is its own frame: cells scale onto the whole image.
    const std::vector<BndBox> cut = detector.extractBndBox(maps, 112, 112, first, end, W, H);
    // Number of maps in the range from first up to, not including, end, cut to the list. With 2
    // maps, first 1 and end 4 this is 1; a reversed range gives 0. A negative first must yield no
    // boxes at all.
    const int visited = std::max(0, std::min(end, static_cast<int>(maps.size())) - first);
    EXPECT_LE(cut.size(), static_cast<size_t>(first < 0 ? 0 : visited));
    for (const BndBox& b : cut) {
      EXPECT_TRUE(inside(cv::Rect(b.x, b.y, b.width, b.height), W, H));
    }

    std::vector<float> hist(static_cast<size_t>(rnd.in(1, 30)));
    for (float& v : hist) v = rnd.real(-1.0f, 1.0f);
    // The peak is any valid index, not the place of the largest value, and the maximum passed
    // below is drawn separately too. The result must still bracket the peak with valid indices.
    const int peak = rnd.in(0, static_cast<int>(hist.size()) - 1);
    int start = 0, stop = 0;
    detector.getStartEndIdx(hist, rnd.real(-1.0f, 2.0f), rnd.real(0.0f, 1.0f), peak, start, stop);
    EXPECT_LE(0, start);
    EXPECT_LE(start, peak);
    EXPECT_LE(peak, stop);
    EXPECT_LT(stop, static_cast<int>(hist.size()));

    const std::vector<BndBox> boxes = rnd.boxesIn(W, H, 6);
    const float threshold = rnd.real(0.0f, 1.5f);
    const std::vector<BndBox> kept = detector.mergeCoveredBox(boxes, threshold);
    EXPECT_LE(kept.size(), boxes.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      if (i > 0) {
        // Kept boxes must run from large to small, so in each pair below, box j is the one with no
        // more area than box i.
        EXPECT_GE(kept[i - 1].width * kept[i - 1].height, kept[i].width * kept[i].height);
      }
      for (size_t j = i + 1; j < kept.size(); ++j) {
        // Share of the smaller box that the larger one covers: an overlap of 50 on an area of 100
        // gives 0.5, which fails at threshold 0.4.
        const float r = static_cast<float>(detector.overlapRatio(kept[i], kept[j])) /
                        static_cast<float>(kept[j].width * kept[j].height);
        // Written as a negated comparison on purpose: for a box of no area 0 / 0 gives NaN, which
        // compares false and passes, whereas EXPECT_LT would fail.
        EXPECT_FALSE(r >= threshold) << "box " << j << " is covered by box " << i;
      }
    }
  }
}

// Boxes, faces and rectangles anywhere (outside the image, negative sides),
// sizes of none: nothing is promised but an answer, and no undefined behaviour.
TEST(PeripheryProperties, WildInputsEnd) {
  Random rnd(71);
  CObjectDetection detector(0);
  // The second recorded size is zero, and the two-map extractBndBox call below runs over both
  // entries.
  detector.mapWidths = {28, 0};
  detector.mapHeights = {28, 0};
  // The generator is captured by reference, so these draws advance the same stream as the rest of
  // the round.
  auto wild = [&rnd](int most) {
    std::vector<BndBox> v(static_cast<size_t>(rnd.in(0, most)));
    for (BndBox& b : v) {
      b.x = rnd.in(-2000, 2000);
      b.y = rnd.in(-2000, 2000);
      b.width = rnd.in(-50, 2000);
      b.height = rnd.in(-50, 2000);
    }
    return v;
  };
  for (int round = 0; round < 300; ++round) {
    const int W = rnd.in(-5, 700), H = rnd.in(-5, 700);
    const std::vector<BndBox> boxes = wild(4);
    const std::vector<BndBox> faces = wild(3);
    const cv::Mat map = rnd.in(0, 5) == 0 ? cv::Mat() : rnd.map(rnd.in(1, 30), rnd.in(1, 30));
    // The image size is drawn apart from W and H, so the size passed to smartAestheticCropping
    // need not match its image.
    const cv::Mat img = rnd.image(rnd.in(1, 120), rnd.in(1, 120));
    const cv::Rect rect(rnd.in(-3000, 3000), rnd.in(-3000, 3000), rnd.in(-10, 3000),
                        rnd.in(-10, 3000));
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // Results are dropped from here on; a failure shows as a crash, a thrown exception, a hang or
    // a sanitizer report, and the trace names the round.
    maxSqure(W, H);
    getFixedCropBox(boxes, W, H, rnd.real(-1.0f, 5.0f));
    extendRect(rect, W, H, rnd.real(0.0f, 4.0f), rnd.real(0.0f, 4.0f));
    autoCrop(boxes, faces, W, H, map);
    autoCrop_Center(boxes, faces, W, H, map, rnd.real(-1.0f, 2.0f));
    getAutoCroppingBox(rect, W, H, cv::Point(rnd.in(-3000, 3000), rnd.in(-3000, 3000)));
    smartAestheticCropping(img, boxes, W, H, rnd.real(-1.0f, 2.0f), rnd.in(-2, 3));
    finetuningRect(img, rect, rnd.in(-100, 3000), rnd.real(-2.0f, 3.0f));
    detector.mergeCoveredBox(wild(6), rnd.real(-1.0f, 2.0f));
    detector.extractBndBox({map, map}, 112, 112, 0, 2, W, H);
    detector.extractBndBoxContour({map}, 112, 112, 0, 1, W, H, 0.2f, 0.5f, {});
  }
}

}  // namespace
