// Centred squares, box unions and grown rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/test_boxes.h"
#include "engine/square_crops.h"

namespace {

TEST(SquareCrops, MaxSqureCentresTheLargestSquare) {
  struct Case {
    int W, H;
    cv::Rect want;
  };
  const Case cases[] = {
      {640, 480, {80, 0, 480, 480}}, {480, 640, {0, 80, 480, 480}}, {5, 3, {1, 0, 3, 3}},
      {7, 7, {0, 0, 7, 7}},          {1, 9, {0, 4, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(maxSqure(c.W, c.H), c.want) << c.W << "x" << c.H;
  }
}

TEST(SquareCrops, CombinedSaliencyRectIsTheUnionFromTheFirstBox) {
  EXPECT_EQ(getCombinedSaliencyRect({}), cv::Rect(0, 0, 0, 0));
  EXPECT_EQ(getCombinedSaliencyRect({makeBox(10, 20, 30, 40), makeBox(50, 5, 10, 10)}),
            cv::Rect(10, 5, 50, 55));
  // Built from the first box, so a lone empty box stays where it is.
  EXPECT_EQ(getCombinedSaliencyRect({makeBox(7, 8, 0, 0)}), cv::Rect(7, 8, 0, 0));
  // Line boxes count like any other.
  EXPECT_EQ(getCombinedSaliencyRect({makeBox(100, 100, 10, 10), makeBox(0, 300, 200, 1)}),
            cv::Rect(0, 100, 200, 201));
}

TEST(SquareCrops, FixedCropBoxCentresOnTheUnion) {
  struct Case {
    std::vector<BndBox> boxes;
    float scale;
    cv::Rect want;
  };
  const Case cases[] = {
      {{makeBox(100, 100, 80, 80)}, 2.0f, {60, 60, 160, 160}},
      {{makeBox(100, 100, 80, 80)}, 10.0f, {0, 0, 480, 480}},
      {{makeBox(100, 100, 80, 80)}, 0.0f, {0, 0, 480, 480}},
      {{makeBox(100, 100, 80, 80)}, NAN, {0, 0, 480, 480}},
      // 1.25 * 2 = 2.5 rounds away from zero to 3.
      {{makeBox(300, 200, 2, 1)}, 1.25f, {300, 199, 3, 3}},
      // Moved in with its width kept (100, not 90): centre x 50.
      {{makeBox(-10, 0, 100, 50)}, 1.0f, {0, 0, 100, 100}},
      // Cut at the far edges to (600, 400, 40, 80): side 80 about (620, 440).
      {{makeBox(600, 400, 100, 100)}, 1.0f, {560, 400, 80, 80}},
      {{}, 2.0f, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getFixedCropBox(c.boxes, 640, 480, c.scale), c.want) << "scale " << c.scale;
  }
}

TEST(SquareCrops, MaxCropBoxIsTheLargestSquareNearTheUnion) {
  EXPECT_EQ(getMaxCropBox({makeBox(500, 300, 100, 100)}, 640, 480), cv::Rect(160, 0, 480, 480));
  EXPECT_EQ(getMaxCropBox({makeBox(0, 0, 10, 10), makeBox(20, 600, 10, 10)}, 480, 640),
            cv::Rect(0, 65, 480, 480));
  EXPECT_EQ(getMaxCropBox({}, 640, 480), cv::Rect(0, 0, 0, 0));
}

TEST(SquareCrops, ExtendRectGrowsAboutTheCentre) {
  struct Case {
    cv::Rect rect;
    int W, H;
    float sx, sy;
    cv::Rect want;
  };
  const Case cases[] = {
      {{100, 100, 80, 60}, 640, 480, 1.5f, 1.5f, {80, 85, 120, 90}},
      // The width is limited to half the image.
      {{100, 100, 200, 100}, 640, 480, 2.0f, 1.0f, {40, 100, 320, 100}},
      // Already more than half the image: never made smaller.
      {{0, 0, 400, 100}, 640, 480, 1.2f, 1.0f, {0, 0, 400, 100}},
      // Pushed back inside from the far edges.
      {{600, 440, 40, 40}, 640, 480, 2.0f, 2.0f, {560, 400, 80, 80}},
      // Factors below 1, NaN factors and tiny images leave the rectangle alone.
      {{10, 20, 30, 40}, 640, 480, 0.9f, 3.0f, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, 640, 480, 3.0f, 0.5f, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, 640, 480, NAN, 2.0f, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, 1, 480, 2.0f, 2.0f, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, 640, 1, 2.0f, 2.0f, {10, 20, 30, 40}},
      // A huge factor saturates and is then limited to half the image.
      {{100, 100, 10, 10}, 640, 480, 1e30f, 1.0f, {0, 100, 320, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extendRect(c.rect, c.W, c.H, c.sx, c.sy), c.want)
        << c.rect << " by " << c.sx << ", " << c.sy;
  }
}

}  // namespace
