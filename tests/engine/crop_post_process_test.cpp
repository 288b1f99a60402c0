#include "engine/crop_post_process.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/support/test_boxes.h"

namespace {

BndBox centredAt(int x, int width, int centerX) {
  BndBox b = makeBox(x, 100, width, 40);
  b.centerX = centerX;
  return b;
}

TEST(MoveCropOnCenter, Bands) {
  struct Case {
    const char* what;
    BndBox box;
    cv::Rect crop;
    int x;
  };
  // 1000 x 600: r is centerX / 1000.
  const Case cases[] = {
      {"r 0.4 exactly: stays", centredAt(380, 40, 400), {50, 0, 500, 300}, 50},
      {"r 0.6 exactly: stays", centredAt(580, 40, 600), {50, 0, 500, 300}, 50},
      {"r 0.3 exactly: stays", centredAt(280, 40, 300), {10, 0, 500, 300}, 10},
      {"r 0.7 exactly: stays", centredAt(680, 40, 700), {400, 0, 500, 300}, 400},
      {"r 0.41: box at its own relative place", centredAt(390, 40, 410), {50, 0, 500, 300}, 205},
      {"r 0.5: box centre at the crop's middle", centredAt(480, 40, 500), {0, 0, 500, 300}, 250},
      {"r 0.5, box would leave the crop: stays", centredAt(200, 400, 500), {0, 0, 500, 300}, 0},
      {"r 0.5, box wider than the crop", centredAt(100, 800, 500), {0, 0, 500, 300}, 250},
      {"r 0.2, centre left of the crop's middle: stays",
       centredAt(180, 40, 200),
       {0, 0, 500, 300},
       0},
      {"r 0.2, centre right of the middle: halfway to 140",
       centredAt(180, 40, 200),
       {0, 0, 300, 300},
       70},
      {"r 0.2, left edge kept inside: halfway to 100",
       centredAt(100, 200, 200),
       {0, 0, 300, 300},
       50},
      {"r 0.8: halfway to 560", centredAt(780, 40, 800), {660, 0, 300, 300}, 610},
      {"r 0.8, right edge kept inside: halfway to 600",
       centredAt(700, 200, 800),
       {660, 0, 300, 300},
       630},
      {"crop as wide as the image: clamped only", centredAt(480, 40, 500), {-5, 0, 1000, 300}, 0},
      // A map region whose values cancel saturates the weighted centre.
      {"centre at INT_MIN: stays", centredAt(380, 40, INT_MIN), {400, 0, 500, 300}, 400},
      {"centre at INT_MIN, crop past the edge: clamped only",
       centredAt(380, 40, INT_MIN),
       {600, 0, 500, 300},
       500},
      {"centre at INT_MAX: stays", centredAt(380, 40, INT_MAX), {10, 0, 500, 300}, 10},
  };
  for (const Case& c : cases) {
    const cv::Rect r = moveCroponCenter(c.box, c.crop, 1000, 600);
    EXPECT_EQ(r, cv::Rect(c.x, c.crop.y, c.crop.width, c.crop.height)) << c.what;
  }
}

TEST(MoveCropBigSaliency, OuterEdges) {
  struct Case {
    const char* what;
    BndBox box;
    cv::Rect crop;
    int W;
    cv::Rect expected;
  };
  BndBox wide = centredAt(100, 900, 550);
  const Case cases[] = {
      // Box from 0.1 W to 0.6 W past the crop's right edge: right edge W / 20 beyond the box.
      {"box on the left", centredAt(100, 500, 350), {0, 0, 400, 300}, 1000, {250, 0, 400, 300}},
      {"box on the right", centredAt(400, 500, 650), {500, 0, 400, 300}, 1000, {350, 0, 400, 300}},
      {"box narrower than the crop: unchanged, unclamped",
       centredAt(0, 300, 150),
       {-7, 0, 400, 300},
       1000,
       {-7, 0, 400, 300}},
      {"image under 2 wide: unchanged",
       centredAt(0, 900, 450),
       {-7, 0, 400, 300},
       1,
       {-7, 0, 400, 300}},
      {"otherwise moved as on centre", wide, {0, 0, 400, 300}, 1000, {330, 0, 400, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(moveCropRect_BigSaliency(c.box, c.crop, c.W, 600), c.expected) << c.what;
  }
}

TEST(CheckFaces, Moves) {
  struct Case {
    const char* what;
    std::vector<BndBox> faces;
    cv::Rect crop;
    cv::Rect expected;
  };
  // 1000 x 800; a 40 x 40 face grows to 120 x 160 (40 left, right and below,
  // 80 above), so m = 16.
  const std::vector<BndBox> topRow = {makeBox(100, 50, 40, 40), makeBox(300, 50, 40, 40),
                                      makeBox(500, 50, 40, 40)};
  const std::vector<BndBox> rightRow = {makeBox(700, 50, 40, 40), makeBox(800, 50, 40, 40),
                                        makeBox(900, 50, 40, 40)};
  const Case cases[] = {
      // Up to m above the union (y 0), then up by half the way to the line two
      // thirds down (-93, clamped), then centre 320 -> 70 % of the way.
      {"three faces above, group left of the middle",
       topRow,
       {200, 300, 600, 400},
       {74, 0, 600, 400}},
      {"three faces above, group in the middle tenth",
       topRow,
       {0, 300, 600, 400},
       {0, 0, 600, 400}},
      // The union's top 20 below the crop's, under 2m: m below it. Its centre
      // (y 215) is below the line two thirds down (194): no further move.
      {"three faces, headroom under 2m",
       {makeBox(100, 130, 40, 40), makeBox(300, 130, 40, 40), makeBox(500, 300, 40, 40)},
       {0, 30, 600, 240},
       {0, 34, 600, 240}},
      {"three faces on the right", rightRow, {0, 100, 600, 400}, {364, 0, 600, 400}},
      {"grown face taller than the crop: unchanged",
       {makeBox(100, 300, 40, 40)},
       {-3, 0, 500, 150},
       {-3, 0, 500, 150}},
      {"grown face partly left: m before it, m above it",
       {makeBox(100, 300, 40, 40)},
       {100, 200, 400, 400},
       {44, 204, 400, 400}},
      {"grown face partly right",
       {makeBox(600, 500, 40, 40)},
       {100, 200, 400, 400},
       {296, 200, 400, 400}},
      {"face wholly inside near the top: stays",
       {makeBox(300, 400, 40, 40)},
       {100, 310, 400, 400},
       {100, 310, 400, 400}},
      {"face wholly inside: clamped only",
       {makeBox(800, 700, 40, 40)},
       {700, 500, 400, 400},
       {600, 400, 400, 400}},
      {"two faces wider than the crop: the larger (first) decides",
       {makeBox(50, 300, 40, 40), makeBox(900, 300, 40, 40)},
       {300, 200, 400, 400},
       {0, 204, 400, 400}},
      {"no faces: unchanged", {}, {-3, 0, 500, 150}, {-3, 0, 500, 150}},
      {"crop of no area: unchanged", {makeBox(100, 300, 40, 40)}, {-3, 0, 0, 150}, {-3, 0, 0, 150}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkAndconverFace(c.faces, c.crop, 1000, 800), c.expected) << c.what;
  }
  EXPECT_EQ(checkAndconverFace(topRow, {-3, 0, 500, 150}, 1, 800), cv::Rect(-3, 0, 500, 150));
}

TEST(PostProcess, Paths) {
  const std::vector<BndBox> faces = {makeBox(100, 300, 40, 40)};
  const cv::Rect outside(-3, -4, 400, 400);
  // Equal areas: the first region box is the main one.
  std::vector<BndBox> boxes = {makeBox(0, 0, 300, 1), centredAt(480, 40, 500),
                               centredAt(900, 40, 920)};
  EXPECT_EQ(postProcess(boxes, faces, outside, 0, 800), outside);
  EXPECT_EQ(postProcess(boxes, faces, outside, 1000, 0), outside);
  EXPECT_EQ(postProcess({}, {}, outside, 1000, 800), outside);
  EXPECT_EQ(postProcess({makeBox(0, 0, 300, 1), makeBox(5, 5, 1, 300)}, {}, outside, 1000, 800),
            outside);
  // Faces win over boxes, with or without boxes.
  const cv::Rect crop(100, 200, 400, 400);
  EXPECT_EQ(postProcess({}, faces, crop, 1000, 800), cv::Rect(44, 204, 400, 400));
  EXPECT_EQ(postProcess(boxes, faces, crop, 1000, 800), cv::Rect(44, 204, 400, 400));
  // Main box smaller than the crop: on centre (r 0.5 puts it at the middle).
  EXPECT_EQ(postProcess(boxes, {}, cv::Rect(0, 0, 500, 300), 1000, 800),
            cv::Rect(250, 0, 500, 300));
  // Main box as tall as the crop: the wide-box rule, which leaves a
  // narrower box's crop as it is.
  boxes[1].height = 300;
  EXPECT_EQ(postProcess(boxes, {}, cv::Rect(-9, 0, 500, 300), 1000, 800),
            cv::Rect(-9, 0, 500, 300));
}

}  // namespace
