// The single square crops of the earlier design and their thirds grid.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_boxes.h"
#include "engine/earlier_crops.h"

namespace {

cv::Mat emptyMap() { return cv::Mat::zeros(28, 28, CV_32FC1); }

cv::Mat mapWithCell(int row, int col) {
  cv::Mat m = emptyMap();
  m.at<float>(row, col) = 1.0f;
  return m;
}

cv::Mat mapWithColumn(int col) {
  cv::Mat m = emptyMap();
  m.col(col).setTo(1.0f);
  return m;
}

cv::Mat mapWithRow(int row) {
  cv::Mat m = emptyMap();
  m.row(row).setTo(1.0f);
  return m;
}

TEST(AutoCroppingBox, GridExamples) {
  struct Case {
    const char* what;
    cv::Rect focus;
    cv::Point point;
    cv::Rect want;
  };
  const Case cases[] = {
      // The point moves to the centre; cell 320 fits but the side 640 is cut to O.
      {"no focus", {0, 0, 0, 0}, {7, 9}, {80, 0, 480, 480}},
      // n = 6, L 2 R 4, T 2 B 4: cells 23 and 46 are too small, cmax 70 is not.
      {"small focus, left band", {100, 100, 80, 80}, {140, 140}, {0, 0, 420, 420}},
      // The middle of both axes: three cells a side; 11 and 43 fail, 76 passes.
      {"small focus, middle", {300, 200, 60, 60}, {330, 230}, {102, 2, 456, 456}},
      // A large focus: n = 2; 230 passes; y clamped from -5.
      {"large focus", {100, 50, 400, 350}, {300, 225}, {70, 0, 460, 460}},
      // A tall focus moves the point up to (420, 150); 42 fails, (42 + 75) / 2 passes.
      {"tall focus, right band", {400, 100, 40, 200}, {420, 200}, {188, 34, 348, 348}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getAutoCroppingBox(c.focus, 640, 480, c.point), c.want) << c.what;
  }
}

TEST(AutoCrop, Paths) {
  struct Case {
    const char* what;
    std::vector<BndBox> boxes, faces;
    int W, H;
    cv::Mat map;
    cv::Rect want;
  };
  const Case cases[] = {
      {"nothing at all", {}, {}, 640, 480, emptyMap(), {0, 0, 0, 0}},
      {"image of no size", {makeBox(1, 1, 5, 5)}, {}, 0, 480, emptyMap(), {0, 0, 0, 0}},
      {"empty map", {makeBox(1, 1, 5, 5)}, {}, 640, 480, cv::Mat(), {0, 0, 0, 0}},
      // The salient mass of the focus, (114, 102), goes on the grid: cells 21
      // and 36 fail, cmax 51 passes.
      {"salient mass",
       {makeBox(100, 100, 80, 80)},
       {},
       640,
       480,
       mapWithCell(6, 5),
       {12, 0, 306, 306}},
      // A face inside the focus: its centre (170, 170) goes on the grid.
      {"face in the focus",
       {makeBox(100, 100, 200, 200)},
       {makeBox(150, 150, 40, 40)},
       640,
       480,
       mapWithCell(6, 5),
       {72, 23, 294, 294}},
      // No boxes: the faces' bounds are the focus, no face counts as inside,
      // and the point (297, 188) is the map's corner of the focus.
      {"faces only", {}, {makeBox(300, 200, 60, 60)}, 640, 480, emptyMap(), {153, 92, 288, 288}},
      // Wider than O: the square of O slides to the salient column.
      {"wide focus",
       {makeBox(0, 100, 600, 100)},
       {},
       640,
       480,
       mapWithColumn(27),
       {160, 0, 480, 480}},
      // ... and then keeps O/10 left of a face inside the focus.
      {"wide focus with a face",
       {makeBox(0, 100, 600, 100)},
       {makeBox(50, 120, 40, 40)},
       640,
       480,
       mapWithColumn(27),
       {2, 0, 480, 480}},
      // A tall focus without faces: the slid square moves up by O/5.
      {"tall wide focus",
       {makeBox(100, 0, 100, 600)},
       {},
       480,
       640,
       mapWithRow(27),
       {0, 64, 480, 480}},
      // Two boxes whose union is wider than O never make the union the focus:
      // the first box is, with its point at the map's corner (0, 0).
      {"union wider than O",
       {makeBox(0, 0, 20, 20), makeBox(600, 0, 20, 20)},
       {},
       640,
       480,
       emptyMap(),
       {0, 0, 282, 282}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autoCrop(c.boxes, c.faces, c.W, c.H, c.map), c.want) << c.what;
  }
}

TEST(AutoCropCenter, Paths) {
  struct Case {
    const char* what;
    std::vector<BndBox> boxes, faces;
    cv::Mat map;
    float minArea;
    cv::Rect want;
  };
  const Case cases[] = {
      {"nothing at all", {}, {}, emptyMap(), 0.0f, {0, 0, 0, 0}},
      {"non-float map",
       {makeBox(1, 1, 5, 5)},
       {},
       cv::Mat::zeros(28, 28, CV_8UC1),
       0.0f,
       {0, 0, 0, 0}},
      // Centred on (114, 102); at least O/2.
      {"half the short side",
       {makeBox(100, 100, 80, 80)},
       {},
       mapWithCell(6, 5),
       0.0f,
       {0, 0, 240, 240}},
      {"a quarter of the image",
       {makeBox(100, 100, 80, 80)},
       {},
       mapWithCell(6, 5),
       0.25f,
       {0, 0, 277, 277}},
      {"the whole short side",
       {makeBox(100, 100, 80, 80)},
       {},
       mapWithCell(6, 5),
       1.0f,
       {0, 0, 480, 480}},
      {"negative share",
       {makeBox(100, 100, 80, 80)},
       {},
       mapWithCell(6, 5),
       -1.0f,
       {0, 0, 240, 240}},
      // A face outside the focus joins it: the mass of the joined rectangle is at (251, 188).
      {"face joins the focus",
       {makeBox(200, 200, 40, 40)},
       {makeBox(260, 200, 40, 40)},
       mapWithCell(11, 11),
       0.0f,
       {131, 68, 240, 240}},
      {"same without the face",
       {makeBox(200, 200, 40, 40)},
       {},
       mapWithCell(11, 11),
       0.0f,
       {62, 68, 240, 240}},
      // Too wide together: the faces alone are the focus, centred at (480, 291).
      {"faces replace the focus",
       {makeBox(0, 0, 100, 100)},
       {makeBox(500, 300, 40, 40)},
       emptyMap(),
       0.0f,
       {360, 171, 240, 240}},
      // The square reaches the farthest side of the focus: 155 from (205, 205).
      {"reach", {makeBox(210, 210, 150, 100)}, {}, mapWithCell(12, 9), 0.0f, {50, 50, 310, 310}},
      {"wide focus", {makeBox(0, 100, 600, 100)}, {}, mapWithColumn(27), 0.0f, {160, 0, 480, 480}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(autoCrop_Center(c.boxes, c.faces, 640, 480, c.map, c.minArea), c.want) << c.what;
  }
}

}  // namespace
