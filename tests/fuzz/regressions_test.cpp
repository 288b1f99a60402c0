// The faults the fuzz targets found, one test each, beside the inputs that
// found them (corpus/<target>/crash-*). Each fault was undefined behaviour:
// a signed overflow or a null pointer handed to memcpy; the sanitizer build
// reports it, and the results checked here are what the sound behaviour gives.
// One find is tested elsewhere: requests/crash-post-process-saturated-centre
// (a map region that cancels saturates a box's centre, and the
// post-processing overflowed an int) is what the hostile-map table of
// tests/engine/crop_hostile_maps_test.cpp holds.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/cadrix_app.h"
#include "engine/crop_energy.h"
#include "engine/earlier_crops.h"
#include "engine/fixed_aspect_crop.h"
#include "model/net_builder.h"
#include "tests/support/test_boxes.h"

namespace {

bool inside(const cv::Rect& r, int W, int H) {
  return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + r.width <= W &&
         r.y + r.height <= H;
}

// A region of a signed map whose values sum to -0.0001: the weighted centre
// divides by the sum plus 0.0001, which is 0, and lies at minus infinity.
cv::Mat mapWithCentreAtInfinity() {
  cv::Mat map = cv::Mat::zeros(28, 28, CV_32F);
  map.at<float>(5, 5) = -0.0001f;
  return map;
}

TEST(FuzzRegressions, EnergyOfACentreFarOutsideTheImageIsCapped) {
  // Saturated centres (a signed map region) give squared distances to the
  // thirds crossings that would pass the 64-bit range uncapped.
  const cv::Rect crop(0, 0, 300, 200);
  auto energyAt = [&](int cx, int cy) {
    BndBox b = makeBox(10, 10, 50, 50);
    b.centerX = cx;
    b.centerY = cy;
    b.weight = 1.0f;
    return getAestheticEenergy(crop, {b});
  };
  const float far = energyAt(INT_MAX, INT_MIN);
  EXPECT_TRUE(std::isfinite(far));
  // Both lie beyond the diagonal, so both count as the cap: 10 x cap / D = 10.
  EXPECT_EQ(far, energyAt(100000, -100000));
  EXPECT_EQ(far, energyAt(INT_MIN, INT_MAX));
  EXPECT_NEAR(far, 10.0f, 1e-3f);
}

TEST(FuzzRegressions, FixedAspectSearchWithAHugeMinimumAreaEnds) {
  // A minimum area of infinity (any float passes the threshold setter)
  // saturates the least scale at the int maximum; one more overflowed. With a
  // crop of the aspect too flat to have a height, only line boxes steer it.
  const std::vector<BndBox> lines = {makeBox(0, 20, 64, 1)};
  for (float area : {std::numeric_limits<float>::infinity(), 1e30f}) {
    const std::vector<cv::Rect> crops =
        smartAestheticCropping_AP(cv::Mat(), lines, 64, 48, 1000, 1, area, 3);
    EXPECT_TRUE(crops.empty()) << area;  // no scale past the least one fits
  }
}

TEST(FuzzRegressions, CropRequestWithAnInfiniteThresholdAndAFlatAspect) {
  // The same fault through the crop request, as the flat interface reaches it.
  CadrixAPP engine;
  cv::Mat image(48, 64, CV_8UC3, cv::Scalar(90, 100, 110));
  ASSERT_TRUE(engine.setImage(image));
  cv::Mat map = cv::Mat::zeros(28, 28, CV_32F);
  engine.setFeaturemap(map);
  engine.setSaliencyBox({}, {makeBox(0, 20, 64, 1)});
  engine.cropAreaThreshold = std::numeric_limits<float>::infinity();
  const cv::Rect crop = engine.cadrix(1000, 1);
  EXPECT_TRUE(inside(crop, 64, 48)) << crop;
}

TEST(FuzzRegressions, EarlierCropsOnASignedMapStayInTheImage) {
  // The map centre of a region with negative values came out at minus
  // infinity, saturated to the int minimum, and the square's corner and the
  // grid arithmetic overflowed. Kept in the region, it gives a square in the
  // image like any other centre.
  const int W = 280, H = 280;
  const std::vector<BndBox> boxes = {makeBox(20, 20, 150, 150)};
  const cv::Mat map = mapWithCentreAtInfinity();
  const cv::Rect centred = autoCrop_Center(boxes, {}, W, H, map, 0.0f);
  EXPECT_TRUE(inside(centred, W, H)) << centred;
  EXPECT_EQ(centred.width, centred.height);
  EXPECT_GT(centred.width, 0);
  const cv::Rect grid = autoCrop(boxes, {}, W, H, map);
  EXPECT_TRUE(inside(grid, W, H)) << grid;
  EXPECT_EQ(grid.width, grid.height);
}

TEST(FuzzRegressions, InnerProductOverAnEmptyInputBuildsWithoutCopyingNothing) {
  // An input with no channels gives the inner product a weight matrix with
  // no values; copying it handed memcpy a null pointer.
  caffe::NetParameter deploy;
  cadrix::testnet::addInput(&deploy, "in0", 1, 0, 3, 3);
  caffe::LayerParameter* ip = cadrix::testnet::addLayer(
      &deploy, "ip", caffe::LayerParameter::INNER_PRODUCT, {"in0"}, {"out0"});
  ip->mutable_inner_product_param()->set_num_output(3);
  const std::string bytes = cadrix::testnet::serialize(deploy);
  std::string copy = bytes;
  caffe::Net<float> net(copy.data(), static_cast<int>(copy.size()));
  if (net.loaded()) {
    ASSERT_EQ(net.output_blobs().size(), 1u);
    EXPECT_EQ(net.output_blobs()[0]->count(), 3);
  } else {
    EXPECT_FALSE(net.error().empty());
  }
}

TEST(FuzzRegressions, ADescriptionAskingForGigabytesFailsTheLoad) {
  // 42 bytes of description: a convolution of 150,000 outputs with a 60 x 60
  // kernel and no weights, whose zero weights would take 6.5 GB, and a
  // 49-layer chain over a 3 x 8000 x 8000 input (37 GB at the first pass).
  // Both fail the load at once.
  caffe::NetParameter wide;
  cadrix::testnet::addInput(&wide, "data", 1, 3, 112, 112);
  caffe::LayerParameter* conv =
      cadrix::testnet::addLayer(&wide, "c", caffe::LayerParameter::CONVOLUTION, {"data"}, {"c"});
  conv->mutable_convolution_param()->set_num_output(150000);
  conv->mutable_convolution_param()->set_kernel_size(60);

  caffe::NetParameter deep;
  cadrix::testnet::addInput(&deep, "data", 1, 3, 8000, 8000);
  std::string last = "data";
  for (int i = 0; i < 49; ++i) {
    const std::string name = "p" + std::to_string(i);
    cadrix::testnet::addIdentity(&deep, name, last, name);
    last = name;
  }
  for (const caffe::NetParameter* d : {&wide, &deep}) {
    std::string bytes = cadrix::testnet::serialize(*d);
    caffe::Net<float> net(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_FALSE(net.loaded());
    EXPECT_NE(net.error().find("network too large"), std::string::npos) << net.error();
  }

  // The tiny and the reference models are far below the limit.
  const cadrix::testnet::ModelBuffers tiny = cadrix::testnet::mapNet(std::vector<float>(784, 0));
  EXPECT_TRUE(cadrix::testnet::loadNet(tiny.deployBytes, tiny.trainBytes)->loaded());
}

}  // namespace
