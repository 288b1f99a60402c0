#include <gtest/gtest.h>

#include "tests/support/test_boxes.h"
#include "engine/fallback_crop.h"

namespace {

cv::Mat zeroMap() { return cv::Mat::zeros(28, 28, CV_32FC1); }

cv::Mat mapWithRows(int first, int last) {
  cv::Mat m = zeroMap();
  m.rowRange(first, last + 1).setTo(1.0f);
  return m;
}

cv::Mat mapWithCols(int first, int last) {
  cv::Mat m = zeroMap();
  m.colRange(first, last + 1).setTo(1.0f);
  return m;
}

TEST(MaxSubsum, Windows) {
  struct Case {
    std::vector<float> v;
    int k;
    int start;
  };
  const Case cases[] = {
      {{1, 3, 3, 1}, 2, 1},  // windows 4, 6, 4
      {{2, 2, 2}, 1, 0},     // equal sums: the first
      {{2, 2, 2}, 3, 0},     // k = n
      {{2, 2, 2}, 0, 0},     // k = 0
      {{2, 2, 2}, -4, 0},      {{}, 1, 0},
      {{1, 5, 1, 5}, 1, 1},     // a later equal window does not replace
      {{0, 0, 0, 0, 1}, 2, 3},  // the last window
      {{-1, -3, -2}, 1, 0},     // negative sums
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getMaxSubsuminArray(c.v, c.k), c.start) << "k " << c.k;
  }
}

TEST(BigSaliency, MovesAlongTheFreerAxis) {
  struct Case {
    const char* what;
    cv::Rect crop;
    cv::Mat map;
    cv::Rect expected;
  };
  const Case cases[] = {
      // k = 14 columns; the first window holding columns 20..23 starts at 10.
      {"as tall as the image: horizontal",
       {100, 0, 200, 300},
       mapWithCols(20, 23),
       {142, 0, 200, 300}},
      // k = 18 rows; the first window holding rows 25..26 starts at 9.
      {"as wide as the image: vertical", {0, 50, 400, 200}, mapWithRows(25, 26), {0, 96, 400, 200}},
      {"equal slack: horizontal", {50, 50, 300, 200}, mapWithRows(25, 26), {0, 50, 300, 200}},
      {"equal slack: horizontal, by columns",
       {50, 50, 300, 200},
       mapWithCols(26, 27),
       {100, 50, 300, 200}},
      // Window start 14 gives x 200, past the edge by 10: clamped back.
      {"clamped at the far edge", {0, 0, 210, 300}, mapWithCols(26, 27), {190, 0, 210, 300}},
      {"empty map: unchanged", {7, 9, 210, 300}, cv::Mat(), {7, 9, 210, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cropinBigSaliency(c.crop, 400, 300, c.map), c.expected) << c.what;
  }
  EXPECT_EQ(cropinBigSaliency({7, 9, 10, 10}, 0, 300, zeroMap()), cv::Rect(7, 9, 10, 10));
}

struct FallbackCase {
  const char* what;
  std::vector<BndBox> boxes;
  std::vector<BndBox> faces;
  int W, H;
  cv::Mat map;
  int a, b;
  cv::Rect expected;
};

TEST(FallbackCrop, Placements) {
  const BndBox small = makeBox(10, 10, 50, 50);
  const FallbackCase cases[] = {
      {"image's own aspect: whole image", {small}, {}, 400, 300, zeroMap(), 4, 3, {0, 0, 400, 300}},
      {"no region box: centred default, unclamped",
       {makeBox(0, 40, 300, 1)},
       {},
       400,
       300,
       zeroMap(),
       16,
       9,
       {0, 37, 400, 225}},
      {"no boxes, invalid aspect: whole image",
       {},
       {},
       400,
       300,
       zeroMap(),
       0,
       9,
       {0, 0, 400, 300}},
      {"invalid aspect: union grown by a tenth",
       {makeBox(100, 50, 50, 40), makeBox(200, 100, 50, 60)},
       {},
       400,
       300,
       zeroMap(),
       -1,
       1,
       {85, 39, 180, 132}},
      {"invalid aspect: grown union clamped",
       {makeBox(0, 0, 400, 300)},
       {},
       400,
       300,
       zeroMap(),
       3,
       0,
       {0, 0, 400, 300}},
      // Saliency at the bottom puts the crop at y 75; a tall box above lifts it
      // by 40 * 40 / 160 = 10.
      {"tall main box lifts the crop",
       {makeBox(300, 60, 20, 40)},
       {},
       400,
       300,
       mapWithRows(27, 27),
       16,
       9,
       {0, 65, 400, 225}},
      {"lift stops at the box's top",
       {makeBox(300, 70, 20, 40)},
       {},
       400,
       300,
       mapWithRows(27, 27),
       16,
       9,
       {0, 70, 400, 225}},
      {"tall box starting below the crop's top: no lift",
       {makeBox(300, 90, 20, 40)},
       {},
       400,
       400,
       mapWithRows(20, 20),
       16,
       9,
       {0, 85, 400, 225}},
      {"box 1.5 times as tall: no lift",
       {makeBox(300, 60, 20, 30)},
       {},
       400,
       300,
       mapWithRows(27, 27),
       16,
       9,
       {0, 75, 400, 225}},
      // 1:1 in 400 x 300 slides to x 0 on an empty map.
      {"one face covered: no face move",
       {small},
       {makeBox(100, 100, 20, 20), makeBox(350, 100, 20, 20)},
       400,
       300,
       zeroMap(),
       1,
       1,
       {0, 0, 300, 300}},
      {"face cut off on the right: m / 10 beyond it",
       {small},
       {makeBox(350, 100, 20, 20)},
       400,
       300,
       zeroMap(),
       1,
       1,
       {100, 0, 300, 300}},
      {"face union too wide, largest face as wide as the crop: stays",
       {small},
       {makeBox(320, 10, 60, 60), makeBox(10, 200, 300, 90)},
       400,
       300,
       zeroMap(),
       1,
       1,
       {0, 0, 300, 300}},
      {"face union too wide, largest face narrower: moves",
       {small},
       {makeBox(320, 10, 60, 60), makeBox(10, 200, 299, 90)},
       400,
       300,
       zeroMap(),
       1,
       1,
       {100, 0, 300, 300}},
      // 300 x 400, 16:9: crop 288 x 162 slides to y 85; the face sticks out
      // below, its top 5 below the crop's: the top goes m / 5 = 60 above it.
      // The final size 300 x 169 then clamps x to 0.
      {"face below: headroom of m / 5",
       {small},
       {makeBox(100, 90, 50, 160)},
       300,
       400,
       mapWithRows(14, 16),
       16,
       9,
       {0, 30, 300, 169}},
      // 1001:1000 has no whole multiple in 640 x 480: the largest crop, centred,
      // not an empty one.
      {"aspect beyond the image sides, no region box",
       {},
       {},
       640,
       480,
       zeroMap(),
       1001,
       1000,
       {80, 0, 480, 480}},
      {"aspect beyond the image sides, region box",
       {small},
       {},
       640,
       480,
       zeroMap(),
       1001,
       1000,
       {0, 0, 480, 480}},
      // Placed at 400 x 225 (k = 25), returned at 410 x 231.
      {"final size is the largest crop", {small}, {}, 410, 300, zeroMap(), 16, 9, {0, 0, 410, 231}},
  };
  for (const FallbackCase& c : cases) {
    EXPECT_EQ(autoCrop_AP_BigSalinecy(c.boxes, c.faces, c.W, c.H, c.map, c.a, c.b), c.expected)
        << c.what;
  }
}

}  // namespace
