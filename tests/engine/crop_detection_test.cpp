// The crop request after detection with the reference model: the crops of
// every aspect hold the object the network finds.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>

#include "engine/cadrix_app.h"
#include "model/net.h"
#include "tests/support/model_files.h"
#include "tests/support/photo.h"

namespace {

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
    cv::Mat img = photoLike(c.image.width, c.image.height, c.object, 11, false);
    // Each step builds on the one before: the image, then its saliency boxes, then the crops. One
    // detection serves all four aspects.
    ASSERT_TRUE(engine.setImage(img));
    ASSERT_TRUE(engine.detectSaliencyMap());
    ASSERT_FALSE(engine.saliencyBoxes.empty());
    for (const auto& [a, b] : aspects) {
      const cv::Rect crop = engine.cadrix(a, b);
      EXPECT_EQ(crop & cv::Rect(cv::Point(0, 0), c.image), crop) << crop;
      // Whole-pixel sides can miss the exact ratio, so the cross products may differ by up to the
      // larger aspect number: 410 x 231 at 16:9 gives 3690 against 3696, within 16.
      EXPECT_LE(std::abs(crop.width * b - crop.height * a), std::max(a, b)) << crop;
      // Up to a tenth of the object's area may be cut off: the first object, 160 x 150, must keep
      // 21600 of its 24000 pixels.
      EXPECT_GE((crop & c.object).area(), c.object.area() * 9 / 10)
          << a << ":" << b << " crop " << crop << " object " << c.object << " in " << c.image;
    }
    // The engine only borrows the net: the smart pointer outside the loop owns it and the next
    // case uses it again.
    engine.net = nullptr;
  }
#endif
}

}  // namespace
