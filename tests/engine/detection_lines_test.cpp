// Line saliency: the row rule, the grouping of line rows and whole images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/line_rows.h"
#include "engine/line_saliency.h"

namespace {

// A 40-pixel mask row with the given inclusive runs set.
std::vector<unsigned char> row40(std::vector<std::pair<int, int>> runs) {
  std::vector<unsigned char> row(40, 0);
  for (auto [a, b] : runs)
    for (int i = a; i <= b; ++i) row[i] = 255;
  return row;
}

struct RowCase {
  const char* what;
  std::vector<std::pair<int, int>> runs;
  bool line;
  int x, width;
};

TEST(LineRow, SegmentRunsFromTheFirstSetToTheLastUnsetPixel) {
  const RowCase cases[] = {
      {"gap bridged", {{4, 26}, {34, 35}}, true, 4, 35},
      {"longer than its run", {{0, 24}}, true, 0, 39},
      {"run to the right end adds nothing", {{0, 14}, {22, 39}}, true, 0, 21},
      {"span 10 is not above 10.0", {{0, 3}, {11, 39}}, false, 0, 0},
      {"set to the end: span 0", {{10, 39}}, false, 0, 0},
      {"full row: span 0", {{0, 39}}, false, 0, 0},
      {"20 of 40 is not above half", {{0, 19}}, false, 0, 0},
  };
  for (const RowCase& c : cases) {
    const std::vector<unsigned char> row = row40(c.runs);
    int x = -1, width = -1;
    EXPECT_EQ(cadrix::detail::lineRowSegment(row.data(), 40, x, width), c.line) << c.what;
    if (c.line) {
      EXPECT_EQ(x, c.x) << c.what;
      EXPECT_EQ(width, c.width) << c.what;
    }
  }
}

TEST(LineRow, GroupingMeasuresFromTheGroupTop) {
  // A 360 x 480 image: gap 9.
  std::vector<cv::Rect> groups;
  cadrix::detail::groupLineRow(groups, 100, 10, 200, 9);
  cadrix::detail::groupLineRow(groups, 101, 5, 150, 9);
  cadrix::detail::groupLineRow(groups, 103, 20, 300, 9);
  cadrix::detail::groupLineRow(groups, 110, 0, 100, 9);
  EXPECT_EQ(groups, std::vector<cv::Rect>({{5, 100, 315, 4}, {0, 110, 100, 1}}));
  // With gap 1 every line row stands alone.
  std::vector<cv::Rect> single;
  cadrix::detail::groupLineRow(single, 30, 0, 50, 1);
  cadrix::detail::groupLineRow(single, 31, 0, 50, 1);
  EXPECT_EQ(single.size(), 2u);
}

// Gray image with a horizontal edge across columns [x0, x1) at row y.
cv::Mat edgeImage(int cols, int rows, int y, int x0, int x1) {
  cv::Mat img(rows, cols, CV_8UC3, cv::Scalar::all(40));
  img(cv::Rect(x0, y, x1 - x0, rows - y)).setTo(cv::Scalar::all(200));
  return img;
}

TEST(LineSaliency, OneEdgeGivesOneLineAtItsMiddleRow) {
  const cv::Mat img = edgeImage(480, 360, 180, 40, 400);
  const std::vector<cv::Rect> lines = getLineSaliency(img);
  ASSERT_EQ(lines.size(), 1u);
  // The edge's derivative lights rows 178 to 181; the eroded bar starts 3
  // pixels into the lit run and the segment ends at the last unset pixel.
  EXPECT_EQ(lines[0].height, 1);
  EXPECT_NEAR(lines[0].y, 179.5, 1.5);
  EXPECT_NEAR(lines[0].x, 40, 4);
  EXPECT_GT(lines[0].width, 300);

  // The same image in gray gives the same lines.
  cv::Mat gray;
  cv::extractChannel(img, gray, 0);
  EXPECT_EQ(getLineSaliency(gray), lines);
}

TEST(LineSaliency, EdgesOutsideTheMiddleRowsOrTooShortAreIgnored) {
  EXPECT_TRUE(getLineSaliency(edgeImage(480, 360, 40, 40, 400)).empty()) << "above row 72";
  EXPECT_TRUE(getLineSaliency(edgeImage(480, 360, 320, 40, 400)).empty()) << "below row 288";
  EXPECT_TRUE(getLineSaliency(edgeImage(480, 360, 180, 40, 250)).empty()) << "not over half";
  EXPECT_TRUE(getLineSaliency(cv::Mat(360, 480, CV_8UC3, cv::Scalar(9, 8, 7))).empty());
}

TEST(LineSaliency, InputsOutsideItsRulesHaveNoLines) {
  EXPECT_TRUE(getLineSaliency(cv::Mat()).empty());
  EXPECT_TRUE(getLineSaliency(cv::Mat(100, 100, CV_8UC4, cv::Scalar::all(1))).empty());
  EXPECT_TRUE(getLineSaliency(cv::Mat(100, 100, CV_16UC1, cv::Scalar::all(1))).empty());
  EXPECT_TRUE(extractLineSaliency(cv::Mat(), 640, 480).empty());
}

TEST(ExtractLineSaliency, ScalesToTheOriginal) {
  const cv::Mat img = edgeImage(480, 360, 180, 40, 400);
  const std::vector<cv::Rect> lines = getLineSaliency(img);
  ASSERT_EQ(lines.size(), 1u);
  const std::vector<BndBox> boxes = extractLineSaliency(img, 4000, 3000);
  ASSERT_EQ(boxes.size(), 1u);
  const cv::Rect r = lines[0];
  EXPECT_EQ(boxes[0].x, r.x * 4000 / 480);
  EXPECT_EQ(boxes[0].y, r.y * 3000 / 360);
  EXPECT_EQ(boxes[0].width, r.width * 4000 / 480);
  EXPECT_EQ(boxes[0].height, 1);
  EXPECT_EQ(boxes[0].label, 0);
  EXPECT_EQ(boxes[0].name, "");
  EXPECT_EQ(boxes[0].salientCount, 0);
}

}  // namespace
