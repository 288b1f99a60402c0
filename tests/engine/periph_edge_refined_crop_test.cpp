// The square crop search around the boxes and the edge refinement of a rectangle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <set>
#include <utility>
#include <vector>

#include "tests/support/test_boxes.h"
#include "engine/edge_refined_crop.h"

namespace {

cv::Mat flat(int cols, int rows) { return cv::Mat(rows, cols, CV_8UC3, cv::Scalar(60, 70, 80)); }

// Flat, with one bright block whose gradient any border over it crosses.
cv::Mat withDot(int cols, int rows, cv::Rect dot) {
  cv::Mat img = flat(cols, rows);
  img(dot).setTo(cv::Scalar(255, 255, 255));
  return img;
}

// (x, y, side) of every square, sorted, to compare what was generated.
std::set<std::vector<int>> squares(const std::vector<cv::Rect>& rects) {
  std::set<std::vector<int>> out;
  for (const cv::Rect& r : rects) {
    EXPECT_EQ(r.width, r.height) << r;
    out.insert({r.x, r.y, r.width});
  }
  return out;
}

TEST(EdgeRefinedCrop, SmallestSideAndGrowth) {
  // One box at the corner: only (0, 0) is a position. On a flat image no
  // refinement moves a square, and n = -1 keeps every one of them.
  struct Case {
    float minArea;
    std::vector<int> sides;
  };
  const Case cases[] = {
      {0.25f, {277, 304, 335, 368, 405, 446}},
      {0.0f, {240, 264, 290, 319, 351, 386, 425, 467}},  // half the short side
      {-1.0f, {240, 264, 290, 319, 351, 386, 425, 467}},
      {0.5f, {392, 431, 474}},
  };
  const cv::Mat img = flat(640, 480);
  for (const Case& c : cases) {
    std::set<std::vector<int>> want;
    for (int s : c.sides) want.insert({0, 0, s});
    EXPECT_EQ(
        squares(smartAestheticCropping(img, {makeBox(0, 0, 10, 10)}, 640, 480, c.minArea, -1)),
        want)
        << "minArea " << c.minArea;
  }
}

TEST(EdgeRefinedCrop, PositionsStepByATwentieth) {
  // Step 24 on 640 x 480: x takes 0 and 24 (48 is past the focus).
  const std::vector<cv::Rect> got =
      smartAestheticCropping(flat(640, 480), {makeBox(30, 0, 10, 10)}, 640, 480, 0.5f, -1);
  std::set<std::vector<int>> want;
  for (int x : {0, 24}) {
    for (int s : {392, 431, 474}) want.insert({x, 0, s});
  }
  EXPECT_EQ(squares(got), want);
}

TEST(EdgeRefinedCrop, SearchExamples) {
  struct Case {
    const char* what;
    int W, H;
    std::vector<BndBox> boxes;
    float minArea;
    int n;
    size_t count;
    int firstSide;  // smallest side among the results
  };
  const Case cases[] = {
      // The next size, 440, no longer fits.
      {"whole square image", 400, 400, {makeBox(100, 100, 50, 50)}, 1.0f, 3, 1, 400},
      {"k0 beyond the short side", 480, 360, {makeBox(10, 10, 50, 50)}, 1.0f, 3, 0, 0},
      {"no boxes", 640, 480, {}, 0.0f, 3, 0, 0},
      {"n = 0", 640, 480, {makeBox(0, 0, 10, 10)}, 0.0f, 0, 0, 0},
      {"n = 1", 640, 480, {makeBox(0, 0, 10, 10)}, 0.0f, 1, 1, 240},
      // Largest 10,000 against the union 25,000 and total 20,000: the union is the focus.
      {"union focus",
       640,
       480,
       {makeBox(0, 0, 100, 100), makeBox(150, 0, 100, 100)},
       0.0f,
       -1,
       7,
       250},
      // 10,000 > 0.6 x 15,000: the larger box stays the focus.
      {"largest focus",
       640,
       480,
       {makeBox(0, 0, 100, 100), makeBox(100, 0, 50, 50)},
       0.0f,
       -1,
       8,
       240},
      {"focus wider than the short side", 640, 480, {makeBox(0, 0, 500, 10)}, 0.0f, -1, 0, 0},
      {"focus left of the image", 640, 480, {makeBox(-1, 0, 10, 10)}, 0.0f, -1, 0, 0},
      {"focus above the image", 640, 480, {makeBox(0, -1, 10, 10)}, 0.0f, -1, 0, 0},
      // A line box widens the union like any other box.
      {"line box in the union",
       640,
       480,
       {makeBox(0, 0, 100, 100), makeBox(150, 0, 100, 100), makeBox(0, 200, 600, 1)},
       0.0f,
       -1,
       0,
       0},
  };
  for (const Case& c : cases) {
    const std::vector<cv::Rect> got =
        smartAestheticCropping(flat(c.W, c.H), c.boxes, c.W, c.H, c.minArea, c.n);
    ASSERT_EQ(got.size(), c.count) << c.what;
    if (got.empty()) continue;
    int smallest = got[0].width;
    for (const cv::Rect& r : got) smallest = std::min(smallest, r.width);
    EXPECT_EQ(smallest, c.firstSide) << c.what;
    if (c.count == 1 && c.W == c.H) {
      EXPECT_EQ(got[0], cv::Rect(0, 0, 400, 400)) << c.what;
    }
  }
}

TEST(EdgeRefinedCrop, BestFirstAndAtMostN) {
  std::vector<BndBox> boxes{makeBox(60, 50, 30, 25)};
  boxes[0].centerX = 75;
  boxes[0].centerY = 62;
  boxes[0].salientCount = 10;
  boxes[0].weight = 5.0f;
  const cv::Mat img = flat(200, 160);
  const std::vector<cv::Rect> all = smartAestheticCropping(img, boxes, 200, 160, 0.0f, -1);
  const std::vector<cv::Rect> best3 = smartAestheticCropping(img, boxes, 200, 160, 0.0f, 3);
  ASSERT_GE(all.size(), 4u);
  ASSERT_EQ(best3.size(), 3u);
  EXPECT_EQ(std::vector<cv::Rect>(all.begin(), all.begin() + 3), best3);
}

TEST(ImageFinetuningRect, MovesTheBorderOffEdges) {
  struct Case {
    const char* what;
    cv::Mat image;
    cv::Rect rect;
    int step;
    float maxScale;
    cv::Rect want;
  };
  // Flat inside, a ring of 2-pixel checks 4 pixels wide at the image's edge:
  // the image's own border runs through edges, an inset one of 9 does not.
  const cv::Mat frame = [] {
    cv::Mat img = flat(200, 200);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 200; ++x) {
        const bool ring = x < 4 || y < 4 || x >= 196 || y >= 196;
        const uchar v = (x / 2 + y / 2) % 2 ? 255 : 0;
        if (ring) img.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
      }
    }
    return img;
  }();
  const Case cases[] = {
      // Ties never move the rectangle.
      {"flat image", flat(400, 300), {50, 60, 100, 80}, 25, 1.1f, {50, 60, 100, 80}},
      // A bright block under the top border: the first shifted position
      // (reach 25, stride 5) already crosses no edge.
      {"shift away",
       withDot(400, 400, {148, 98, 5, 5}),
       {100, 100, 100, 100},
       25,
       1.1f,
       {75, 75, 100, 100}},
      // A reach of 4 has a stride of 0: stepped by one pixel instead.
      // A single bright pixel on the top border: its edges span rows 98 to 102.
      {"stride under one",
       withDot(400, 400, {150, 100, 1, 1}),
       {100, 100, 100, 100},
       4,
       1.1f,
       {96, 96, 100, 100}},
      // No room to shift: the first scale, 1 / 1.1, leaves the frame's edges.
      {"first scale", frame, {0, 0, 200, 200}, 0, 1.1f, {9, 9, 182, 182}},
      // A walk that cannot advance (maxScale just under 1) still ends.
      {"scale walk stuck", frame, {0, 0, 200, 200}, 0, 0.99995f, {0, 0, 200, 200}},
      {"no scales for NaN", frame, {0, 0, 200, 200}, 0, NAN, {0, 0, 200, 200}},
      // Unchanged for empty rectangles and for images it cannot read.
      {"width 0", flat(400, 300), {5, 5, 0, 9}, 25, 1.1f, {5, 5, 0, 9}},
      {"negative height", flat(400, 300), {5, 5, 9, -3}, 25, 1.1f, {5, 5, 9, -3}},
      {"empty image", cv::Mat(), {5, 5, 9, 9}, 25, 1.1f, {5, 5, 9, 9}},
      {"one channel",
       cv::Mat(300, 400, CV_8UC1, cv::Scalar(0)),
       {5, 5, 9, 9},
       25,
       1.1f,
       {5, 5, 9, 9}},
      // A rectangle reaching out of the image comes back inside it.
      {"pulled inside", flat(400, 300), {350, 280, 100, 80}, 25, 1.1f, {300, 220, 100, 80}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finetuningRect(c.image, c.rect, c.step, c.maxScale), c.want) << c.what;
  }
}

TEST(ImageFinetuningRect, FourChannelsAsThree) {
  const cv::Mat bgr = withDot(400, 400, {148, 98, 5, 5});
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  EXPECT_EQ(finetuningRect(bgra, {100, 100, 100, 100}, 25, 1.1f),
            finetuningRect(bgr, {100, 100, 100, 100}, 25, 1.1f));
}

TEST(ImageFinetuningRect, LargeImagesWorkAt1024) {
  // 4000 x 3000 works at 1024 x 768 (scale 0.256): 1001 maps to 256 and back to 1000.
  const cv::Mat big = flat(4000, 3000);
  EXPECT_EQ(finetuningRect(big, {1001, 1001, 1001, 1001}, 150, 1.1f),
            cv::Rect(1000, 1000, 1000, 1000));
  // A step of 150 reaches 38 there: the first shifted position, (218, 218),
  // clears the block on the top border and maps back to 852.
  const cv::Mat dotted = withDot(4000, 3000, {1500, 990, 24, 24});
  EXPECT_EQ(finetuningRect(dotted, {1000, 1000, 1000, 1000}, 150, 1.1f),
            cv::Rect(852, 852, 1000, 1000));
  // A side that rounds to 0 at that scale is left as it was.
  EXPECT_EQ(finetuningRect(big, {10, 10, 1, 1}, 150, 1.1f), cv::Rect(10, 10, 1, 1));
}

}  // namespace
