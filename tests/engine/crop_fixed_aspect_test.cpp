#include <gtest/gtest.h>

#include <set>

#include "tests/support/test_boxes.h"
#include "engine/fixed_aspect_crop.h"
#include "engine/free_aspect_crop.h"

namespace {

std::vector<cv::Rect> search(const std::vector<BndBox>& boxes, int W, int H, int a, int b,
                             float minArea = 1.0f, int n = 3) {
  return smartAestheticCropping_AP(cv::Mat(), boxes, W, H, a, b, minArea, n);
}

TEST(FixedAspectCrop, NonPositiveAspectIsTheFreeSearch) {
  cv::Mat image(60, 80, CV_8UC3);
  cv::randu(image, 0, 255);
  const std::vector<BndBox> boxes = {makeCentredRegion(150, 100, 60, 50),
                                     makeCentredRegion(260, 120, 40, 40)};
  const std::vector<cv::Rect> free = smartAestheticCropping2(image, boxes, 400, 300, 0.3f, 4);
  ASSERT_FALSE(free.empty());
  for (const auto& ab : {std::pair<int, int>{0, 1}, {1, 0}, {-2, 3}, {3, -2}}) {
    EXPECT_EQ(smartAestheticCropping_AP(image, boxes, 400, 300, ab.first, ab.second, 0.3f, 4),
              free);
  }
}

TEST(FixedAspectCrop, SixteenByNineInFourByThree) {
  // kmax 25, k0 29: the fixed size 400 x 225, only at x 0. The focus is the
  // box widened to x 110..250; rows 0..75 fit. The energy prefers y 45, 0, 30.
  const std::vector<BndBox> boxes = {makeCentredRegion(150, 100, 60, 60)};
  const std::vector<cv::Rect> crops = search(boxes, 400, 300, 16, 9);
  EXPECT_EQ(crops, (std::vector<cv::Rect>{{0, 45, 400, 225}, {0, 0, 400, 225}, {0, 30, 400, 225}}));
  const std::vector<cv::Rect> all = search(boxes, 400, 300, 16, 9, 1.0f, 100);
  std::set<int> ys;
  for (const cv::Rect& r : all) {
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.size(), cv::Size(400, 225));
    ys.insert(r.y);
  }
  EXPECT_EQ(ys, (std::set<int>{0, 15, 30, 45, 60, 75}));
}

TEST(FixedAspectCrop, MinAreaUnderAHundredthIsTheWholeImage) {
  const std::vector<BndBox> boxes = {makeCentredRegion(180, 120, 30, 30)};
  const auto whole = search(boxes, 400, 300, 1, 1, 1.0f, 50);
  EXPECT_EQ(search(boxes, 400, 300, 1, 1, 0.005f, 50), whole);
  EXPECT_EQ(search(boxes, 400, 300, 1, 1, 0.0f, 50), whole);
  for (const cv::Rect& r : whole) EXPECT_EQ(r.size(), cv::Size(300, 300));
  // 0.01 is kept: scales from kmax / 3 = 100 grow by 1.1.
  const auto small = search(boxes, 400, 300, 1, 1, 0.01f, 50);
  ASSERT_FALSE(small.empty());
  EXPECT_NE(small, whole);
  bool smaller = false;
  for (const cv::Rect& r : small) {
    EXPECT_EQ(r.width, r.height);
    EXPECT_GE(r.width, 101);
    smaller = smaller || r.width < 300;
  }
  EXPECT_TRUE(smaller);
}

TEST(FixedAspectCrop, BoxCoveringTheImage) {
  const std::vector<BndBox> boxes = {makeCentredRegion(0, 0, 400, 300)};
  EXPECT_EQ(search(boxes, 400, 300, 4, 3), (std::vector<cv::Rect>{{0, 0, 400, 300}}));
  EXPECT_TRUE(search(boxes, 400, 300, 16, 9).empty());  // fits in no 16:9 crop
}

TEST(FixedAspectCrop, LinesOnly) {
  const std::vector<BndBox> line = {makeBox(50, 150, 100, 1)};
  // 1:1 is full height: a horizontal line cannot steer it.
  EXPECT_TRUE(search(line, 400, 300, 1, 1).empty());
  // 16:9 is full width and can move across it: the focus is the central
  // ninth. y 0 and 75 put the line on a thirds line (ties keep scan order),
  // then y 15 ties y 60.
  EXPECT_EQ(search(line, 400, 300, 16, 9),
            (std::vector<cv::Rect>{{0, 0, 400, 225}, {0, 75, 400, 225}, {0, 15, 400, 225}}));
  // Height 1, width 2 and width 1, height 2 are no lines here, even in the
  // free-size mode.
  EXPECT_TRUE(search({makeBox(100, 100, 2, 1)}, 400, 300, 1, 1, 0.1f).empty());
  EXPECT_FALSE(search({makeBox(100, 100, 3, 1)}, 400, 300, 1, 1, 0.1f).empty());
  EXPECT_TRUE(search({makeBox(100, 100, 1, 2)}, 400, 300, 1, 1, 0.1f).empty());
  EXPECT_FALSE(search({makeBox(100, 100, 1, 3)}, 400, 300, 1, 1, 0.1f).empty());
  // A vertical line steers a 1:1 crop of full height.
  EXPECT_FALSE(search({makeBox(100, 10, 1, 100)}, 400, 300, 1, 1).empty());
}

TEST(FixedAspectCrop, EmptyResults) {
  const std::vector<BndBox> boxes = {makeCentredRegion(150, 100, 60, 60)};
  EXPECT_TRUE(search({}, 400, 300, 16, 9).empty());
  EXPECT_TRUE(search(boxes, 400, 300, 16, 9, 1.0f, 0).empty());
  EXPECT_TRUE(search(boxes, 400, 300, 16, 9, 0.1f, 0).empty());
}

TEST(FixedAspectCrop, NarrowFocusIsWidened) {
  // 1000 x 300 at 1:1: fixed 300 x 300. The 10-pixel focus at x 500 becomes
  // x 400..610, so the crop starts at 310..400 in steps of 15.
  std::set<int> xs;
  for (const cv::Rect& r :
       search({makeCentredRegion(500, 100, 10, 40)}, 1000, 300, 1, 1, 1.0f, 100)) {
    xs.insert(r.x);
  }
  EXPECT_EQ(xs, (std::set<int>{310, 325, 340, 355, 370, 385, 400}));
  // Near the left edge the widening starts at 0.
  EXPECT_EQ(search({makeCentredRegion(50, 100, 10, 40)}, 1000, 300, 1, 1, 1.0f, 100),
            (std::vector<cv::Rect>{{0, 0, 300, 300}}));
}

TEST(FixedAspectCrop, FocusWidenedPastTheCrop) {
  // 180 < W / 5: widened to 380, wider than the 300 x 300 crop.
  EXPECT_TRUE(search({makeCentredRegion(500, 100, 180, 40)}, 1000, 300, 1, 1).empty());
  EXPECT_FALSE(search({makeCentredRegion(500, 100, 200, 40)}, 1000, 300, 1, 1).empty());
}

TEST(FixedAspectCrop, TinyImageStepsByOnePixel) {
  // Short side 16: the grid pitch would be 0. 4:1 is 64 x 16; the widened
  // focus (30, 4, 23, 6) lets x run 0..30.
  const auto crops = search({makeCentredRegion(40, 4, 3, 6)}, 100, 16, 4, 1, 1.0f, 100);
  ASSERT_EQ(crops.size(), 31u);
  std::set<int> xs;
  for (const cv::Rect& r : crops) {
    EXPECT_EQ(r.size(), cv::Size(64, 16));
    xs.insert(r.x);
  }
  EXPECT_EQ(*xs.begin(), 0);
  EXPECT_EQ(*xs.rbegin(), 30);
}

}  // namespace
