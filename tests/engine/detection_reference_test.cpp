// Detection with the reference model on a photo-like image: the object
// rectangle has to find the object.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/imgproc.hpp>
#include <string>

#include "engine/cadrix_app.h"
#include "model/net.h"
#include "tests/support/model_files.h"
#include "tests/support/photo.h"

namespace {

TEST(ReferenceModelDetection, ObjectRectangleFindsTheObject) {
#ifndef CADRIX_REFERENCE_MODEL_DIR
  GTEST_SKIP() << "no reference model in this build";
#else
  const auto net = loadModelFrom(CADRIX_REFERENCE_MODEL_DIR);
  ASSERT_NE(net, nullptr);

  // Rectangles are x, y, width, height in image pixels; one case is landscape, the other portrait.
  const struct {
    cv::Size image;
    cv::Rect object;
  } cases[] = {{{640, 480}, {330, 140, 160, 150}}, {{480, 640}, {80, 300, 170, 160}}};
  for (const auto& c : cases) {
    CadrixAPP engine;
    engine.net = net.get();
    cv::Mat img = photoLike(c.image.width, c.image.height, c.object, 5, true);
    ASSERT_TRUE(engine.setImage(img));
    ASSERT_TRUE(engine.detectSaliencyMap());
    EXPECT_FALSE(engine.saliencyBoxes.empty()) << "the network itself finds the object";
    const cv::Rect found = engine.findObjectRect();
    const cv::Rect common = found & c.object;
    // More than half of the object must be covered: for 160 x 150 that is over 12000 pixels.
    // Rectangles that do not meet give an area of 0.
    EXPECT_GT(common.area(), c.object.area() / 2) << "found " << found << " object " << c.object;
    // Without this bound, a rectangle spanning the whole image would pass the overlap check.
    EXPECT_LT(found.area(), c.image.area() / 2) << found;
    // The network belongs to the unique_ptr above and is shared by both cases, so the engine lets
    // go of it before it is destroyed.
    engine.net = nullptr;
  }
#endif
}

}  // namespace
