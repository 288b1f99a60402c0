// The feature map at the input size against the whole-map reference kept
// here: resize the float map to the full size in one pass, then convert it to
// 8 bits. The engine scales in column strips and writes into the caller's
// memory; the bytes must be the same.
#include "engine/feature_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>

#include "engine/cadrix_app.h"

namespace {

cv::Mat wholeMapRoad(const cv::Mat& featureMap, int W, int H) {
  cv::Mat resized, map;
  cv::resize(featureMap, resized, cv::Size(W, H), 0, 0, cv::INTER_LINEAR);
  resized.convertTo(map, CV_8U, 255, 0);
  return map;
}

// Mostly saliency-like values in 0..1, some beyond either end, so that the
// 8-bit conversion saturates too.
cv::Mat randomMap(unsigned seed, int cols = 28, int rows = 28) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-0.2f, 1.2f);
  cv::Mat map(rows, cols, CV_32FC1);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) map.at<float>(y, x) = value(random);
  return map;
}

long differingBytes(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return -1;
  return cv::countNonZero(a != b);
}

struct MapCase {
  int width, height;
};

class FeatureMapBytes : public ::testing::TestWithParam<MapCase> {};

// Sizes around the strip width (256), below the map's own (a downscale),
// the map's own, exact halving (which OpenCV averages), thin and photo-sized.
TEST_P(FeatureMapBytes, AreTheWholeMapRoadsBytes) {
  const MapCase c = GetParam();
  CadrixAPP engine;
  engine.orgWidth = c.width;
  engine.orgHeight = c.height;
  cv::Mat stored = randomMap(static_cast<unsigned>(c.width * 31 + c.height));
  engine.setFeaturemap(stored);
  const cv::Mat expected = wholeMapRoad(stored, c.width, c.height);

  EXPECT_EQ(differingBytes(engine.getFeatureMap(), expected), 0);

  // Into memory with a row step of its own, as a caller's buffer may have.
  cv::Mat wider(c.height, c.width + 5, CV_8UC1, cv::Scalar(9));
  cv::Mat into = wider.colRange(2, 2 + c.width);
  ASSERT_TRUE(cadrix::featureMapInto(engine, into));
  EXPECT_EQ(differingBytes(into, expected), 0);
  EXPECT_EQ(cv::countNonZero(wider.colRange(0, 2) != 9), 0);
  EXPECT_EQ(cv::countNonZero(wider.colRange(2 + c.width, c.width + 5) != 9), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FeatureMapBytes,
                         ::testing::Values(MapCase{4000, 3000}, MapCase{3000, 4000},
                                           MapCase{640, 480}, MapCase{255, 77}, MapCase{256, 77},
                                           MapCase{257, 77}, MapCase{513, 1001}, MapCase{16, 16},
                                           MapCase{17, 23}, MapCase{28, 28}, MapCase{28, 500},
                                           MapCase{500, 28}, MapCase{14, 14}, MapCase{14400, 480},
                                           MapCase{1, 700}));

// Maps the strips do not serve take the whole-map road and still agree: not
// finite, not float, another size than 28 x 28.
TEST(FeatureMapBytes, OtherMapsTakeTheWholeMapRoad) {
  cv::Mat withNan = randomMap(5);
  withNan.at<float>(3, 4) = std::numeric_limits<float>::quiet_NaN();
  cv::Mat withInf = randomMap(6);
  withInf.at<float>(20, 1) = std::numeric_limits<float>::infinity();
  cv::Mat bytes;
  randomMap(7).convertTo(bytes, CV_8U, 100);
  const cv::Mat maps[] = {withNan, withInf, bytes, randomMap(8, 40, 13)};
  for (const cv::Mat& map : maps) {
    CadrixAPP engine;
    engine.orgWidth = 700;
    engine.orgHeight = 300;
    cv::Mat stored = map;
    engine.setFeaturemap(stored);
    EXPECT_EQ(differingBytes(engine.getFeatureMap(), wholeMapRoad(map, 700, 300)), 0)
        << "type " << map.type() << " " << map.cols << "x" << map.rows;
  }
}

TEST(FeatureMapBytes, WrongOutputSizeWritesNothing) {
  CadrixAPP engine;
  engine.orgWidth = 40;
  engine.orgHeight = 30;
  cv::Mat stored = randomMap(9);
  engine.setFeaturemap(stored);
  cv::Mat small(29, 40, CV_8UC1, cv::Scalar(9));
  EXPECT_FALSE(cadrix::featureMapInto(engine, small));
  EXPECT_EQ(cv::countNonZero(small != 9), 0);
}

// Counts the matrices OpenCV allocates while it is installed, and leaves the
// allocating to the default allocator it stands in for.
class CountingAllocator : public cv::MatAllocator {
 public:
  CountingAllocator() : inner_(cv::Mat::getDefaultAllocator()) {
    cv::Mat::setDefaultAllocator(this);
  }
  ~CountingAllocator() override { cv::Mat::setDefaultAllocator(inner_); }
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;

  cv::UMatData* allocate(int dims, const int* sizes, int type, void* data, size_t* step,
                         cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    ++count_;
    return inner_->allocate(dims, sizes, type, data, step, flags, usage);
  }
  bool allocate(cv::UMatData* data, cv::AccessFlag flags, cv::UMatUsageFlags usage) const override {
    return inner_->allocate(data, flags, usage);
  }
  void deallocate(cv::UMatData* data) const override { inner_->deallocate(data); }
  int count() const { return count_; }

 private:
  cv::MatAllocator* inner_;
  mutable int count_ = 0;
};

// An engine with an image size but no map it can write answers an empty
// matrix without first making the full-size one.
TEST(FeatureMap, NoMapAllocatesNothing) {
  const cv::Mat noMap;
  const cv::Mat threeChannels(28, 28, CV_32FC3, cv::Scalar::all(0.5));
  for (const cv::Mat& map : {noMap, threeChannels}) {
    CadrixAPP engine;
    engine.orgWidth = 4000;
    engine.orgHeight = 3000;
    cv::Mat stored = map;
    engine.setFeaturemap(stored);
    CountingAllocator counting;
    EXPECT_TRUE(engine.getFeatureMap().empty()) << "channels " << map.channels();
    EXPECT_EQ(counting.count(), 0) << "channels " << map.channels();
  }
  // The count sees the map that is made when there is one.
  CadrixAPP engine;
  engine.orgWidth = 40;
  engine.orgHeight = 30;
  cv::Mat stored = randomMap(10);
  engine.setFeaturemap(stored);
  CountingAllocator counting;
  EXPECT_FALSE(engine.getFeatureMap().empty());
  EXPECT_GT(counting.count(), 0);
}

}  // namespace
