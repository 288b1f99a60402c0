/*
 * Checks how a crop request is put together, by asking the engine for crops of one 640 x 480 image
 * and rebuilding the answers from the stage functions. A test adds faces, a map or saliency boxes,
 * calls cadrix, then looks at the crop and at the state left in the engine. The rebuild reads the
 * candidates, faces and map from that state, so it has to run after the request that fills them.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/test_boxes.h"
#include "engine/box_features.h"
#include "engine/cadrix_app.h"
#include "engine/crop_post_process.h"
#include "engine/fallback_crop.h"
#include "engine/fixed_aspect_crop.h"

namespace {

// A 640 x 480 image, held as it is (no working copy).
class CropRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = cv::Mat(480, 640, CV_8UC3, cv::Scalar(40, 90, 160));
    ASSERT_TRUE(engine_.setImage(image_));
  }

  // A map with one salient blob and two saliency boxes, as detection leaves them.
  void detected() {
    cv::Mat map = cv::Mat::zeros(28, 28, CV_32FC1);
    // A map cell is about 22.9 x 17.1 pixels, so the blob spans x 343 to 480 and y 137 to 309,
    // nearly the first saliency box; the second box lies on zeros.
    map(cv::Rect(15, 8, 6, 10)).setTo(0.8f);
    engine_.setFeaturemap(map);
    engine_.setSaliencyBox({makeBox(340, 130, 140, 180), makeBox(60, 300, 60, 40)},
                           {makeBox(0, 400, 640, 1)});
  }

  // What the request is made of, for the engine's current state.
  cv::Rect composed(int a, int b) {
    // The aspect reaches the search unreduced, so callers pass lowest terms. The fallback runs
    // just when the search finds nothing.
    const auto crops = smartAestheticCropping_AP(engine_.procImg, engine_.cropCandidates, 640, 480,
                                                 a, b, engine_.cropAreaThreshold, 3);
    const cv::Rect crop = crops.empty()
                              ? autoCrop_AP_BigSalinecy(engine_.cropCandidates, engine_.faceBoxes,
                                                        640, 480, engine_.featureMap, a, b)
                              : crops.front();
    return postProcess(engine_.cropCandidates, engine_.faceBoxes, crop, 640, 480);
  }

  cv::Mat image_;
  CadrixAPP engine_;
};

TEST_F(CropRequest, NonPositiveAspectIsTheWholeImage) {
  // The face would make a valid request store a map, so the empty members below show that these
  // requests return before building anything.
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(100, 100, 40, 40)));
  for (const auto& ab : {std::pair<int, int>{0, 5}, {-1, 1}, {3, 0}}) {
    EXPECT_EQ(engine_.cadrix(ab.first, ab.second), cv::Rect(0, 0, 640, 480));
  }
  EXPECT_TRUE(engine_.featureMap.empty());
  EXPECT_TRUE(engine_.cropCandidates.empty());
}

TEST_F(CropRequest, NoMapNoFacesIsTheLargestCentredCrop) {
  EXPECT_EQ(engine_.cadrix(4, 6), engine_.maxCenterCrop(4, 6));
  // 480 x 4 / 6 = 320 columns, leaving (640 - 320) / 2 = 160 on the left.
  EXPECT_EQ(engine_.cadrix(4, 6), cv::Rect(160, 0, 320, 480));
  EXPECT_EQ(engine_.cadrix(16, 9), cv::Rect(0, 60, 640, 360));
  EXPECT_TRUE(engine_.featureMap.empty());
  EXPECT_TRUE(engine_.cropCandidates.empty());
}

TEST_F(CropRequest, FacesWithoutMapStoreAZeroMap) {
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(300, 120, 20, 10)));
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(380, 100, 40, 40)));
  const cv::Rect crop = engine_.cadrix(1, 1);
  ASSERT_EQ(engine_.featureMap.size(), cv::Size(28, 28));
  ASSERT_EQ(engine_.featureMap.type(), CV_32FC1);
  EXPECT_EQ(cv::countNonZero(engine_.featureMap), 0);
  ASSERT_EQ(engine_.cropCandidates.size(), 2u);
  EXPECT_EQ(engine_.cropCandidates[0].weight, 140.0f);
  // The map is zero, so the count is the face's own area: 20 x 10 = 200.
  EXPECT_EQ(engine_.cropCandidates[0].salientCount, 200);
  EXPECT_EQ(engine_.cropCandidates[1].salientCount, 1600);
  EXPECT_EQ(crop.size(), cv::Size(480, 480));
  EXPECT_EQ(crop, composed(1, 1));
}

TEST_F(CropRequest, AspectIsReduced) {
  detected();
  const cv::Rect twoThree = engine_.cadrix(2, 3);
  EXPECT_EQ(engine_.cadrix(4, 6), twoThree);
  EXPECT_EQ(engine_.cadrix(40, 60), twoThree);
  EXPECT_EQ(twoThree, composed(2, 3));
  EXPECT_EQ(twoThree.size(), cv::Size(320, 480));
  // The common divisor is 120: 1920 / 120 = 16 and 1080 / 120 = 9.
  EXPECT_EQ(engine_.cadrix(1920, 1080), composed(16, 9));
}

TEST_F(CropRequest, CandidatesServeEveryAspect) {
  detected();
  const cv::Rect wide = engine_.cadrix(16, 9);
  // Saliency boxes with their features, then the line box.
  ASSERT_EQ(engine_.cropCandidates.size(), 3u);
  EXPECT_GT(engine_.cropCandidates[0].weight, 0.0f);
  EXPECT_EQ(engine_.cropCandidates[2].height, 1);
  EXPECT_EQ(wide, composed(16, 9));
  // A copy, so that the next request can be compared with the list as it was.
  const std::vector<BndBox> built = engine_.cropCandidates;

  // A face added now reaches only the placement and the post-processing.
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(40, 40, 60, 60)));
  const cv::Rect square = engine_.cadrix(1, 1);
  ASSERT_EQ(engine_.cropCandidates.size(), built.size());
  for (size_t i = 0; i < built.size(); ++i) {
    EXPECT_EQ(rectOf(engine_.cropCandidates[i]), rectOf(built[i]));
    EXPECT_EQ(engine_.cropCandidates[i].weight, built[i].weight);
  }
  EXPECT_EQ(square, composed(1, 1));
  // The face pulls the crop to the left edge.
  EXPECT_EQ(square.x, 0);
}

TEST_F(CropRequest, EmptyCandidatesAreBuiltAgain) {
  cv::Mat map = cv::Mat::zeros(28, 28, CV_32FC1);
  engine_.setFeaturemap(map);
  EXPECT_EQ(engine_.cadrix(1, 1), cv::Rect(80, 0, 480, 480));  // the fallback's centred crop
  EXPECT_TRUE(engine_.cropCandidates.empty());
  // The first request left the list empty, which must not count as already built, or this box
  // would never become a candidate.
  engine_.setSaliencyBox({makeBox(20, 20, 100, 100)}, {});
  engine_.cadrix(1, 1);
  EXPECT_EQ(engine_.cropCandidates.size(), 1u);
}

}  // namespace
