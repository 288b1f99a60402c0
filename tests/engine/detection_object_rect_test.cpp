// The object rectangle, the 8-bit feature map and the object image: faces
// first, then the saliency boxes scored on the map.
#include <gtest/gtest.h>

#include <vector>

#include "engine/cadrix_app.h"
#include "tests/support/test_boxes.h"

namespace {

class ObjectRect : public ::testing::Test {
 protected:
  void setImage(int width, int height) {
    image_ = cv::Mat(height, width, CV_8UC3);
    // Random pixels will do, because these tests take their maps and boxes from the calls below
    // and not from the image content.
    cv::randu(image_, cv::Scalar::all(0), cv::Scalar::all(256));
    ASSERT_TRUE(engine_.setImage(image_));
  }
  // The engine keeps using the same pixel buffer as map_, which lets a test look at map_
  // afterwards to see whether the stored map was written to.
  void setMap(cv::Mat map) {
    map_ = map;
    engine_.setFeaturemap(map_);
  }
  void setBoxes(std::vector<BndBox> boxes) { engine_.setSaliencyBox(boxes, {}); }

  CadrixAPP engine_;
  cv::Mat image_;
  cv::Mat map_;
};

TEST_F(ObjectRect, NothingToGoOnIsZeroAndNotCached) {
  setImage(640, 480);
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.9f)));
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 0, 0));
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 0, 0));
  // A zero result is no cache entry: a box added later is found.
  setBoxes({makeBox(0, 0, 320, 240)});
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 320, 240));
}

TEST_F(ObjectRect, MainFaceWithoutAnEnclosingBoxGivesItsGrownRectangle) {
  setImage(640, 480);
  // The box ends at y 155 and the face at y 160, so the box does not enclose it.
  setBoxes({makeBox(90, 90, 65, 65)});  // does not hold the face's bottom edge
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(100, 100, 50, 60)));
  // The width is three face widths, one on each side: 100 - 50 = 50 and 3 x 50 = 150. The height
  // is four face heights, 4 x 60 = 240, with the top held at the image's upper edge.
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(50, 0, 150, 240));
}

TEST_F(ObjectRect, MainFaceInsideABoxGivesThatBoxHoweverTight) {
  setImage(640, 480);
  // The first box misses the face, and the second holds it with one pixel to spare on each side.
  // The third holds it too, but it comes later and is larger, and it does not win.
  setBoxes({makeBox(0, 0, 50, 50), makeBox(99, 99, 52, 62), makeBox(0, 0, 640, 480)});
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(100, 100, 50, 60)));
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(99, 99, 52, 62));
}

TEST_F(ObjectRect, EarliestOfEqualFacesIsTheMainFace) {
  setImage(640, 480);
  // The first face has area 25, the other two 3000 each. Size decides before order, and order
  // decides only between the equal ones.
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(10, 10, 5, 5)));
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(100, 100, 50, 60)));
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(400, 200, 60, 50)));
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(50, 0, 150, 240));
}

TEST_F(ObjectRect, FacesOfZeroAreaLeaveItToTheBoxes) {
  setImage(280, 280);
  cv::Mat map(28, 28, CV_32F, cv::Scalar(0.0f));
  map(cv::Rect(10, 10, 5, 5)).setTo(0.8f);
  setMap(map);
  setBoxes({makeBox(0, 0, 50, 50), makeBox(100, 100, 50, 50)});
  // Both faces are accepted at intake, but with area 0 neither can become the main face. The boxes
  // are then scored: the first covers only zeros, the second covers the 0.8 block.
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(10, 10, 0, 30)));
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(10, 10, 30, 0)));
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(100, 100, 50, 50));
}

// A 280 x 280 image: ten pixels per map cell.
TEST_F(ObjectRect, BoxesAreScoredByTheMeanAboveAFifthOfTheirPeak) {
  setImage(280, 280);
  cv::Mat map(28, 28, CV_32F, cv::Scalar(0.0f));
  map(cv::Rect(0, 0, 5, 5)).setTo(0.9f);     // box A: mean 0.9
  map(cv::Rect(10, 10, 5, 5)).setTo(0.15f);  // box B: one cell of 1.0, the rest
  map.at<float>(12, 12) = 1.0f;              // below a fifth: score 1.0
  map(cv::Rect(20, 0, 5, 5)).setTo(0.9f);    // box C: ties with A
  map(cv::Rect(0, 20, 8, 8)).setTo(5.0f);    // box D: too narrow for a cell
  setMap(map);
  setBoxes({makeBox(0, 0, 50, 50), makeBox(200, 0, 50, 50), makeBox(100, 100, 50, 50),
            makeBox(0, 200, 9, 80)});
  // Box B wins because its 0.15 cells lie below 0.2 x 1.0 and are left out of the mean. A plain
  // mean would be (24 x 0.15 + 1) / 25 = 0.184 and would lose to the 0.9 of A and C. Box D is 9
  // pixels wide, less than one cell, so the 5.0 beneath it does not count.
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(100, 100, 50, 50));
}

TEST_F(ObjectRect, EqualScoresKeepTheEarliestBox) {
  setImage(280, 280);
  cv::Mat map(28, 28, CV_32F, cv::Scalar(0.0f));
  map(cv::Rect(0, 0, 5, 5)).setTo(0.9f);
  map(cv::Rect(20, 0, 5, 5)).setTo(0.9f);
  setMap(map);
  // The box listed first lies further right on the map, so the result shows that list order
  // settles a tie, not position.
  setBoxes({makeBox(200, 0, 50, 50), makeBox(0, 0, 50, 50)});
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(200, 0, 50, 50));
}

TEST_F(ObjectRect, BoxesWithoutAPositivePeakHaveNoScore) {
  setImage(280, 280);
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.0f)));
  // The first box covers cells whose peak is 0, and the second is too small to cover a cell.
  // Neither gets a score, so the result stays zero.
  setBoxes({makeBox(0, 0, 50, 50), makeBox(0, 0, 9, 9)});
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 0, 0));
}

TEST_F(ObjectRect, NonZeroResultIsCachedUntilTheImageIsReleased) {
  setImage(640, 480);
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.9f)));
  setBoxes({makeBox(0, 0, 320, 240)});
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 320, 240));
  // A face normally goes before the boxes. It has no effect here because the stored rectangle is
  // returned before faces are looked at.
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(100, 100, 50, 60)));
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 320, 240)) << "a later face changes nothing";
  EXPECT_EQ(engine_.objectRect, cv::Rect(0, 0, 320, 240));
  engine_.releaseImage();
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 0, 0));
}

// A face with negative sides has a positive area and would become the main
// face, with an object rectangle outside the image: face intake refuses it.
TEST_F(ObjectRect, FaceWithReversedCornersIsRefusedAndTheBoxAnswers) {
  setImage(640, 480);
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.9f)));
  setBoxes({makeBox(0, 0, 320, 240)});
  EXPECT_FALSE(engine_.addFaceRoi(cv::Rect(600, 400, -160, -120)));
  EXPECT_EQ(engine_.findObjectRect(), cv::Rect(0, 0, 320, 240));
}

// Such a face can still come in as a whole face list; its grown rectangle
// has negative sides and paints nothing.
TEST_F(ObjectRect, FaceListWithNegativeSidesIsHandledWithoutHarm) {
  setImage(640, 480);
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.0f)));
  // This box spans the whole image, yet the answer below is the grown face rectangle and not this
  // box.
  setBoxes({makeBox(0, 0, 640, 480)});
  BndBox face;
  face.x = 200;
  face.y = 200;
  face.width = -40;
  face.height = -40;
  engine_.addFaceBndBoxs({face});
  const cv::Rect r = engine_.findObjectRect();
  EXPECT_TRUE(r.width < 0 && r.height < 0) << r;
  const cv::Mat features = engine_.getFeatureMap();
  ASSERT_EQ(features.size(), cv::Size(640, 480));
  EXPECT_EQ(cv::countNonZero(features), 0);
  EXPECT_TRUE(engine_.getObjectImage(100, 100).empty());
}

TEST_F(ObjectRect, FeatureMapIsTheMapAtInputSizeWithFacesPainted) {
  setImage(640, 480);
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.0f)));
  // With a zero map and no face the result is all zero, so whatever is set further down comes from
  // the painted faces.
  EXPECT_EQ(cv::countNonZero(engine_.getFeatureMap()), 0);

  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(100, 100, 50, 60)));  // the main face
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(120, 120, 40, 40)));
  const cv::Mat features = engine_.getFeatureMap();
  ASSERT_EQ(features.size(), cv::Size(640, 480));
  ASSERT_EQ(features.type(), CV_8UC1);
  cv::Mat expected = cv::Mat::zeros(480, 640, CV_8U);
  // Each face is painted with a margin of its own size on every side: 100 - 50 = 50 and 100 - 60 =
  // 40, with sides 3 x 50 and 3 x 60. The main face's grown rectangle comes on top and reaches
  // further up and down, from 0 to 240.
  expected(cv::Rect(50, 40, 150, 180)).setTo(255);  // main face, margin above as below
  expected(cv::Rect(80, 80, 120, 120)).setTo(255);  // second face
  expected(cv::Rect(50, 0, 150, 240)).setTo(255);   // main face grown
  EXPECT_EQ(cv::countNonZero(features != expected), 0);
  EXPECT_EQ(cv::countNonZero(map_), 0) << "the stored map is not changed";
}

TEST_F(ObjectRect, FeatureMapScalesValuesBy255) {
  setImage(100, 60);
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.4f)));
  const cv::Mat features = engine_.getFeatureMap();
  ASSERT_EQ(features.size(), cv::Size(100, 60));
  // 0.4 x 255 = 102, and a constant map stays constant when it is resized.
  EXPECT_EQ(cv::countNonZero(features != 102), 0);
  // The first result is still held here, so its memory cannot have been reused. Different
  // addresses therefore mean separate buffers.
  EXPECT_NE(features.data, engine_.getFeatureMap().data) << "a new map on every call";
}

TEST_F(ObjectRect, FeatureMapNeedsAMapAndAnImageSize) {
  setImage(100, 60);
  EXPECT_TRUE(engine_.getFeatureMap().empty());
  engine_.releaseImage();
  cv::Mat map(28, 28, CV_32F, cv::Scalar(0.5f));
  engine_.setFeaturemap(map);
  EXPECT_TRUE(engine_.getFeatureMap().empty());
}

TEST_F(ObjectRect, ObjectImageIsTheRegionOfTheWorkingImage) {
  setImage(960, 720);  // working image 480 x 360
  setMap(cv::Mat(28, 28, CV_32F, cv::Scalar(0.9f)));
  setBoxes({makeBox(100, 50, 300, 200)});
  const cv::Mat& work = engine_.procImg;
  // The working image is half the input size, so the box 100, 50, 300, 200 becomes 50, 25, 150,
  // 100.
  const cv::Rect region(50, 25, 150, 100);

  // A request for exactly the region's size returns a view, so writing to the result would change
  // the working image.
  const cv::Mat own = engine_.getObjectImage(150, 100);
  EXPECT_EQ(own.data, work(region).data) << "shared with the working image";
  EXPECT_EQ(own.size(), region.size());
  // A request one pixel wide is not resized: the region comes back at its own size, so callers
  // cannot rely on getting the size they asked for.
  const cv::Mat thin = engine_.getObjectImage(1, 50);
  EXPECT_EQ(thin.data, work(region).data);
  EXPECT_EQ(thin.size(), region.size());
  const cv::Mat resized = engine_.getObjectImage(64, 32);
  EXPECT_EQ(resized.size(), cv::Size(64, 32));
  // A 150-pixel region of a 480-pixel row would have gaps between its rows. Being continuous fits
  // a result with a buffer of its own.
  EXPECT_TRUE(resized.isContinuous());
}

TEST_F(ObjectRect, ObjectImageWithNothingFoundOrNoImageIsEmpty) {
  setImage(640, 480);
  EXPECT_TRUE(engine_.getObjectImage(10, 10).empty());
  engine_.releaseImage();
  // The rectangle is set by hand, so the missing image is the reason left for the empty result.
  engine_.objectRect = cv::Rect(0, 0, 10, 10);
  EXPECT_TRUE(engine_.getObjectImage(10, 10).empty());
}

}  // namespace
