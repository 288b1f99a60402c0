// The crop request after detection with the reference model: the crops of
// every aspect hold the object the network finds.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>

#include "engine/cadrix_app.h"
#include "model/net.h"
#include "tests/support/model_files.h"

namespace {

// A red object on a textured green-gray ground.
cv::Mat photo(int width, int height, cv::Rect object) {
  cv::Mat img(height, width, CV_8UC3);
  cv::RNG rng(11);
  rng.fill(img, cv::RNG::NORMAL, cv::Scalar(100, 125, 105), cv::Scalar(14, 14, 14));
  cv::GaussianBlur(img, img, cv::Size(5, 5), 1.5);
  const cv::Point centre = (object.tl() + object.br()) / 2;
  cv::ellipse(img, centre, object.size() / 2, 0, 0, 360, cv::Scalar(40, 50, 210), cv::FILLED);
  return img;
}

TEST(CropAfterDetection, CropsHoldTheObject) {
#ifndef CADRIX_REFERENCE_MODEL_DIR
  GTEST_SKIP() << "no reference model in this build";
#else
  const auto net = loadModelFrom(CADRIX_REFERENCE_MODEL_DIR);
  ASSERT_NE(net, nullptr);

  const struct {
    cv::Size image;
    cv::Rect object;
  } cases[] = {{{640, 480}, {330, 140, 160, 150}},
               {{480, 640}, {80, 300, 170, 160}},
               {{1600, 1200}, {300, 500, 300, 300}}};
  const std::pair<int, int> aspects[] = {{1, 1}, {16, 9}, {9, 16}, {4, 3}};
  for (const auto& c : cases) {
    CadrixAPP engine;
    engine.net = net.get();
    cv::Mat img = photo(c.image.width, c.image.height, c.object);
    ASSERT_TRUE(engine.setImage(img));
    ASSERT_TRUE(engine.detectSaliencyMap());
    ASSERT_FALSE(engine.saliencyBoxes.empty());
    for (const auto& [a, b] : aspects) {
      const cv::Rect crop = engine.cadrix(a, b);
      EXPECT_EQ(crop & cv::Rect(cv::Point(0, 0), c.image), crop) << crop;
      EXPECT_LE(std::abs(crop.width * b - crop.height * a), std::max(a, b)) << crop;
      EXPECT_GE((crop & c.object).area(), c.object.area() * 9 / 10)
          << a << ":" << b << " crop " << crop << " object " << c.object << " in " << c.image;
    }
    engine.net = nullptr;
  }
#endif
}

}  // namespace
