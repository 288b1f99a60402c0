// The engine object: construction, image intake and its working size, faces,
// the result setters, the release line and the largest centred crop.
#include <android/log.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "engine/cadrix_app.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_boxes.h"

namespace {

// A BGR image whose pixels differ, so that a wrong copy or scale shows.
cv::Mat patternImage(int width, int height, int type = CV_8UC3) {
  cv::Mat image(height, width, type);
  // The upper bound of randu is exclusive, so 256 lets the pixels reach 255.
  cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
  return image;
}

// Gives the engine something derived from the current image, as the
// requests would.
void fillDerivedState(CadrixAPP& engine) {
  // Sets the feature map, both box lists, the object rectangle and one crop candidate to non-empty
  // values, so that a later reset or a wrongly kept value shows. Faces are left out; tests that
  // need one add it through addFaceRoi.
  cv::Mat map(28, 28, CV_32F, cv::Scalar(0.5f));
  engine.setFeaturemap(map);
  engine.setSaliencyBox({makeBox(1, 2, 3, 4)}, {makeBox(0, 5, 20, 1)});
  engine.objectRect = cv::Rect(1, 1, 10, 10);
  engine.cropCandidates.push_back(makeBox(0, 0, 8, 8));
}

// Returns the texts in the order they were logged. The checks inside are EXPECT because the
// function is not void, and a bad line adds its text to the failure message.
std::vector<std::string> releaseLines(const std::vector<cadrix::logcapture::Line>& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) {
    EXPECT_EQ(line.priority, ANDROID_LOG_INFO) << line.text;
    EXPECT_EQ(line.tag, "[KDL_2] ");
    texts.push_back(line.text);
  }
  return texts;
}

// These are the values to compare with after a release: image, sizes and results go back to what
// is listed here, while the threshold, network, buffers and mean pixel are settings that a release
// leaves as they are.
TEST(EngineObject, ConstructedState) {
  CadrixAPP engine;
  EXPECT_EQ(engine.cropAreaThreshold, 1.0f);
  EXPECT_TRUE(engine.detector.blobData.empty());
  EXPECT_TRUE(engine.detector.mapWidths.empty());
  EXPECT_EQ(engine.net, nullptr);
  EXPECT_EQ(engine.trainBuf, nullptr);
  EXPECT_EQ(engine.trainBufLen, 0);
  EXPECT_EQ(engine.deployBuf, nullptr);
  EXPECT_EQ(engine.deployBufLen, 0);
  EXPECT_EQ(engine.meanPixel, cv::Scalar(104, 117, 123, 0));
  EXPECT_TRUE(engine.procImg.empty());
  EXPECT_EQ(engine.orgWidth, 0);
  EXPECT_EQ(engine.orgHeight, 0);
  EXPECT_TRUE(engine.featureMap.empty());
  EXPECT_EQ(engine.objectRect, cv::Rect(0, 0, 0, 0));
  EXPECT_TRUE(engine.faceBoxes.empty());
  EXPECT_TRUE(engine.saliencyBoxes.empty());
  EXPECT_TRUE(engine.lineSaliencyBoxes.empty());
  EXPECT_TRUE(engine.cropCandidates.empty());
}

TEST(EngineObject, DestructorLeavesTheNetworkAlone) {
  // Not a network at all: deleting it would be caught by the sanitizers.
  static int notANetwork = 0;
  auto* engine = new CadrixAPP();
  // The address only stands in for a network and must not be dereferenced. Code on this path that
  // calls into the network would read an int as an object.
  engine->net = reinterpret_cast<caffe::Net<float>*>(&notANetwork);
  delete engine;
  EXPECT_EQ(notANetwork, 0);
}

// The expected working size is written out rather than computed, so the table itself fixes how
// sides are rounded.
struct WorkingSizeCase {
  int cols, rows;
  int workCols, workRows;
  bool shared;  // held without a copy
};

class WorkingSize : public ::testing::TestWithParam<WorkingSizeCase> {};

TEST_P(WorkingSize, LongSideIsAtMost480) {
  const WorkingSizeCase c = GetParam();
  cv::Mat image = patternImage(c.cols, c.rows);
  // A deep copy, needed twice: as the source of the expected resize and to show at the end that
  // the caller's pixels are unchanged.
  const cv::Mat original = image.clone();
  CadrixAPP engine;
  ASSERT_TRUE(engine.setImage(image));
  EXPECT_EQ(engine.orgWidth, c.cols);
  EXPECT_EQ(engine.orgHeight, c.rows);
  ASSERT_EQ(engine.procImg.size(), cv::Size(c.workCols, c.workRows));
  EXPECT_EQ(engine.procImg.type(), CV_8UC3);
  // Equal data pointers mean the working image is a header on the caller's buffer. In that case,
  // writing to one would change the other.
  EXPECT_EQ(engine.procImg.data == image.data, c.shared);
  if (!c.shared) {
    cv::Mat expected;
    // The comparison is exact, so the engine has to use the same target size and linear
    // interpolation as this call; another filter would fail the test.
    cv::resize(original, expected, cv::Size(c.workCols, c.workRows), 0, 0, cv::INTER_LINEAR);
    EXPECT_EQ(cv::norm(engine.procImg, expected, cv::NORM_INF), 0.0);
  }
  EXPECT_EQ(cv::norm(image, original, cv::NORM_INF), 0.0) << "the caller's image was written";
}

// The long side becomes 480 and the short side follows with its fraction cut off: 640 x 480 gives
// 480 x 360, and 481 x 480 gives 479 because 480 * 480 / 481 is about 479.002. For 5000 x 167 the
// short side is 16.03, cut to 16, the smallest accepted after shrinking. The 400 x 8 and 1 x 1
// images show that this minimum does not apply to an image that needs no shrinking.
INSTANTIATE_TEST_SUITE_P(Sizes, WorkingSize,
                         ::testing::Values(WorkingSizeCase{640, 480, 480, 360, false},
                                           WorkingSizeCase{1080, 1920, 270, 480, false},
                                           // Single precision truncates 479.99997.
                                           WorkingSizeCase{533, 533, 479, 480, false},
                                           WorkingSizeCase{1000, 1000, 480, 480, false},
                                           WorkingSizeCase{5000, 167, 480, 16, false},
                                           WorkingSizeCase{167, 5000, 16, 480, false},
                                           WorkingSizeCase{481, 480, 480, 479, false},
                                           WorkingSizeCase{480, 480, 480, 480, true},
                                           WorkingSizeCase{400, 8, 400, 8, true},
                                           WorkingSizeCase{1, 1, 1, 1, true}));

TEST(EngineObject, ShortSideBelow16IsRefusedKeepingTheSize) {
  // Each size would shrink to a short side below 16: 166 * 480 / 5000 is 15.9, cut to 15, and 10 *
  // 480 / 481 is cut to 9.
  const cv::Size refused[] = {{5000, 166}, {166, 5000}, {481, 10}};
  for (const cv::Size size : refused) {
    SCOPED_TRACE(testing::Message() << size);
    CadrixAPP engine;
    cv::Mat previous = patternImage(64, 48);
    // A valid image with a face and results goes in first, so the checks below show that a refused
    // image also clears what the previous one left behind.
    ASSERT_TRUE(engine.setImage(previous));
    ASSERT_TRUE(engine.addFaceRoi(cv::Rect(0, 0, 10, 10)));
    fillDerivedState(engine);

    cv::Mat image = patternImage(size.width, size.height);
    EXPECT_FALSE(engine.setImage(image));
    EXPECT_TRUE(engine.procImg.empty());
    // The original size is that of the refused image although no working image is held. Code that
    // needs pixels must therefore test procImg, not the width and height.
    EXPECT_EQ(engine.orgWidth, size.width);
    EXPECT_EQ(engine.orgHeight, size.height);
    EXPECT_TRUE(engine.faceBoxes.empty());
    EXPECT_TRUE(engine.featureMap.empty());
    EXPECT_TRUE(engine.saliencyBoxes.empty());
  }
}

TEST(EngineObject, EmptyImageChangesNothing) {
  CadrixAPP engine;
  cv::Mat image = patternImage(64, 48);
  ASSERT_TRUE(engine.setImage(image));
  ASSERT_TRUE(engine.addFaceRoi(cv::Rect(0, 0, 10, 10)));
  fillDerivedState(engine);

  // No data at all, zero rows, and zero columns: each has to count as empty.
  cv::Mat empties[] = {cv::Mat(), cv::Mat(0, 10, CV_8UC3), cv::Mat(10, 0, CV_8UC3)};
  cadrix::logcapture::begin();
  for (cv::Mat& empty : empties) EXPECT_FALSE(engine.setImage(empty));
  // A release logs a line, so an empty capture shows that the empty image is turned down before
  // the old one is released. With the order reversed, a bad call would lose the current image.
  EXPECT_TRUE(cadrix::logcapture::end().empty());
  EXPECT_EQ(engine.procImg.data, image.data);
  EXPECT_EQ(engine.orgWidth, 64);
  EXPECT_EQ(engine.faceBoxes.size(), 1u);
  EXPECT_FALSE(engine.featureMap.empty());
  EXPECT_EQ(engine.saliencyBoxes.size(), 1u);
  EXPECT_EQ(engine.cropCandidates.size(), 1u);
}

TEST(EngineObject, OneChannelImageBecomesBgrInANewBuffer) {
  // The first size is kept as it is; the second is shrunk to 480 x 360, so the conversion is
  // checked with and without scaling.
  const cv::Size sizes[] = {{40, 20}, {960, 720}};
  for (const cv::Size size : sizes) {
    SCOPED_TRACE(testing::Message() << size);
    cv::Mat gray = patternImage(size.width, size.height, CV_8UC1);
    const cv::Mat original = gray.clone();
    CadrixAPP engine;
    ASSERT_TRUE(engine.setImage(gray));
    ASSERT_EQ(engine.procImg.type(), CV_8UC3);
    // One byte per pixel has to become three, so the caller's buffer cannot be shared here even
    // when the size stays the same.
    EXPECT_NE(engine.procImg.data, gray.data);
    std::vector<cv::Mat> planes;
    cv::split(engine.procImg, planes);
    // Gray turned into BGR repeats the same value in the three channels, so comparing one plane
    // with the source is enough afterwards.
    EXPECT_EQ(cv::norm(planes[0], planes[1], cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(planes[0], planes[2], cv::NORM_INF), 0.0);
    cv::Mat expected = original;
    // Until this line, expected shares its pixels with original. The resize has another target
    // size and so allocates a new buffer, which keeps original intact for the last check.
    if (size.width > 480) cv::resize(original, expected, engine.procImg.size());
    EXPECT_EQ(cv::norm(planes[0], expected, cv::NORM_INF), 0.0);
    EXPECT_EQ(gray.channels(), 1);
    EXPECT_EQ(cv::norm(gray, original, cv::NORM_INF), 0.0);
  }
}

struct FaceCase {
  bool withImage;  // a 640 x 480 image, or none
  cv::Rect face;
  bool accepted;
};

class FaceIntake : public ::testing::TestWithParam<FaceCase> {};

// Faces are given and stored in the coordinates of the original image, not of the working image.
// The face reaching from x 600 to 640 is accepted although the working image is only 480 wide.
TEST_P(FaceIntake, FacesInsideTheImageAreKept) {
  const FaceCase c = GetParam();
  CadrixAPP engine;
  cv::Mat image = patternImage(640, 480);
  if (c.withImage) {
    ASSERT_TRUE(engine.setImage(image));
    ASSERT_TRUE(engine.addFaceRoi(cv::Rect(0, 0, 1, 1)));  // the new face goes after it
  }
  // This is 1 with an image, because of the face just added, and 0 without one. A refused face
  // must leave the count as it was.
  const size_t before = engine.faceBoxes.size();

  EXPECT_EQ(engine.addFaceRoi(c.face), c.accepted);
  ASSERT_EQ(engine.faceBoxes.size(), before + (c.accepted ? 1 : 0));
  if (c.accepted) {
    const BndBox& stored = engine.faceBoxes.back();
    EXPECT_EQ(cv::Rect(stored.x, stored.y, stored.width, stored.height), c.face);
    // addFaceRoi fills in the rectangle alone; the centre is not derived from it, and the other
    // fields keep their zero or empty values.
    EXPECT_EQ(stored.centerX, 0);
    EXPECT_EQ(stored.centerY, 0);
    EXPECT_EQ(stored.salientCount, 0);
    EXPECT_EQ(stored.label, 0);
    EXPECT_EQ(stored.weight, 0.0f);
    EXPECT_TRUE(stored.name.empty());
    EXPECT_TRUE(stored.values.empty());
    EXPECT_FALSE(stored.flag);
  }
}

// Edges may touch the border but not pass it: 600 + 40 is 640 and fits, 600 + 41 does not. With x
// 10 and width INT_MAX, the right edge no longer fits in 32 bits, so a plain int sum could not be
// relied on to refuse it. Without an image both limits are 0, which leaves the empty rectangle at
// the origin as the one accepted here.
INSTANTIATE_TEST_SUITE_P(
    Faces, FaceIntake,
    ::testing::Values(
        FaceCase{true, {600, 0, 40, 480}, true}, FaceCase{true, {0, 0, 640, 480}, true},
        FaceCase{true, {600, 0, 41, 10}, false}, FaceCase{true, {0, 470, 10, 11}, false},
        FaceCase{true, {-1, 0, 10, 10}, false}, FaceCase{true, {0, -1, 10, 10}, false},
        // A negative side (corners the wrong way round) is refused; a side of 0 is kept.
        FaceCase{true, {10, 10, -5, -5}, false}, FaceCase{true, {10, 10, -5, 5}, false},
        FaceCase{true, {10, 10, 5, -5}, false}, FaceCase{true, {0, 0, 0, 0}, true},
        FaceCase{true, {10, 10, 0, 20}, true}, FaceCase{true, {10, 10, 20, 0}, true},
        // Edges past INT_MAX lie outside every image.
        FaceCase{true, {10, 0, INT_MAX, 10}, false}, FaceCase{true, {0, INT_MAX, 10, 1}, false},
        FaceCase{false, {0, 0, 0, 0}, true}, FaceCase{false, {0, 0, 1, 0}, false}));

TEST(EngineObject, FacesAreNotMergedAndAddingOneResetsNothing) {
  CadrixAPP engine;
  cv::Mat image = patternImage(64, 48);
  ASSERT_TRUE(engine.setImage(image));
  fillDerivedState(engine);
  // The same rectangle three times gives three entries: duplicates are neither dropped nor joined.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(engine.addFaceRoi(cv::Rect(5, 5, 10, 10)));
  EXPECT_EQ(engine.faceBoxes.size(), 3u);
  EXPECT_FALSE(engine.featureMap.empty());
  EXPECT_EQ(engine.objectRect, cv::Rect(1, 1, 10, 10));
  EXPECT_EQ(engine.saliencyBoxes.size(), 1u);
  EXPECT_EQ(engine.lineSaliencyBoxes.size(), 1u);
  EXPECT_EQ(engine.cropCandidates.size(), 1u);
}

// Faces belong to one image. A caller has to set the image first and add its faces afterwards,
// since setting the image empties the list.
TEST(EngineObject, SetImageDropsTheFacesAndAllDerivedState) {
  CadrixAPP engine;
  cv::Mat first = patternImage(64, 48);
  ASSERT_TRUE(engine.setImage(first));
  ASSERT_TRUE(engine.addFaceRoi(cv::Rect(0, 0, 10, 10)));
  fillDerivedState(engine);

  cv::Mat second = patternImage(32, 32);
  ASSERT_TRUE(engine.setImage(second));
  EXPECT_TRUE(engine.faceBoxes.empty());
  EXPECT_TRUE(engine.featureMap.empty());
  EXPECT_EQ(engine.objectRect, cv::Rect(0, 0, 0, 0));
  EXPECT_TRUE(engine.saliencyBoxes.empty());
  EXPECT_TRUE(engine.lineSaliencyBoxes.empty());
  EXPECT_TRUE(engine.cropCandidates.empty());
  // At 32 x 32 nothing is scaled, so the engine now refers to the second image's own buffer.
  EXPECT_EQ(engine.procImg.data, second.data);
}

TEST(EngineObject, ReleaseKeepsEngineSettings) {
  static int notANetwork = 0;
  // The engine still points at this array when it is destroyed, so the test also relies on the
  // destructor not freeing trainBuf. Being declared first, the array outlives the engine.
  char buffer[4] = {};
  CadrixAPP engine;
  // A value other than the constructor's 1.0, so that a reset to the default would show.
  engine.cropAreaThreshold = 0.25f;
  engine.net = reinterpret_cast<caffe::Net<float>*>(&notANetwork);
  engine.trainBuf = buffer;
  engine.trainBufLen = 4;
  cv::Mat image = patternImage(64, 48);
  ASSERT_TRUE(engine.setImage(image));
  fillDerivedState(engine);

  EXPECT_TRUE(engine.releaseImage());
  EXPECT_TRUE(engine.procImg.empty());
  EXPECT_EQ(engine.orgWidth, 0);
  EXPECT_EQ(engine.orgHeight, 0);
  EXPECT_TRUE(engine.featureMap.empty());
  EXPECT_EQ(engine.objectRect, cv::Rect(0, 0, 0, 0));
  EXPECT_TRUE(engine.saliencyBoxes.empty());
  EXPECT_TRUE(engine.lineSaliencyBoxes.empty());
  EXPECT_TRUE(engine.cropCandidates.empty());
  EXPECT_EQ(engine.cropAreaThreshold, 0.25f);
  EXPECT_EQ(engine.net, reinterpret_cast<caffe::Net<float>*>(&notANetwork));
  EXPECT_EQ(engine.trainBuf, buffer);
  EXPECT_EQ(engine.trainBufLen, 4);
  EXPECT_EQ(engine.meanPixel, cv::Scalar(104, 117, 123, 0));
  engine.net = nullptr;
}

// There are seven lines because setImage releases before it takes the new image: three setImage
// calls and four direct releases. The middle number runs 0, 0, 480, 480, 480, 400, 400. It is the
// working width, 480 rather than the original 640, and it survives a release, so a second release
// in a row repeats it.
TEST(EngineObject, ReleaseLineReportsTheWidthOfTheWorkingImageLastHeld) {
  CadrixAPP engine;
  cadrix::logcapture::begin();
  engine.releaseImage();  // never held one
  cv::Mat large = patternImage(640, 480);
  engine.setImage(large);  // its own release first, then a 480-wide working image
  engine.releaseImage();
  engine.releaseImage();  // still the image last held
  cv::Mat thin = patternImage(400, 8);
  engine.setImage(thin);
  cv::Mat refused = patternImage(5000, 166);
  engine.setImage(refused);  // refused: 400 stays the last held
  engine.releaseImage();
  EXPECT_EQ(releaseLines(cadrix::logcapture::end()),
            (std::vector<std::string>{"procimg_released:0, 0,0", "procimg_released:0, 0,0",
                                      "procimg_released:0, 480,0", "procimg_released:0, 480,0",
                                      "procimg_released:0, 480,0", "procimg_released:0, 400,0",
                                      "procimg_released:0, 400,0"}));
}

TEST(EngineObject, ResultSetters) {
  CadrixAPP engine;
  cv::Mat map(28, 28, CV_32F, cv::Scalar(0.25f));
  EXPECT_TRUE(engine.setFeaturemap(map));
  EXPECT_EQ(engine.featureMap.data, map.data);  // shared, no copy

  std::vector<BndBox> boxes = {makeBox(1, 2, 3, 4), makeBox(5, 6, 7, 8)};
  // Name and values own memory of their own. Changing them after the call, further down, shows
  // that the engine holds full copies of the boxes and does not depend on the caller's vector.
  boxes[0].name = "saliency";
  boxes[0].values = {1.0f, 2.0f};
  const std::vector<BndBox> lines = {makeBox(0, 9, 30, 1)};
  // Placed directly in the list to show that setSaliencyBox leaves the faces alone.
  engine.faceBoxes.push_back(makeBox(0, 0, 2, 2));
  EXPECT_TRUE(engine.setSaliencyBox(boxes, lines));
  boxes[0].name = "changed";
  boxes[0].values.clear();
  ASSERT_EQ(engine.saliencyBoxes.size(), 2u);
  EXPECT_EQ(engine.saliencyBoxes[0].name, "saliency");
  EXPECT_EQ(engine.saliencyBoxes[0].values, (std::vector<float>{1.0f, 2.0f}));
  EXPECT_EQ(engine.saliencyBoxes[1].x, 5);
  ASSERT_EQ(engine.lineSaliencyBoxes.size(), 1u);
  EXPECT_EQ(engine.lineSaliencyBoxes[0].width, 30);
  EXPECT_EQ(engine.faceBoxes.size(), 1u);
  EXPECT_EQ(engine.featureMap.data, map.data);

  // Despite its name, this call replaces the list: the face pushed earlier is gone and 2 entries
  // remain, not 3. An empty list therefore clears the faces. addFaceRoi, in contrast, appends.
  EXPECT_TRUE(engine.addFaceBndBoxs({makeBox(1, 1, 4, 4), makeBox(2, 2, 4, 4)}));
  ASSERT_EQ(engine.faceBoxes.size(), 2u);
  EXPECT_EQ(engine.faceBoxes[1].x, 2);
  EXPECT_TRUE(engine.addFaceBndBoxs({}));
  EXPECT_TRUE(engine.faceBoxes.empty());
}

// The aspect is a ratio, so 4:3 and 8:6 must give the same crop. The expected rectangle is in
// original image coordinates.
struct CropCase {
  int width, height;
  int aspectW, aspectH;
  cv::Rect crop;
};

class MaxCenterCrop : public ::testing::TestWithParam<CropCase> {};

TEST_P(MaxCenterCrop, LargestCentredCropOfTheAspect) {
  const CropCase c = GetParam();
  CadrixAPP engine;
  // The size is set directly because the crop depends on these two fields and not on pixels. That
  // makes sizes such as INT_MAX x INT_MAX testable without such an image.
  engine.orgWidth = c.width;
  engine.orgHeight = c.height;
  EXPECT_EQ(engine.maxCenterCrop(c.aspectW, c.aspectH), c.crop);
}

// One side fills the image, the other follows the aspect, and the free space is halved. For 16:9
// in 640 x 480 the height is 640 * 9 / 16 = 360 and y is 120 / 2 = 60. For 641 it is 360.56,
// rounded to 361, and 119 / 2 gives 59. At 1:960 the width is exactly 0.5 and at 1:961 just below;
// both end up as 1, the first by rounding and the second by the minimum. An aspect with a zero or
// negative part gives the whole image.
INSTANTIATE_TEST_SUITE_P(
    Aspects, MaxCenterCrop,
    ::testing::Values(
        CropCase{640, 480, 1, 1, {80, 0, 480, 480}}, CropCase{640, 480, 16, 9, {0, 60, 640, 360}},
        CropCase{640, 480, 4, 3, {0, 0, 640, 480}}, CropCase{640, 480, 8, 6, {0, 0, 640, 480}},
        CropCase{640, 480, 3, 4, {140, 0, 360, 480}}, CropCase{640, 480, 0, 5, {0, 0, 640, 480}},
        CropCase{640, 480, 5, 0, {0, 0, 640, 480}}, CropCase{640, 480, -16, 9, {0, 0, 640, 480}},
        // Rounded side and a free space halved down.
        CropCase{641, 480, 16, 9, {0, 59, 641, 361}},
        CropCase{5000, 166, 1, 1, {2417, 0, 166, 166}}, CropCase{0, 0, 1, 1, {0, 0, 0, 0}},
        // Aspect values whose products overflow 32 bits.
        CropCase{640, 480, 16000000, 9000000, {0, 60, 640, 360}},
        CropCase{640, 480, INT_MAX, INT_MAX, {80, 0, 480, 480}},
        // A side that rounds to 0 is 1, centred; with no image there is no pixel to give.
        CropCase{640, 480, INT_MAX, 1, {0, 239, 640, 1}},
        CropCase{640, 480, 1, INT_MAX, {319, 0, 1, 480}},
        CropCase{640, 480, 1, 961, {319, 0, 1, 480}}, CropCase{640, 480, 1, 960, {319, 0, 1, 480}},
        CropCase{16, 16, 1, 1000000, {7, 0, 1, 16}}, CropCase{448, 336, 1000, 1, {0, 167, 448, 1}},
        CropCase{0, 0, 1, INT_MAX, {0, 0, 0, 0}},
        CropCase{INT_MAX, INT_MAX, 16, 9, {0, 469762048, INT_MAX, 1207959551}}));

}  // namespace
