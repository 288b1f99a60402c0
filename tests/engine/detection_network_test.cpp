// Saliency detection through small networks whose layer 48 outputs a map the
// test chooses, whatever the image.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "engine/cadrix_app.h"
#include "engine/line_saliency.h"
#include "model/net.h"
#include "model/net_builder.h"
#include "tests/support/log_capture.h"

namespace {

using cadrix::testnet::MapNetOptions;

// Compared as the whole log text, so the trailing newline is part of the expectation.
constexpr const char* kModelError = "caffe model or FEATURE_LAYER_IDX error\n";

// The network must exist before trained weights can be copied into it, so the deploy bytes are
// parsed first and the train bytes second.
std::unique_ptr<caffe::Net<float>> buildNet(cadrix::testnet::ModelBuffers& model) {
  auto net = std::make_unique<caffe::Net<float>>(model.deployBytes.data(),
                                                 static_cast<int>(model.deployBytes.size()));
  net->CopyTrainedLayersFrom(model.trainBytes.data(), static_cast<int>(model.trainBytes.size()));
  return net;
}

std::unique_ptr<caffe::Net<float>> mapNetwork(const std::vector<float>& map,
                                              const MapNetOptions& options = {}) {
  auto model = cadrix::testnet::mapNet(map, options);
  return buildNet(model);
}

// A 28 x 28 map of `background` with a block of `value` over cells.
std::vector<float> blockMap(cv::Rect cells, float value, float background = 0.05f) {
  // Cells are stored row by row. The block must lie inside the 28 x 28 grid, because the loops
  // below write without a bounds check. The default background of 0.05 stays under a fifth of the
  // peaks that the tests expect to be boxed (0.2 x 0.7 = 0.14), so it never joins the block's
  // region.
  std::vector<float> map(28 * 28, background);
  for (int y = cells.y; y < cells.br().y; ++y)
    for (int x = cells.x; x < cells.br().x; ++x) map[y * 28 + x] = value;
  return map;
}

// A square of strong, dense edges on a gray ground, and below it a horizon
// over most of the width (an edge across the full width is no line).
cv::Mat scene(int width, int height) {
  cv::Mat img(height, width, CV_8UC3, cv::Scalar(90, 100, 110));
  img(cv::Rect(width / 10, height * 3 / 5, width * 8 / 10, height - height * 3 / 5))
      .setTo(cv::Scalar(30, 60, 40));
  // For 640 x 480 the square covers x 213 to 372 and y 120 to 239, well above the band that starts
  // at y 288, so the object's edges and the horizon do not run into each other.
  const cv::Rect object(width / 3, height / 4, width / 4, height / 4);
  for (int r = object.y; r < object.br().y; ++r)
    for (int c = object.x; c < object.br().x; ++c)
      img.at<cv::Vec3b>(r, c) =
          ((r / 6 + c / 6) % 2) ? cv::Vec3b(20, 40, 230) : cv::Vec3b(200, 220, 60);
  return img;
}

// The comparison is bitwise and has no tolerance. It goes row by row because a matrix may be a
// view with gaps between its rows, and those bytes must not be compared.
bool sameMat(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  for (int r = 0; r < a.rows; ++r)
    if (std::memcmp(a.ptr(r), b.ptr(r), a.cols * a.elemSize()) != 0) return false;
  return true;
}

cv::Rect rectOf(const BndBox& b) { return cv::Rect(b.x, b.y, b.width, b.height); }

std::vector<cv::Rect> rectsOf(const std::vector<BndBox>& boxes) {
  std::vector<cv::Rect> out;
  for (const BndBox& b : boxes) out.push_back(rectOf(b));
  return out;
}

std::vector<std::string> texts(const std::vector<cadrix::logcapture::Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

// The Mat header only borrows the vector's memory, so the clone is what makes the result
// independent of it. The const_cast is harmless here since nothing writes through the header.
cv::Mat mapOf(const std::vector<float>& values) {
  return cv::Mat(28, 28, CV_32F, const_cast<float*>(values.data())).clone();
}

// The engine does not own its network; the fixture detaches it.
class Detection : public ::testing::Test {
 protected:
  // Assigning net_ destroys the network attached before, and for that moment engine_.net still
  // points to it. The next line must follow at once, before the engine is used again.
  void attach(std::unique_ptr<caffe::Net<float>> net) {
    net_ = std::move(net);
    engine_.net = net_.get();
  }
  // Keeping the header in image_ holds the pixels alive as long as the fixture. A failing ASSERT
  // in this helper leaves only the helper, so the calling test runs on.
  void setImage(cv::Mat img) {
    image_ = img;
    ASSERT_TRUE(engine_.setImage(image_));
  }
  // Members are destroyed in reverse order, net_ before engine_. Clearing the pointer here keeps
  // the engine's destructor from seeing a network that is already gone.
  void TearDown() override { engine_.net = nullptr; }

  CadrixAPP engine_;
  std::unique_ptr<caffe::Net<float>> net_;
  cv::Mat image_;
};

TEST_F(Detection, OnePeakGivesOneBoxInTheCallersCoordinates) {
  const std::vector<float> map = blockMap(cv::Rect(10, 8, 5, 5), 0.9f);
  attach(mapNetwork(map));
  setImage(scene(640, 480));
  // Capturing starts after the image is set, so the expected list holds only what detection itself
  // logs.
  cadrix::logcapture::begin();
  ASSERT_TRUE(engine_.detectSaliencyMap());
  EXPECT_EQ(texts(cadrix::logcapture::end()),
            std::vector<std::string>(
                {"CObjectDetection_init:index_size1,top_vects_size:49,_index_size:1"}));

  EXPECT_TRUE(sameMat(engine_.featureMap, mapOf(map)));
  ASSERT_EQ(engine_.saliencyBoxes.size(), 1u);
  const BndBox& b = engine_.saliencyBoxes[0];
  // Each edge is scaled and truncated on its own, and the size is the difference. Cells 10 to 14
  // end at edge 15, so x runs from 6400 / 28 = 228 to 9600 / 28 = 342, and y from 137 to 222,
  // which makes a box of 114 x 85.
  const int left = 640 * 10 / 28, right = 640 * 15 / 28;
  const int top = 480 * 8 / 28, bottom = 480 * 13 / 28;
  EXPECT_EQ(rectOf(b), cv::Rect(left, top, right - left, bottom - top));
  EXPECT_EQ(b.label, 0);
  EXPECT_EQ(b.name, "saliency");
  EXPECT_TRUE(engine_.lineSaliencyBoxes.empty());
  EXPECT_EQ(engine_.detector.mapWidths, std::vector<int>({28}));
  EXPECT_EQ(engine_.detector.mapChannels, std::vector<int>({1}));
}

TEST_F(Detection, FullMapRegionCoversLandscapeAndPortraitImages) {
  // With different width and height, a swap of the two sides in scaling would show up in at least
  // one orientation.
  for (cv::Size size : {cv::Size(640, 480), cv::Size(480, 640)}) {
    attach(mapNetwork(blockMap(cv::Rect(0, 0, 28, 28), 0.8f)));
    setImage(scene(size.width, size.height));
    ASSERT_TRUE(engine_.detectSaliencyMap());
    EXPECT_EQ(rectsOf(engine_.saliencyBoxes),
              std::vector<cv::Rect>({{0, 0, size.width, size.height}}));
  }
}

TEST_F(Detection, WeakMapWithoutFacesFallsBackToGradientAndLines) {
  // A peak of 0.49 lies just under the 0.5 that a map must reach, and no face has been added, so
  // the engine has to take the gradient and line road.
  attach(mapNetwork(blockMap(cv::Rect(10, 8, 5, 5), 0.49f)));
  setImage(scene(640, 480));
  ASSERT_TRUE(engine_.detectSaliencyMap());

  const cv::Mat work = engine_.procImg;
  // The expectation is rebuilt from the engine's own working image with a separate detector. That
  // detector needs the 28 x 28 size record, since without one its boxes could not be scaled and
  // none would be returned.
  CObjectDetection reference(32);
  reference.mapWidths = {28};
  reference.mapHeights = {28};
  const cv::Mat gradient = reference.getFeaturemapbyGradient(work, 28, 28);
  EXPECT_TRUE(sameMat(engine_.featureMap, gradient));
  const auto expected = reference.mergeOverlapBox(
      reference.extractBndBoxContour({gradient}, 112, 112, 0, 1, 640, 480, 0.2f, 0.5f), 0.5f);
  // Without this check two empty lists would compare equal and the test would pass without
  // exercising the fallback. The check on the lines further down serves the same purpose.
  EXPECT_FALSE(expected.empty()) << "the textured square makes a gradient box";
  EXPECT_EQ(rectsOf(engine_.saliencyBoxes), rectsOf(expected));
  const auto lines = extractLineSaliency(work, 640, 480);
  EXPECT_FALSE(lines.empty()) << "the horizon makes a line";
  EXPECT_EQ(rectsOf(engine_.lineSaliencyBoxes), rectsOf(lines));
}

TEST_F(Detection, WeakMapWithAFaceIsStoredWithoutBoxes) {
  const std::vector<float> map = blockMap(cv::Rect(10, 8, 5, 5), 0.49f);
  attach(mapNetwork(map));
  setImage(scene(640, 480));
  // The map is the same weak one that triggers the fallback in the test above. The face alone
  // makes the difference: the network's map is then stored as it is, and neither kind of box is
  // produced.
  ASSERT_TRUE(engine_.addFaceRoi(cv::Rect(300, 100, 60, 60)));
  ASSERT_TRUE(engine_.detectSaliencyMap());
  EXPECT_TRUE(sameMat(engine_.featureMap, mapOf(map)));
  EXPECT_TRUE(engine_.saliencyBoxes.empty());
  EXPECT_TRUE(engine_.lineSaliencyBoxes.empty());
}

TEST_F(Detection, TwoRunsStoreTheSameResults) {
  attach(mapNetwork(blockMap(cv::Rect(3, 3, 6, 4), 0.7f)));
  setImage(scene(400, 300));
  ASSERT_TRUE(engine_.detectSaliencyMap());
  // The clone detaches the first result. If the second run wrote into the same buffer, a plain
  // header would compare that buffer with itself.
  const cv::Mat firstMap = engine_.featureMap.clone();
  const auto firstBoxes = rectsOf(engine_.saliencyBoxes);
  ASSERT_TRUE(engine_.detectSaliencyMap());
  EXPECT_TRUE(sameMat(engine_.featureMap, firstMap));
  EXPECT_EQ(rectsOf(engine_.saliencyBoxes), firstBoxes);

  // The fallback road too.
  attach(mapNetwork(blockMap(cv::Rect(3, 3, 6, 4), 0.3f)));
  ASSERT_TRUE(engine_.detectSaliencyMap());
  const cv::Mat fallbackMap = engine_.featureMap.clone();
  const auto boxes = rectsOf(engine_.saliencyBoxes);
  const auto lines = rectsOf(engine_.lineSaliencyBoxes);
  ASSERT_TRUE(engine_.detectSaliencyMap());
  EXPECT_TRUE(sameMat(engine_.featureMap, fallbackMap));
  EXPECT_EQ(rectsOf(engine_.saliencyBoxes), boxes);
  EXPECT_EQ(rectsOf(engine_.lineSaliencyBoxes), lines);
}

TEST_F(Detection, FortyEightLayersAreRefusedFortyNineAccepted) {
  MapNetOptions options;
  // Layer index 48 exists only from 49 layers on, so 48 layers is the largest network that must be
  // refused.
  options.layers = 48;
  attach(mapNetwork(blockMap(cv::Rect(10, 8, 5, 5), 0.9f), options));
  setImage(scene(640, 480));
  // Results are planted before the failing run, so that the checks can tell "left alone" from
  // "cleared".
  cv::Mat previous(28, 28, CV_32F, cv::Scalar(0.25f));
  engine_.setFeaturemap(previous);
  BndBox kept;
  kept.width = 7;
  engine_.setSaliencyBox({kept}, {kept});
  cadrix::logcapture::begin();
  EXPECT_FALSE(engine_.detectSaliencyMap());
  const auto lines = cadrix::logcapture::end();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, kModelError);
  EXPECT_EQ(lines[0].priority, 4);
  EXPECT_EQ(lines[0].tag, "[KDL_2] ");
  // Equal data pointers show that the engine still holds this very buffer, not an equal copy.
  EXPECT_EQ(engine_.featureMap.data, previous.data) << "nothing stored";
  EXPECT_EQ(engine_.saliencyBoxes.size(), 1u);
  EXPECT_EQ(engine_.lineSaliencyBoxes.size(), 1u);

  options.layers = 49;
  attach(mapNetwork(blockMap(cv::Rect(10, 8, 5, 5), 0.9f), options));
  EXPECT_TRUE(engine_.detectSaliencyMap());
}

// The map must not be read past the blob of layer 48.
TEST_F(Detection, FeatureOutputTooSmallIsRefused) {
  MapNetOptions options;
  // The output holds 27 x 27 = 729 values, while a 28 x 28 map needs 784.
  options.mapSize = 27;
  attach(mapNetwork(std::vector<float>(27 * 27, 0.9f), options));
  setImage(scene(640, 480));
  cadrix::logcapture::begin();
  EXPECT_FALSE(engine_.detectSaliencyMap());
  EXPECT_EQ(texts(cadrix::logcapture::end()), std::vector<std::string>({kModelError}));
  EXPECT_TRUE(engine_.featureMap.empty());
}

TEST_F(Detection, InputBlobTooSmallIsRefusedBeforeAnythingIsWritten) {
  auto model = cadrix::testnet::mapNet(blockMap(cv::Rect(10, 8, 5, 5), 0.9f));
  // Only the input and its first pooling are shrunk. Kernel and stride follow the input down to
  // 56, so one pooling window still covers it exactly and the network can be built.
  model.deploy.set_input_dim(2, 56);
  model.deploy.set_input_dim(3, 56);
  model.deploy.mutable_layers(0)->mutable_pooling_param()->set_kernel_size(56);
  model.deploy.mutable_layers(0)->mutable_pooling_param()->set_stride(56);
  // buildNet reads the serialized bytes, not the message, so the edits above take effect only
  // after serializing again.
  model.deployBytes = cadrix::testnet::serialize(model.deploy);
  attach(buildNet(model));
  ASSERT_EQ(net_->input_blobs().size(), 1u);
  ASSERT_EQ(net_->input_blobs()[0]->count(), 3 * 56 * 56);
  float* input = net_->input_blobs()[0]->mutable_cpu_data();
  // The value 7 marks the blob. If it is still in place after the refused run, the size was
  // checked before any pixel was copied.
  for (int i = 0; i < 3 * 56 * 56; ++i) input[i] = 7.0f;
  setImage(scene(640, 480));
  cadrix::logcapture::begin();
  EXPECT_FALSE(engine_.detectSaliencyMap());
  EXPECT_EQ(texts(cadrix::logcapture::end()), std::vector<std::string>({kModelError}));
  for (int i = 0; i < 3 * 56 * 56; ++i) ASSERT_EQ(input[i], 7.0f) << i;
  EXPECT_TRUE(engine_.featureMap.empty());
}

// The input holds the B, G and R planes minus the mean, in that order.
TEST_F(Detection, InputPlanesAreMeanSubtractedBgr) {
  attach(mapNetwork(blockMap(cv::Rect(10, 8, 5, 5), 0.9f)));
  // A uniform image keeps its values under resizing, so each plane has one expected number. Less
  // the mean 104, 117, 123, the colour 105, 119, 126 leaves 1, 2 and 3, and the distinct values
  // reveal swapped planes.
  setImage(cv::Mat(300, 200, CV_8UC3, cv::Scalar(105, 119, 126)));
  ASSERT_TRUE(engine_.detectSaliencyMap());
  const float* input = net_->input_blobs()[0]->cpu_data();
  const float expected[3] = {1.0f, 2.0f, 3.0f};
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < 112 * 112; ++i) ASSERT_EQ(input[p * 112 * 112 + i], expected[p]) << p;

  // An image of exactly the mean colour must give zeros. The pointer taken above is read again
  // here, which relies on the same network staying attached.
  setImage(cv::Mat(300, 200, CV_8UC3, cv::Scalar(104, 117, 123)));
  ASSERT_TRUE(engine_.detectSaliencyMap());
  for (int i = 0; i < 3 * 112 * 112; ++i) ASSERT_EQ(input[i], 0.0f) << i;
}

// An input of num 2 receives no image; the output of num 2 is still read.
TEST_F(Detection, BatchOfTwoIsNotFedButItsMapIsRead) {
  MapNetOptions options;
  options.num = 2;
  attach(mapNetwork(blockMap(cv::Rect(10, 8, 5, 5), 0.9f), options));
  float* input = net_->input_blobs()[0]->mutable_cpu_data();
  const int count = net_->input_blobs()[0]->count();
  // The marker must survive the whole run in both images of the batch, which shows that the input
  // is skipped entirely and not filled for the first image only.
  for (int i = 0; i < count; ++i) input[i] = -3.0f;
  setImage(scene(640, 480));
  ASSERT_TRUE(engine_.detectSaliencyMap());
  for (int i = 0; i < count; ++i) ASSERT_EQ(input[i], -3.0f) << i;
  EXPECT_EQ(engine_.saliencyBoxes.size(), 1u);
}

TEST_F(Detection, NoNetworkOrNoImageChangesNothing) {
  cv::Mat previous(28, 28, CV_32F, cv::Scalar(0.25f));
  setImage(scene(64, 48));
  engine_.setFeaturemap(previous);
  cadrix::logcapture::begin();
  EXPECT_FALSE(engine_.detectSaliencyMap()) << "no network";
  attach(mapNetwork(blockMap(cv::Rect(1, 1, 5, 5), 0.9f)));
  engine_.releaseImage();
  // The map is planted again after the release, so the check at the end covers the run without an
  // image and does not depend on what the release does to stored results.
  engine_.setFeaturemap(previous);
  const auto logged = cadrix::logcapture::end();
  cadrix::logcapture::begin();
  EXPECT_FALSE(engine_.detectSaliencyMap()) << "no image";
  EXPECT_TRUE(cadrix::logcapture::end().empty());
  EXPECT_EQ(engine_.featureMap.data, previous.data);
  EXPECT_TRUE(engine_.saliencyBoxes.empty());
  // The capture spans the run without a network as well as the release. One line in total
  // therefore means that the refused run logged nothing.
  EXPECT_EQ(logged.size(), 1u) << "only the release line";
}

}  // namespace

// The engine holds any image up to 480 pixels a side unscaled, however small;
// the fallback's filters and row scans must cope with them.
TEST_F(Detection, TinyWorkingImagesTakeTheFallbackWithoutHarm) {
  // The peak of 0.3 is under the 0.5 minimum and no face is set, so each size goes through the
  // gradient and line fallback.
  attach(mapNetwork(blockMap(cv::Rect(3, 3, 6, 4), 0.3f)));
  for (cv::Size size : {cv::Size(1, 1), cv::Size(2, 1), cv::Size(1, 3), cv::Size(3, 400),
                        cv::Size(480, 2), cv::Size(17, 16)}) {
    cv::Mat img(size, CV_8UC3);
    // The upper bound of randu is exclusive, so 256 lets the bytes reach 255.
    cv::randu(img, cv::Scalar::all(0), cv::Scalar::all(256));
    setImage(img);
    ASSERT_TRUE(engine_.detectSaliencyMap()) << size;
    // The gradient map has the fixed 28 x 28 size even when the image has fewer pixels than the
    // map has cells.
    EXPECT_EQ(engine_.featureMap.size(), cv::Size(28, 28)) << size;
    for (const BndBox& b : engine_.saliencyBoxes) {
      EXPECT_GE(b.x, 0);
      EXPECT_GE(b.y, 0);
      // Boxes are in image coordinates, so the far edge may equal the image side but not pass it.
      EXPECT_LE(b.x + b.width, size.width) << size;
      EXPECT_LE(b.y + b.height, size.height) << size;
    }
  }
}
