#include <gtest/gtest.h>

#include "tests/support/test_boxes.h"
#include "engine/box_features.h"

namespace {

cv::Mat zeroMap() { return cv::Mat::zeros(28, 28, CV_32FC1); }

TEST(WeightCenter, Values) {
  const cv::Mat oneRow = (cv::Mat_<float>(1, 2) << 0.0f, 1.0f);
  const cv::Point2f p = getWeightCenter(oneRow);
  EXPECT_EQ(p.x, 1.0f / (1.0f + 0.0001f));
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_EQ(getWeightCenter(cv::Mat(1, 1, CV_32FC1, cv::Scalar(3.0f))), cv::Point2f(0, 0));
  EXPECT_EQ(getWeightCenter(cv::Mat::zeros(4, 5, CV_32FC1)), cv::Point2f(0, 0));
  EXPECT_EQ(getWeightCenter(cv::Mat()), cv::Point2f(0, 0));
  // Rows weigh y, columns weigh x: mass 1 at (x 2, y 1) and 3 at (x 0, y 3).
  cv::Mat m = cv::Mat::zeros(4, 3, CV_32FC1);
  m.at<float>(1, 2) = 1.0f;
  m.at<float>(3, 0) = 3.0f;
  const cv::Point2f q = getWeightCenter(m);
  EXPECT_EQ(q.x, 2.0f / (4.0f + 0.0001f));
  EXPECT_EQ(q.y, 10.0f / (4.0f + 0.0001f));
}

TEST(BoxFeatures, FacesAloneBecomeBoxes) {
  std::vector<BndBox> faces = {makeBox(10, 20, 20, 10), makeBox(100, 50, 31, 41)};
  faces[1].flag = true;
  faces[1].name = "face";
  faces[1].label = 3;
  std::vector<BndBox> boxes;
  EXPECT_TRUE(calculateBoxFeatures(zeroMap(), 400, 300, faces, boxes));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].weight, 140.0f);
  EXPECT_EQ(boxes[0].salientCount, 200);
  EXPECT_EQ(boxes[0].centerX, 20);
  EXPECT_EQ(boxes[0].centerY, 25);
  EXPECT_EQ(boxes[1].centerX, 115);  // halves truncate
  EXPECT_EQ(boxes[1].centerY, 70);
  EXPECT_EQ(boxes[1].salientCount, 31 * 41);
  EXPECT_EQ(boxes[1].weight, static_cast<float>(31 * 41) * 0.7f);
  EXPECT_EQ(boxes[1].x, 100);
  EXPECT_EQ(boxes[1].height, 41);
  EXPECT_TRUE(boxes[1].flag);
  EXPECT_EQ(boxes[1].name, "face");
  EXPECT_EQ(boxes[1].label, 3);
}

TEST(BoxFeatures, FacesInsideRegionBoxesSetTheirCentre) {
  // Face centres (100, 50) and (201, 61): the mean truncates to (150, 55).
  const std::vector<BndBox> faces = {makeBox(90, 40, 20, 20), makeBox(191, 51, 21, 21),
                                     makeBox(300, 200, 10, 10)};
  std::vector<BndBox> boxes = {makeBox(90, 40, 122, 32),  // holds the first two, edges included
                               makeBox(290, 190, 40, 40), makeBox(295, 195, 20, 20),
                               makeBox(0, 0, 1, 300)};
  boxes[3].centerX = 7;
  boxes[3].weight = 2.5f;
  EXPECT_TRUE(calculateBoxFeatures(zeroMap(), 400, 300, faces, boxes));
  ASSERT_EQ(boxes.size(), 4u);  // every face lies in a region box: none appended
  EXPECT_EQ(boxes[0].centerX, 150);
  EXPECT_EQ(boxes[0].centerY, 55);
  // The third face counts for both boxes that hold it.
  EXPECT_EQ(boxes[1].centerX, 305);
  EXPECT_EQ(boxes[2].centerX, 305);
  EXPECT_EQ(boxes[2].centerY, 205);
  // A box of width 1 is left as it was.
  EXPECT_EQ(boxes[3].centerX, 7);
  EXPECT_EQ(boxes[3].weight, 2.5f);
  EXPECT_EQ(boxes[3].salientCount, 0);
}

TEST(BoxFeatures, SaliencyWeightedCentreCountAndWeight) {
  cv::Mat map = zeroMap();
  map.at<float>(6, 9) = 0.5f;    // inside the region (5, 3, 10, 12) at (4, 3)
  map.at<float>(8, 12) = 0.05f;  // inside at (7, 5), not salient
  map.at<float>(20, 20) = 1.0f;  // outside
  // 560 x 280: the box maps to cells (5, 3, 10, 12).
  std::vector<BndBox> boxes = {makeBox(100, 30, 200, 120)};
  calculateBoxFeatures(map, 560, 280, {}, boxes);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].salientCount, 1);
  EXPECT_EQ(boxes[0].weight, static_cast<float>(0.5 + static_cast<double>(0.05f)));
  // Centroid (2.35, 1.75) / 0.5501 = (4.272, 3.181) cells from the corner:
  // x = 560 * 9.272 / 28 = 185.44, y = 280 * 6.181 / 28 = 61.81.
  EXPECT_EQ(boxes[0].centerX, 185);
  EXPECT_EQ(boxes[0].centerY, 62);
}

TEST(BoxFeatures, EmptyRegionGetsTheScaledCorner) {
  // 9 pixels is under a cell (280 / 28): region (10, 5, 0, 4).
  cv::Mat map(28, 28, CV_32FC1, cv::Scalar(1.0f));
  std::vector<BndBox> boxes = {makeBox(105, 50, 9, 40)};
  calculateBoxFeatures(map, 280, 280, {}, boxes);
  EXPECT_EQ(boxes[0].weight, 0.0f);
  EXPECT_EQ(boxes[0].salientCount, 0);
  EXPECT_EQ(boxes[0].centerX, 100);
  EXPECT_EQ(boxes[0].centerY, 50);
}

TEST(BoxFeatures, BoxPastTheImageReadsOnlyTheMap) {
  cv::Mat map(28, 28, CV_32FC1, cv::Scalar(1.0f));
  std::vector<BndBox> boxes = {makeBox(250, 260, 100, 100), makeBox(-50, -50, 60, 60)};
  calculateBoxFeatures(map, 280, 280, {}, boxes);
  // Cells 25..27 x 26..27 and 0..0 x 0..0 of the map.
  EXPECT_EQ(boxes[0].salientCount, 3 * 2);
  EXPECT_EQ(boxes[0].weight, 6.0f);
  EXPECT_EQ(boxes[1].salientCount, 1);
}

}  // namespace
