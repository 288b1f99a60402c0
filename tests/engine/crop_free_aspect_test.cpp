#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "tests/support/test_boxes.h"
#include "engine/crop_energy.h"
#include "engine/free_aspect_crop.h"

namespace {

bool holds(const cv::Rect& crop, const cv::Rect& focus) { return (crop & focus) == focus; }

TEST(FreeAspectCrop, GridWithMinAreaZero) {
  // 100 x 80: pitch 4, first sides above 20. The focus box ends at (52, 40),
  // so columns x < 32 (8), rows y < 20 (5), right edges 52..100 (13) and
  // bottom edges 40..80 (11) are scored; x 32 would still give large enough
  // crops.
  const std::vector<BndBox> boxes = {makeCentredRegion(40, 30, 12, 10)};
  const auto crops = smartAestheticCropping2(cv::Mat(), boxes, 100, 80, 0.0f, 100000);
  EXPECT_EQ(crops.size(), 8u * 5u * 13u * 11u);
  float last = -1.0f;
  for (const cv::Rect& r : crops) {
    EXPECT_LT(r.x, 32);
    EXPECT_LT(r.y, 20);
    EXPECT_EQ(r.x % 4, 0);
    EXPECT_TRUE(holds(r, cv::Rect(40, 30, 12, 10))) << r;
    const float e = getAestheticEenergy(r, boxes);
    EXPECT_LE(last, e);
    last = e;
  }
  // Half the image at least: fewer, all large enough.
  const auto half = smartAestheticCropping2(cv::Mat(), boxes, 100, 80, 0.5f, 100000);
  EXPECT_LT(half.size(), crops.size());
  for (const cv::Rect& r : half) EXPECT_GE(r.area(), 4000);
}

TEST(FreeAspectCrop, LinesOnlyHoldTheCentralNinth) {
  const std::vector<BndBox> lines = {makeBox(0, 30, 100, 1), makeBox(70, 0, 1, 80)};
  const auto crops = smartAestheticCropping2(cv::Mat(), lines, 120, 90, 0.0f, 1000);
  ASSERT_FALSE(crops.empty());
  for (const cv::Rect& r : crops) EXPECT_TRUE(holds(r, cv::Rect(40, 30, 40, 30))) << r;
}

TEST(FreeAspectCrop, Empty) {
  const std::vector<BndBox> boxes = {makeCentredRegion(40, 30, 10, 10)};
  EXPECT_TRUE(smartAestheticCropping2(cv::Mat(), {}, 100, 80, 0.0f, 5).empty());
  EXPECT_TRUE(smartAestheticCropping2(cv::Mat(), boxes, 100, 80, 0.0f, 0).empty());
  EXPECT_TRUE(smartAestheticCropping2(cv::Mat(), boxes, 100, 80, 1.1f, 5).empty());
}

TEST(FreeAspectCrop, ShortSideUnderTwentyEnds) {
  const std::vector<BndBox> boxes = {makeCentredRegion(30, 5, 6, 6)};
  const auto crops = smartAestheticCropping2(cv::Mat(), boxes, 60, 16, 0.0f, 50);
  EXPECT_EQ(crops.size(), 50u);
  for (const cv::Rect& r : crops) EXPECT_TRUE(holds(r, cv::Rect(30, 5, 6, 6))) << r;
}

// A dark image with a bright vertical stripe at column 50; tables at scale 1
// for a 200 x 100 input (table sizes 200 x 100).
cv::Mat stripeImage() {
  cv::Mat image(99, 199, CV_8UC3, cv::Scalar::all(0));
  image.col(50).setTo(cv::Scalar::all(255));
  return image;
}

TEST(SumOfGrad, PrefixTables) {
  cv::Mat rowTable(1, 1, CV_8U, cv::Scalar(7)), colTable;
  EXPECT_FALSE(getSumofGrad(cv::Mat(2, 10, CV_8UC3, cv::Scalar::all(9)), rowTable, colTable));
  EXPECT_FALSE(getSumofGrad(cv::Mat(10, 2, CV_8UC3, cv::Scalar::all(9)), rowTable, colTable));
  EXPECT_FALSE(getSumofGrad(cv::Mat(10, 10, CV_8UC1, cv::Scalar(9)), rowTable, colTable));
  EXPECT_EQ(rowTable.at<uint8_t>(0, 0), 7);  // untouched
  EXPECT_TRUE(colTable.empty());

  cv::Mat image(7, 9, CV_8UC3);
  cv::randu(image, 0, 255);
  ASSERT_TRUE(getSumofGrad(image, rowTable, colTable));
  ASSERT_EQ(rowTable.size(), cv::Size(10, 8));
  ASSERT_EQ(colTable.size(), cv::Size(10, 8));
  ASSERT_EQ(rowTable.type(), CV_32FC1);
  cv::Mat gray, blurred, gx, gy;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(gray, blurred, cv::Size(3, 3), 0);
  cv::Sobel(blurred, gx, CV_16S, 1, 0);
  cv::Sobel(blurred, gy, CV_16S, 0, 1);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rowTable.at<float>(i, 0), 0.0f);
    EXPECT_EQ(colTable.at<float>(i, 0), 0.0f);
  }
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(rowTable.at<float>(0, j), 0.0f);
    EXPECT_EQ(colTable.at<float>(0, j), 0.0f);
  }
  // Row sums along image rows, column sums down image columns.
  for (int r = 0; r < 7; ++r) {
    float rowSum = 0.0f;
    for (int c = 0; c < 9; ++c) {
      rowSum += static_cast<float>(std::abs(gx.at<int16_t>(r, c)) + std::abs(gy.at<int16_t>(r, c)));
      EXPECT_EQ(rowTable.at<float>(r + 1, c + 1), rowSum) << r << "," << c;
    }
  }
  for (int c = 0; c < 9; ++c) {
    float colSum = 0.0f;
    for (int r = 0; r < 7; ++r) {
      colSum += static_cast<float>(std::abs(gx.at<int16_t>(r, c)) + std::abs(gy.at<int16_t>(r, c)));
      EXPECT_EQ(colTable.at<float>(r + 1, c + 1), colSum) << r << "," << c;
    }
  }
}

TEST(FinetuningRect, MovesTheBorderOffAnEdge) {
  cv::Mat rowTable, colTable;
  ASSERT_TRUE(getSumofGrad(stripeImage(), rowTable, colTable));
  // The left edge lies on the stripe; shifts of 2 within 10 reach x 54, the
  // first position whose border crosses no gradient.
  EXPECT_EQ(finetuningRect(rowTable, colTable, 200, 100, {50, 10, 100, 60}, 10, 1.1f),
            cv::Rect(54, 0, 100, 60));
  // Within 20 the shifts go by 4: x 30, 34, ..., 54.
  EXPECT_EQ(finetuningRect(rowTable, colTable, 200, 100, {50, 10, 100, 60}, 20, 1.1f),
            cv::Rect(54, 0, 100, 60));
  // A border already on flat ground stays.
  EXPECT_EQ(finetuningRect(rowTable, colTable, 200, 100, {80, 10, 100, 60}, 10, 1.1f),
            cv::Rect(80, 10, 100, 60));
}

TEST(FinetuningRect, UnchangedWithoutMatchingTables) {
  cv::Mat rowTable, colTable;
  const cv::Rect rect(10, 5, 50, 10);
  EXPECT_EQ(finetuningRect(rowTable, colTable, 100, 20, rect, 5, 1.1f), rect);
  // A 100 x 20 image taken at its own size: scales 1.01 and 1.05.
  cv::Mat image(20, 100, CV_8UC3);
  cv::randu(image, 0, 255);
  ASSERT_TRUE(getSumofGrad(image, rowTable, colTable));
  EXPECT_EQ(finetuningRect(rowTable, colTable, 100, 20, rect, 5, 1.1f), rect);
  EXPECT_EQ(finetuningRect(rowTable, colTable.colRange(0, 50), 100, 20, rect, 5, 1.1f), rect);
  EXPECT_EQ(finetuningRect(rowTable, colTable, 0, 20, rect, 5, 1.1f), rect);
  // Sizes that vanish in table units.
  ASSERT_TRUE(getSumofGrad(stripeImage(), rowTable, colTable));
  EXPECT_EQ(finetuningRect(rowTable, colTable, 200, 100, {3, 3, 0, 20}, 5, 1.1f),
            cv::Rect(3, 3, 0, 20));
  EXPECT_EQ(finetuningRect(rowTable, colTable, 200, 100, {3, 3, 20, -4}, 5, 1.1f),
            cv::Rect(3, 3, 20, -4));
}

TEST(FinetuningRect, ScalesEndForAnyMaxScale) {
  cv::Mat rowTable, colTable;
  ASSERT_TRUE(getSumofGrad(stripeImage(), rowTable, colTable));
  for (float maxScale : {1.1f, 0.99995f, 1e-6f, 1e6f, 0.0f, -0.5f, -3.0f}) {
    const cv::Rect r = finetuningRect(rowTable, colTable, 200, 100, {40, 20, 60, 60}, 3, maxScale);
    EXPECT_GE(r.x, 0) << maxScale;
    EXPECT_GE(r.y, 0) << maxScale;
    EXPECT_LE(r.x + r.width, 200) << maxScale;
    EXPECT_LE(r.y + r.height, 100) << maxScale;
    EXPECT_EQ(r.width, r.height) << maxScale;  // square stays square
  }
}

TEST(FreeAspectCrop, RefinementWiring) {
  // The search equals its unrefined list, each entry refined on the image's
  // tables with a tenth of its width and scale 1.1, taken when its energy is
  // below 1.1 times the old one, then sorted stably.
  cv::Mat image(60, 80, CV_8UC3);
  cv::randu(image, 0, 255);
  cv::GaussianBlur(image, image, cv::Size(5, 5), 0);
  const std::vector<BndBox> boxes = {makeCentredRegion(150, 100, 60, 50),
                                     makeCentredRegion(260, 120, 40, 40), makeBox(0, 200, 300, 1)};
  const int W = 400, H = 300, n = 6;
  const auto unrefined = smartAestheticCropping2(cv::Mat(), boxes, W, H, 0.2f, n);
  ASSERT_EQ(unrefined.size(), static_cast<size_t>(n));
  cv::Mat rowTable, colTable;
  ASSERT_TRUE(getSumofGrad(image, rowTable, colTable));
  std::vector<KeptCrop> expected;
  int replaced = 0;
  for (const cv::Rect& r : unrefined) {
    const float e = getAestheticEenergy(r, boxes);
    const cv::Rect refined = finetuningRect(rowTable, colTable, W, H, r, r.width / 10, 1.1f);
    const float e2 = getAestheticEenergy(refined, boxes);
    if (e2 < 1.1f * e) {
      expected.push_back({refined, e2});
      replaced += refined != r;
    } else {
      expected.push_back({r, e});
    }
  }
  EXPECT_GT(replaced, 0);
  sortKeptCrops(expected);
  EXPECT_EQ(smartAestheticCropping2(image, boxes, W, H, 0.2f, n), keptRects(expected));
}

}  // namespace
