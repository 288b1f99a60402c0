#include "engine/face_margin.h"

#include <gtest/gtest.h>

#include "tests/support/test_boxes.h"

namespace {

TEST(FaceMargin, Margins) {
  struct Case {
    cv::Rect face;
    int W, H;
    int mx, my;
  };
  const Case cases[] = {
      {{100, 100, 50, 60}, 640, 480, 50, 60},    // small face: its own size
      {{100, 100, 200, 150}, 640, 480, 70, 70},  // what fits: min(70, 125)
      {{0, 0, 300, 300}, 640, 480, 37, 37},      // fills the image: an eighth
      {{0, 0, 100, 120}, 640, 480, 78, 78},      // 4 * 120 = 480 is not below 480
      {{0, 0, -9, -17}, 640, 480, -9, -17},      // negative sides stay the face's own
      {{0, 0, 600, -17}, 640, 480, 75, -3},      // an eighth rounds toward -infinity
  };
  for (const Case& c : cases) {
    int mx = -1, my = -1;
    EXPECT_TRUE(getFacemargin(c.face, c.W, c.H, mx, my));
    EXPECT_EQ(mx, c.mx) << c.face;
    EXPECT_EQ(my, c.my) << c.face;
  }
}

TEST(FaceMargin, ExtendKeepsTheGrownSize) {
  struct Case {
    cv::Rect face;
    int left, top, right, bottom;
    cv::Rect expected;
  };
  const Case cases[] = {
      {{100, 100, 50, 60}, 50, 120, 50, 60, {50, 0, 150, 240}},  // top clamps, height kept
      {{100, 100, 50, 60}, 50, 60, 50, 60, {50, 40, 150, 180}},  // equal margins
      {{300, 200, 100, 100}, 100, 200, 100, 100, {200, 0, 300, 400}},
      {{600, 10, 30, 30}, 30, 60, 30, 30, {550, 0, 90, 120}},    // shifted back from the right
      {{0, 0, 600, 400}, 100, 100, 100, 100, {0, 0, 640, 480}},  // capped at the image
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extendFace(c.face, 640, 480, c.left, c.top, c.right, c.bottom), c.expected) << c.face;
  }
}

TEST(FaceMargin, GrownRectangle) {
  EXPECT_EQ(grownFaceRect({100, 100, 50, 60}, 640, 480), cv::Rect(50, 0, 150, 240));
  EXPECT_EQ(grownFaceRect({300, 200, 100, 100}, 640, 480), cv::Rect(200, 0, 300, 400));
  EXPECT_EQ(grownFaceRect({600, 10, 30, 30}, 640, 480), cv::Rect(550, 0, 90, 120));
}

TEST(FaceMargin, MainFace) {
  EXPECT_EQ(mainFaceIndex({}), -1);
  EXPECT_EQ(mainFaceIndex({makeBox(0, 0, 0, 5), makeBox(3, 3, 7, 0)}), -1);
  // Equal largest areas: the first added wins; zero areas never do.
  EXPECT_EQ(mainFaceIndex({makeBox(0, 0, 0, 9), makeBox(0, 0, 4, 5), makeBox(9, 9, 5, 4),
                           makeBox(1, 1, 2, 2)}),
            1);
  EXPECT_EQ(mainFaceIndex({makeBox(0, 0, 2, 2), makeBox(0, 0, 3, 3)}), 1);
}

}  // namespace
