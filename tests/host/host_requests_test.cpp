// The flat requests: their order of checks, codes and lines, when detection
// runs, and what they write into the caller's memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "engine/cadrix_app.h"
#include "host/host_test_support.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "model/net_builder.h"

namespace {

using cadrix::hosttest::linesOf;
using cadrix::hosttest::threadCount;
using Lines = std::vector<std::string>;

constexpr int kBgr24 = 32;
constexpr int kArgb32 = 4096;

// An engine built as a native caller builds one; `model` null leaves it
// without a network.
class Engine {
 public:
  explicit Engine(const cadrix::testnet::ModelBuffers* model) : engine_(vorx_Cadrix_Init()) {
    if (!model) return;
    deploy_ = model->deployBytes;
    train_ = model->trainBytes;
    loadDeployBuffer(engine_, deploy_.data(), static_cast<int>(deploy_.size()));
    loadTrainBuffer(engine_, train_.data(), static_cast<int>(train_.size()));
    EXPECT_EQ(1, sysInit(engine_));
  }
  ~Engine() { vorx_Cadrix_Release(engine_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  CadrixAPP* get() const { return engine_; }
  CadrixAPP* operator->() const { return engine_; }

  // A BGR24 image of one colour with a brighter block.
  void setImage(int width, int height) {
    pixels_.assign(static_cast<size_t>(width) * height * 3, 60);
    for (int y = height / 4; y < height / 2; ++y)
      for (int x = width / 3; x < width / 2; ++x)
        for (int c = 0; c < 3; ++c) pixels_[(static_cast<size_t>(y) * width + x) * 3 + c] = 230;
    ASSERT_NE(0, vorx_Cadrix_SetByteImage(engine_, pixels_.data(), width, height, kBgr24));
  }

 private:
  CadrixAPP* engine_;
  std::string deploy_;
  std::string train_;
  std::vector<unsigned char> pixels_;
};

cadrix::testnet::ModelBuffers peakModel() {
  std::vector<float> map(28 * 28, 0.0f);
  for (int y = 8; y < 16; ++y)
    for (int x = 10; x < 20; ++x) map[y * 28 + x] = 0.9f;
  return cadrix::testnet::mapNet(map);
}

TEST(FlatRequests, ANullEngineIsMinusFourAndSilent) {
  int rect[4] = {7, 7, 7, 7};
  unsigned char map[4] = {7, 7, 7, 7};
  const Lines lines = linesOf([&] {
    EXPECT_EQ(-4, vorx_Cadrix_findObjectRect(nullptr, rect));
    EXPECT_EQ(-4, vorx_Cadrix_makeFeatureMap(nullptr, map));
    EXPECT_EQ(-4, vorx_Cadrix_getCrop(nullptr, 1, 1, rect));
    EXPECT_EQ(-4, vorx_Cadrix_getCrop(nullptr, 1, 1, nullptr));
  });
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(7, rect[0]);
}

TEST(FlatRequests, TheObjectRequestsLookForTheImageFirstTheCropForTheOutput) {
  Engine engine(nullptr);
  int rect[4] = {7, 7, 7, 7};
  EXPECT_EQ(-5, vorx_Cadrix_findObjectRect(engine.get(), nullptr));
  EXPECT_EQ(-5, vorx_Cadrix_makeFeatureMap(engine.get(), nullptr));
  EXPECT_EQ(-1, vorx_Cadrix_getCrop(engine.get(), 1, 1, nullptr));
  EXPECT_EQ(-5, vorx_Cadrix_getCrop(engine.get(), 1, 1, rect));
  EXPECT_EQ(7, rect[0]);

  // With an image, a missing output place is found before detection is tried.
  engine.setImage(64, 48);
  const Lines lines = linesOf([&] {
    EXPECT_EQ(-1, vorx_Cadrix_findObjectRect(engine.get(), nullptr));
    EXPECT_EQ(-1, vorx_Cadrix_makeFeatureMap(engine.get(), nullptr));
  });
  EXPECT_TRUE(lines.empty());
}

TEST(FlatRequests, RectanglesAreWrittenAsEdgesAndLogged) {
  Engine engine(nullptr);
  engine.setImage(200, 100);
  // A held map and a cached rectangle: no detection, no network needed.
  engine->featureMap = cv::Mat(28, 28, CV_32F, cv::Scalar(0.5));
  engine->objectRect = cv::Rect(10, 20, 100, 50);
  int rect[4] = {};
  const Lines lines =
      linesOf([&] { EXPECT_EQ(0, vorx_Cadrix_findObjectRect(engine.get(), rect)); });
  EXPECT_EQ((std::vector<int>{10, 20, 110, 70}), std::vector<int>(rect, rect + 4));
  EXPECT_EQ((Lines{"object rect: 10, 20, 110, 70"}), lines);
}

TEST(FlatRequests, WithoutAnImageEveryRequestIsMinusFive) {
  Engine engine(nullptr);
  engine.setImage(64, 48);
  EXPECT_EQ(0, vorx_Cadrix_releaseImage(engine.get()));
  int rect[4] = {7, 7, 7, 7};
  unsigned char map[1] = {7};
  EXPECT_EQ(-5, vorx_Cadrix_findObjectRect(engine.get(), rect));
  EXPECT_EQ(-5, vorx_Cadrix_makeFeatureMap(engine.get(), map));
  EXPECT_EQ(-5, vorx_Cadrix_getCrop(engine.get(), 1, 1, rect));
  EXPECT_EQ(7, rect[0]);
  EXPECT_EQ(7, map[0]);
}

TEST(FlatRequests, ARefusedImageIsAnsweredByTheLargestCentredCrop) {
  Engine engine(nullptr);
  std::vector<unsigned char> pixels(5000 * 166 * 3, 90);
  EXPECT_EQ(0, vorx_Cadrix_SetByteImage(engine.get(), pixels.data(), 5000, 166, kBgr24));
  int rect[4] = {};
  unsigned char map[1] = {};
  EXPECT_EQ(-5, vorx_Cadrix_findObjectRect(engine.get(), rect));
  EXPECT_EQ(-5, vorx_Cadrix_makeFeatureMap(engine.get(), map));
  const Lines lines = linesOf([&] { EXPECT_EQ(0, vorx_Cadrix_getCrop(engine.get(), 1, 1, rect)); });
  EXPECT_EQ((std::vector<int>{2417, 0, 2583, 166}), std::vector<int>(rect, rect + 4));
  EXPECT_EQ((Lines{"crop rect: 2417, 0, 2583, 166"}), lines);
  // An aspect too elongated for one pixel: a crop one pixel across.
  EXPECT_EQ(0, vorx_Cadrix_getCrop(engine.get(), 1, 1000000, rect));
  EXPECT_EQ((std::vector<int>{2499, 0, 2500, 166}), std::vector<int>(rect, rect + 4));
  EXPECT_EQ(0, vorx_Cadrix_getCrop(engine.get(), 1000000, 1, rect));
  EXPECT_EQ((std::vector<int>{0, 82, 5000, 83}), std::vector<int>(rect, rect + 4));
}

TEST(FlatRequests, AnEngineWithoutANetworkStillCrops) {
  Engine engine(nullptr);
  engine.setImage(640, 480);
  int rect[4] = {};
  std::vector<unsigned char> map(640 * 480);
  Lines lines = linesOf([&] {
    EXPECT_EQ(-4, vorx_Cadrix_findObjectRect(engine.get(), rect));
    EXPECT_EQ(-4, vorx_Cadrix_makeFeatureMap(engine.get(), map.data()));
  });
  EXPECT_EQ((Lines{"caffe model of cadrix init failed\n", "caffe model of cadrix init failed\n"}),
            lines);
  lines = linesOf([&] { EXPECT_EQ(0, vorx_Cadrix_getCrop(engine.get(), 1, 1, rect)); });
  EXPECT_EQ((std::vector<int>{80, 0, 560, 480}), std::vector<int>(rect, rect + 4));
  EXPECT_EQ((Lines{"crop rect: 80, 0, 560, 480"}), lines);
}

TEST(FlatRequests, AFailedDetectionIsTriedAgainByTheNextRequest) {
  // A network without layers: detection finds no map layer.
  cadrix::testnet::ModelBuffers empty;
  Engine engine(&empty);
  engine.setImage(64, 48);
  int rect[4] = {7, 7, 7, 7};
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Lines lines =
        linesOf([&] { EXPECT_EQ(-5, vorx_Cadrix_findObjectRect(engine.get(), rect)); });
    EXPECT_EQ((Lines{"caffe model or FEATURE_LAYER_IDX error\n"}), lines);
    EXPECT_TRUE(engine->featureMap.empty());
  }
  EXPECT_EQ(7, rect[0]);
}

TEST(FlatRequests, DetectionRunsOncePerImage) {
  const auto model = peakModel();
  Engine engine(&model);
  engine.setImage(280, 224);
  int first[4] = {};
  ASSERT_EQ(0, vorx_Cadrix_findObjectRect(engine.get(), first));
  const uchar* mapData = engine->featureMap.data;
  ASSERT_NE(nullptr, mapData);
  int second[4] = {};
  std::vector<unsigned char> map(280 * 224 + 1, 7);
  const Lines lines = linesOf([&] {
    EXPECT_EQ(0, vorx_Cadrix_findObjectRect(engine.get(), second));
    EXPECT_EQ(0, vorx_Cadrix_makeFeatureMap(engine.get(), map.data()));
  });
  EXPECT_EQ(mapData, engine->featureMap.data) << "detection ran again";
  EXPECT_EQ(std::vector<int>(first, first + 4), std::vector<int>(second, second + 4));
  // The object line only: detection and the map copy write none.
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].rfind("object rect: ", 0));

  // The map request copies exactly the engine's map, and nothing past it.
  const cv::Mat expected = engine->getFeatureMap();
  ASSERT_EQ(CV_8UC1, expected.type());
  EXPECT_TRUE(std::equal(map.begin(), map.end() - 1, expected.data));
  EXPECT_EQ(7, map.back());
}

TEST(FlatRequests, TheObjectLiesOnTheNetworksPeak) {
  const auto model = peakModel();
  Engine engine(&model);
  engine.setImage(280, 224);  // 10 x 8 pixels a map cell
  int rect[4] = {};
  ASSERT_EQ(0, vorx_Cadrix_findObjectRect(engine.get(), rect));
  // The peak covers cells x 10..19, y 8..15.
  EXPECT_LE(rect[0], 150);
  EXPECT_GE(rect[2], 150);
  EXPECT_LE(rect[1], 96);
  EXPECT_GE(rect[3], 96);
  EXPECT_TRUE(rect[0] >= 0 && rect[1] >= 0 && rect[2] <= 280 && rect[3] <= 224);
}

TEST(FlatRequests, ACropWithFacesAndNoMapLeavesAZeroMapBehind) {
  const auto model = peakModel();
  Engine engine(&model);
  engine.setImage(640, 480);
  ASSERT_EQ(0, vorx_Cadrix_addFaceRoi(engine.get(), 100, 100, 150, 160));
  int crop[4] = {};
  ASSERT_EQ(0, vorx_Cadrix_getCrop(engine.get(), 1, 1, crop));
  ASSERT_FALSE(engine->featureMap.empty());
  EXPECT_EQ(0, cv::countNonZero(engine->featureMap));

  // No detection now: the object is the grown face.
  int rect[4] = {};
  ASSERT_EQ(0, vorx_Cadrix_findObjectRect(engine.get(), rect));
  EXPECT_EQ(0, cv::countNonZero(engine->featureMap));
  EXPECT_EQ((std::vector<int>{50, 0, 200, 240}), std::vector<int>(rect, rect + 4));
}

// Aspects more elongated than the image holds at one pixel: every road of the
// crop request answers a crop one pixel across, spanning the other side,
// inside the image. Without a map it is the largest centred crop.
TEST(FlatRequests, ElongatedAspectsAreAnsweredOnePixelAcross) {
  struct Case {
    int width, height, aspectW, aspectH;
    std::vector<int> centred;  // left, top, right, bottom
  };
  const Case cases[] = {
      {16, 16, 1, 1000000, {7, 0, 8, 16}},
      {640, 480, 1, 961, {319, 0, 320, 480}},
      {448, 336, 1000, 1, {0, 167, 448, 168}},
      {640, 480, 1000000, 1, {0, 239, 640, 240}},
      {640, 480, 2000, 1, {0, 239, 640, 240}},
      {640, 480, INT_MAX, 1, {0, 239, 640, 240}},
      {640, 480, 1, INT_MAX, {319, 0, 320, 480}},
      // The last aspects that still round to one pixel: the same crops as before.
      {640, 480, 1, 960, {319, 0, 320, 480}},
      {640, 480, 1280, 1, {0, 239, 640, 240}},
  };
  enum Road { kNoMap, kDetected, kFaceNoMap };
  const auto model = peakModel();
  for (const Case& c : cases) {
    for (Road road : {kNoMap, kDetected, kFaceNoMap}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.aspectW << ":"
                                      << c.aspectH << ", road " << road);
      Engine engine(&model);
      const int W = c.width, H = c.height;
      int rect[4] = {};
      engine.setImage(W, H);
      if (road == kDetected) {
        ASSERT_EQ(0, vorx_Cadrix_findObjectRect(engine.get(), rect));
      } else if (road == kFaceNoMap) {
        ASSERT_EQ(0, vorx_Cadrix_addFaceRoi(engine.get(), W / 3, H / 4, W / 2, H / 2));
      }
      ASSERT_EQ(0, vorx_Cadrix_getCrop(engine.get(), c.aspectW, c.aspectH, rect));
      const int w = rect[2] - rect[0], h = rect[3] - rect[1];
      EXPECT_TRUE(rect[0] >= 0 && rect[1] >= 0 && rect[2] <= W && rect[3] <= H);
      if (c.aspectW < c.aspectH) {
        EXPECT_EQ(1, w);
        EXPECT_EQ(H, h);
      } else {
        EXPECT_EQ(W, w);
        EXPECT_EQ(1, h);
      }
      if (road == kNoMap) {
        EXPECT_EQ(c.centred, std::vector<int>(rect, rect + 4));
      }
    }
  }
}

// Runs in the death test's own process, which has only this test's threads:
// exits 0 when a whole request on a 12-megapixel image added none.
[[noreturn]] void wholeRequestCountingThreads() {
  const int before = threadCount();
  const auto model = peakModel();
  bool ok = true;
  {
    Engine engine(&model);
    const int width = 4000;
    const int height = 3000;
    std::vector<int> pixels(static_cast<size_t>(width) * height, static_cast<int>(0xFF405060));
    ok = vorx_Cadrix_SetIntImage(engine.get(), pixels.data(), width, height, kArgb32) != 0;
    int rect[4] = {};
    ok = ok && vorx_Cadrix_findObjectRect(engine.get(), rect) == 0;
    std::vector<unsigned char> map(static_cast<size_t>(width) * height);
    ok = ok && vorx_Cadrix_makeFeatureMap(engine.get(), map.data()) == 0;
    ok = ok && vorx_Cadrix_getCrop(engine.get(), 16, 9, rect) == 0;
  }
  const int after = threadCount();
  std::fprintf(stderr, "requests %s, threads %d before, %d after\n", ok ? "done" : "failed", before,
               after);
  std::_Exit(ok && after == before ? 0 : 1);
}

TEST(FlatRequestsDeathTest, AWholeRequestOnALargeImageStartsNoThread) {
  cadrix::hosttest::deathTestsInAFreshProcess();
  EXPECT_EXIT(wholeRequestCountingThreads(), ::testing::ExitedWithCode(0), "requests done");
}

// Runs in the death test's own process: with the address space capped, the
// scaled map of a 12-megapixel image cannot be made, and the caller's memory
// is left as it was.
[[noreturn]] void featureMapUnderAnAddressCap() {
  const auto model = peakModel();
  CadrixAPP* engine = vorx_Cadrix_Init();
  std::string deploy = model.deployBytes;
  std::string train = model.trainBytes;
  loadDeployBuffer(engine, deploy.data(), static_cast<int>(deploy.size()));
  loadTrainBuffer(engine, train.data(), static_cast<int>(train.size()));
  sysInit(engine);
  const int width = 4000;
  const int height = 3000;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3, 80);
  vorx_Cadrix_SetByteImage(engine, pixels.data(), width, height, kBgr24);
  int rect[4] = {};
  if (vorx_Cadrix_findObjectRect(engine, rect) != 0 || engine->featureMap.empty()) std::_Exit(2);
  std::vector<unsigned char> map(static_cast<size_t>(width) * height, 7);
  pixels = {};
  pixels.shrink_to_fit();

  const rlim_t cap = cadrix::hosttest::addressSpaceInUse() + (rlim_t{1} << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  const int code = vorx_Cadrix_makeFeatureMap(engine, map.data());
  std::fprintf(stderr, "code %d\n", code);
  const bool untouched =
      std::all_of(map.begin(), map.end(), [](unsigned char b) { return b == 7; });
  std::_Exit(code == -5 && untouched ? 0 : 1);
}

TEST(FlatRequestsDeathTest, MemoryExhaustionInARequestGivesItsFailureCode) {
  if (cadrix::hosttest::kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator needs an uncapped address space";
  }
  cadrix::hosttest::deathTestsInAFreshProcess();
  // OpenCV's failed allocation is reported the way OpenCV itself once did.
  EXPECT_EXIT(featureMapUnderAnAddressCap(), ::testing::ExitedWithCode(0),
              "OpenCV Error: Insufficient memory");
}

// The peak network with about 420 MB of outputs after its map: a 1 x 1
// convolution to 1500 channels of 28 x 28 and 44 copies of it.
cadrix::testnet::ModelBuffers peakModelWithALargeTail() {
  using cadrix::testnet::addIdentity;
  cadrix::testnet::ModelBuffers model = peakModel();
  constexpr int kChannels = 1500;
  caffe::LayerParameter* widen = cadrix::testnet::addLayer(
      &model.deploy, "widen", caffe::LayerParameter::CONVOLUTION, {"copy48"}, {"wide0"});
  widen->mutable_convolution_param()->set_num_output(kChannels);
  widen->mutable_convolution_param()->set_kernel_size(1);
  caffe::LayerParameter* weights = model.train.add_layers();
  weights->set_name("widen");
  cadrix::testnet::addBlob(weights, kChannels, 1, 1, 1, std::vector<float>(kChannels, 1.0f));
  cadrix::testnet::addBlob(weights, 1, 1, 1, kChannels, std::vector<float>(kChannels, 0.0f));
  for (int i = 1; i <= 44; ++i) {
    addIdentity(&model.deploy, "wide" + std::to_string(i), "wide" + std::to_string(i - 1),
                "wide" + std::to_string(i));
  }
  model.deployBytes = cadrix::testnet::serialize(model.deploy);
  model.trainBytes = cadrix::testnet::serialize(model.train);
  return model;
}

// Runs in the death test's own process: with the address space capped a
// little above what the process holds, a pass of that network fails, and its
// requests fail with their failure code instead of answering from a map the
// pass never made. Once the cap is lifted, the same requests answer as the
// peak network does.
[[noreturn]] void largePassUnderAnAddressCap() {
  const auto large = peakModelWithALargeTail();
  const auto small = peakModel();
  Engine big(&large);
  Engine reference(&small);
  big.setImage(280, 224);
  reference.setImage(280, 224);
  int expectedRect[4] = {};
  std::vector<unsigned char> expectedMap(280 * 224), map(280 * 224, 7);
  if (vorx_Cadrix_findObjectRect(reference.get(), expectedRect) != 0 ||
      vorx_Cadrix_makeFeatureMap(reference.get(), expectedMap.data()) != 0)
    std::_Exit(2);

  rlimit uncapped{};
  getrlimit(RLIMIT_AS, &uncapped);
  rlimit capped = uncapped;
  capped.rlim_cur = cadrix::hosttest::addressSpaceInUse() + (rlim_t{64} << 20);
  setrlimit(RLIMIT_AS, &capped);
  int rect[4] = {7, 7, 7, 7};
  const int objectCode = vorx_Cadrix_findObjectRect(big.get(), rect);
  const int mapCode = vorx_Cadrix_makeFeatureMap(big.get(), map.data());
  const bool untouched =
      std::all_of(rect, rect + 4, [](int v) { return v == 7; }) &&
      std::all_of(map.begin(), map.end(), [](unsigned char b) { return b == 7; });
  setrlimit(RLIMIT_AS, &uncapped);
  const bool recovered = vorx_Cadrix_findObjectRect(big.get(), rect) == 0 &&
                         std::equal(rect, rect + 4, expectedRect) &&
                         vorx_Cadrix_makeFeatureMap(big.get(), map.data()) == 0 &&
                         map == expectedMap;
  std::fprintf(stderr, "capped codes %d %d%s, %s\n", objectCode, mapCode,
               untouched ? "" : " (output written)", recovered ? "recovered" : "not recovered");
  std::_Exit(objectCode == -5 && mapCode == -5 && untouched && recovered ? 0 : 1);
}

TEST(FlatRequestsDeathTest, APassThatRunsOutOfMemoryFailsItsRequestsAndRecovers) {
  if (cadrix::hosttest::kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator needs an uncapped address space";
  }
  cadrix::hosttest::deathTestsInAFreshProcess();
  EXPECT_EXIT(largePassUnderAnAddressCap(), ::testing::ExitedWithCode(0),
              "capped codes -5 -5, recovered");
}

}  // namespace
