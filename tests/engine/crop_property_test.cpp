// Random boxes, faces and image sizes with fixed seeds: every crop has the
// aspect asked for, lies inside the image where the rule clamps, and every
// call ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>
#include <random>

#include "engine/box_features.h"
#include "engine/cadrix_app.h"
#include "engine/crop_energy.h"
#include "engine/crop_post_process.h"
#include "engine/fallback_crop.h"
#include "engine/fixed_aspect_crop.h"
#include "engine/free_aspect_crop.h"
#include "tests/support/test_boxes.h"

namespace {

class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  float real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(engine_); }
  std::mt19937& engine() { return engine_; }

 private:
  std::mt19937 engine_;
};

// Image sides from 16 (the least the setters accept) to a few thousand,
// short sides under 20 now and then.
cv::Size randomImage(Random& rnd) {
  if (rnd.chance(0.15)) return cv::Size(rnd.uniform(16, 200), rnd.uniform(16, 19));
  return cv::Size(rnd.uniform(16, 4000), rnd.uniform(16, 4000));
}

cv::Rect randomRectIn(Random& rnd, int W, int H, int minSide = 0, int divisor = 1) {
  const int w = rnd.uniform(std::min(minSide, W), std::max(std::min(minSide, W), W / divisor));
  const int h = rnd.uniform(std::min(minSide, H), std::max(std::min(minSide, H), H / divisor));
  return cv::Rect(rnd.uniform(0, W - w), rnd.uniform(0, H - h), w, h);
}

std::vector<BndBox> randomFaces(Random& rnd, int W, int H) {
  std::vector<BndBox> faces;
  const int n = rnd.chance(0.5) ? 0 : rnd.uniform(1, 4);
  for (int i = 0; i < n; ++i) {
    const cv::Rect r = randomRectIn(rnd, W, H);
    faces.push_back(makeBox(r.x, r.y, r.width / 4, r.height / 4));
  }
  return faces;
}

// Saliency boxes with their features from a random map, the faces outside
// them, and some line boxes: what the crop request searches.
std::vector<BndBox> randomCandidates(Random& rnd, int W, int H, const cv::Mat& map,
                                     const std::vector<BndBox>& faces) {
  std::vector<BndBox> boxes;
  const int regions = rnd.uniform(0, 5);
  for (int i = 0; i < regions; ++i) {
    // Mostly boxes that a crop can hold, now and then any size.
    const cv::Rect r = randomRectIn(rnd, W, H, 2, rnd.chance(0.8) ? 3 : 1);
    boxes.push_back(makeBox(r.x, r.y, r.width, r.height));
  }
  calculateBoxFeatures(map, W, H, faces, boxes);
  const int lines = rnd.uniform(0, 3);
  for (int i = 0; i < lines; ++i) {
    if (rnd.chance(0.5)) {
      boxes.push_back(makeBox(rnd.uniform(0, W - 1), rnd.uniform(0, H - 1), rnd.uniform(1, W), 1));
    } else {
      boxes.push_back(makeBox(rnd.uniform(0, W - 1), rnd.uniform(0, H - 1), 1, rnd.uniform(1, H)));
    }
  }
  return boxes;
}

cv::Mat randomMap(Random& rnd) {
  cv::Mat map(28, 28, CV_32FC1);
  cv::randu(map, 0.0f, rnd.real(0.0f, 1.0f));
  return map;
}

std::pair<int, int> randomAspect(Random& rnd) {
  static const std::pair<int, int> common[] = {{1, 1}, {16, 9}, {9, 16}, {4, 3}, {3, 4}, {3, 2}};
  if (rnd.chance(0.7)) return common[rnd.uniform(0, 5)];
  if (rnd.chance(0.9)) return {rnd.uniform(1, 40), rnd.uniform(1, 40)};
  return {rnd.uniform(1, 1 << 15), rnd.uniform(1, 1 << 15)};
}

bool isLine(const BndBox& b) { return b.width < 2 || b.height < 2; }

bool inside(const cv::Rect& r, int W, int H) {
  return r.x >= 0 && r.y >= 0 && r.x + r.width <= W && r.y + r.height <= H;
}

// What a crop request may answer: at least one pixel each way, inside the image.
::testing::AssertionResult answerable(const cv::Rect& r, int W, int H) {
  if (r.width >= 1 && r.height >= 1 && inside(r, W, H)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r << " in " << W << "x" << H;
}

// Aspects more elongated than an image side: their short side rounds to 0.
std::pair<int, int> elongatedAspect(Random& rnd) {
  const int n = rnd.chance(0.2) ? INT_MAX : rnd.uniform(1000, 1 << 24);
  return rnd.chance(0.5) ? std::make_pair(n, 1) : std::make_pair(rnd.uniform(1, 3), n);
}

// Width to height is a:b up to the rounding of one side to the nearest pixel.
::testing::AssertionResult hasAspect(const cv::Rect& r, int a, int b) {
  const int64_t err = std::llabs(int64_t{r.width} * b - int64_t{r.height} * a);
  if (r.width >= 0 && r.height >= 0 && err <= std::max(a, b) / 2 + 1) {
    return ::testing::AssertionSuccess();
  }
  // An aspect too elongated for one pixel keeps its short side at 1.
  if ((r.width == 1 && int64_t{r.height} * a < b) || (r.height == 1 && int64_t{r.width} * b < a)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << r << " is not " << a << ":" << b;
}

TEST(CropProperties, FixedAspectSearch) {
  Random rnd(20240611);
  int nonEmpty = 0;
  for (int iter = 0; iter < 400; ++iter) {
    const cv::Size size = randomImage(rnd);
    const int W = size.width, H = size.height;
    const auto [a, b] = rnd.chance(0.1) ? elongatedAspect(rnd) : randomAspect(rnd);
    const std::vector<BndBox> faces = randomFaces(rnd, W, H);
    const std::vector<BndBox> boxes = randomCandidates(rnd, W, H, randomMap(rnd), faces);
    const float minArea = rnd.chance(0.6) ? 1.0f : rnd.real(0.0f, 1.0f);
    const int n = rnd.chance(0.1) ? 0 : rnd.uniform(1, 4);
    const auto crops = smartAestheticCropping_AP(cv::Mat(), boxes, W, H, a, b, minArea, n);
    ASSERT_LE(crops.size(), static_cast<size_t>(std::max(n, 0)));
    nonEmpty += !crops.empty();
    float last = -1.0f;
    for (const cv::Rect& r : crops) {
      EXPECT_TRUE(answerable(r, W, H));
      EXPECT_TRUE(hasAspect(r, a, b)) << size;
      const float e = getAestheticEenergy(r, boxes);
      EXPECT_LE(last, e);
      last = e;
    }
  }
  // Most random states give crops: the checks above are not vacuous.
  EXPECT_GT(nonEmpty, 150);
}

TEST(CropProperties, FallbackAndPostProcess) {
  Random rnd(7);
  for (int iter = 0; iter < 2000; ++iter) {
    const cv::Size size = randomImage(rnd);
    const int W = size.width, H = size.height;
    const auto [a, b] = rnd.chance(0.1) ? elongatedAspect(rnd) : randomAspect(rnd);
    const cv::Mat map = randomMap(rnd);
    const std::vector<BndBox> faces = randomFaces(rnd, W, H);
    const std::vector<BndBox> boxes = randomCandidates(rnd, W, H, map, faces);
    const cv::Rect crop = autoCrop_AP_BigSalinecy(boxes, faces, W, H, map, a, b);
    ASSERT_TRUE(answerable(crop, W, H));
    EXPECT_TRUE(hasAspect(crop, a, b)) << size;
    const cv::Rect final = postProcess(boxes, faces, crop, W, H);
    EXPECT_EQ(final.size(), crop.size());
    EXPECT_TRUE(answerable(final, W, H));

    const cv::Rect free = autoCrop_AP_BigSalinecy(boxes, faces, W, H, map, 0, b);
    EXPECT_TRUE(inside(free, W, H)) << free << " in " << size;
    const cv::Rect any = randomRectIn(rnd, W, H, 1);
    const cv::Rect moved = postProcess(boxes, faces, any, W, H);
    EXPECT_EQ(moved.size(), any.size());
    EXPECT_TRUE(inside(moved, W, H)) << any << " -> " << moved << " in " << size;
  }
}

TEST(CropProperties, FreeAspectSearchAndRefinement) {
  Random rnd(99);
  for (int iter = 0; iter < 60; ++iter) {
    // Working images of the input's proportions, as the engine keeps them.
    const int W = rnd.uniform(16, 300), H = rnd.uniform(16, 300);
    const double s = rnd.chance(0.5) ? 1.0 : rnd.real(0.2f, 1.0f);
    cv::Mat image(std::max(1, static_cast<int>(H * s)), std::max(1, static_cast<int>(W * s)),
                  CV_8UC3);
    cv::randu(image, 0, 255);
    const std::vector<BndBox> faces = randomFaces(rnd, W, H);
    const std::vector<BndBox> boxes = randomCandidates(rnd, W, H, randomMap(rnd), faces);
    const float minArea = rnd.real(0.0f, 0.8f);
    const auto crops = smartAestheticCropping2(image, boxes, W, H, minArea, rnd.uniform(1, 5));
    for (const cv::Rect& r : crops) {
      EXPECT_TRUE(inside(r, W, H)) << r << " in " << W << "x" << H;
      EXPECT_GT(r.area(), 0);
    }
  }
}

TEST(CropProperties, RefinedSquaresStaySquareInsideTheImage) {
  Random rnd(5);
  for (int iter = 0; iter < 300; ++iter) {
    const int cols = rnd.uniform(3, 120), rows = rnd.uniform(3, 120);
    cv::Mat image(rows, cols, CV_8UC3);
    cv::randu(image, 0, 255);
    cv::Mat rowTable, colTable;
    ASSERT_TRUE(getSumofGrad(image, rowTable, colTable));
    const int W = cols + 1, H = rows + 1;  // tables at scale 1
    // Sides up to the table's image: a side capped there is no longer square.
    const int side = rnd.uniform(1, std::min(cols, rows));
    const cv::Rect square(rnd.uniform(0, W - side), rnd.uniform(0, H - side), side, side);
    const float maxScale = rnd.real(1.0f, 1.5f);
    const cv::Rect r =
        finetuningRect(rowTable, colTable, W, H, square, rnd.uniform(0, 20), maxScale);
    EXPECT_EQ(r.width, r.height) << square << " -> " << r;
    EXPECT_TRUE(inside(r, W, H)) << square << " -> " << r;
  }
}

TEST(CropProperties, CropRequest) {
  Random rnd(31337);
  CadrixAPP engine;
  for (int iter = 0; iter < 300; ++iter) {
    // Sides up to 480 are held as they come; larger ones get a working copy.
    const int W = rnd.chance(0.8) ? rnd.uniform(16, 480) : rnd.uniform(481, 3000);
    const int H = rnd.chance(0.8) ? rnd.uniform(16, 480) : rnd.uniform(481, 3000);
    cv::Mat image(H, W, CV_8UC3, cv::Scalar::all(rnd.uniform(0, 255)));
    if (!engine.setImage(image)) continue;  // a short side scaled below 16
    for (const BndBox& f : randomFaces(rnd, W, H)) {
      ASSERT_TRUE(engine.addFaceRoi(rectOf(f)));
    }
    if (rnd.chance(0.7)) {
      cv::Mat map = randomMap(rnd);
      engine.setFeaturemap(map);
      std::vector<BndBox> boxes, lines;
      for (const BndBox& b : randomCandidates(rnd, W, H, map, {})) {
        (isLine(b) ? lines : boxes).push_back(makeBox(b.x, b.y, b.width, b.height));
      }
      engine.setSaliencyBox(boxes, lines);
    }
    engine.cropAreaThreshold = rnd.chance(0.7) ? 1.0f : rnd.real(0.0f, 1.0f);
    for (int request = 0; request < 3; ++request) {
      auto [a, b] = rnd.chance(0.1) ? elongatedAspect(rnd) : randomAspect(rnd);
      if (rnd.chance(0.1)) a = -a;
      const cv::Rect crop = engine.cadrix(a, b);
      ASSERT_TRUE(answerable(crop, W, H)) << " for " << a << ":" << b;
      if (a <= 0) {
        EXPECT_EQ(crop, cv::Rect(0, 0, W, H));
        continue;
      }
      const int g = std::gcd(a, b);
      EXPECT_TRUE(hasAspect(crop, a / g, b / g));
    }
  }
}

}  // namespace
