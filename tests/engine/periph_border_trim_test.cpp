// Trimming the flat borders of an image by its gradient edges.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "engine/border_trim.h"

namespace {

// Gray BGR image, flat except for vertical stripes two pixels wide inside
// `content`: their gradient is strong at every pixel of the block.
cv::Mat striped(int cols, int rows, cv::Rect content) {
  cv::Mat img(rows, cols, CV_8UC3, cv::Scalar(90, 90, 90));
  for (int y = content.y; y < content.y + content.height; ++y) {
    for (int x = content.x; x < content.x + content.width; ++x) {
      const uchar v = (x / 2) % 2 ? 255 : 0;
      img.at<cv::Vec3b>(y, x) = cv::Vec3b(v, v, v);
    }
  }
  return img;
}

TEST(BorderTrim, TrimResults) {
  struct Case {
    const char* what;
    cv::Mat image;
    cv::Rect want;
  };
  const Case cases[] = {
      // Equal (zero) counts always cut the right or the bottom strip.
      {"uniform 300x200", cv::Mat(200, 300, CV_8UC3, cv::Scalar(7, 8, 9)), {0, 0, 66, 68}},
      {"uniform 300x300", cv::Mat(300, 300, CV_8UC3, cv::Scalar(7, 8, 9)), {0, 0, 105, 100}},
      {"uniform 90x60", cv::Mat(60, 90, CV_8UC3, cv::Scalar(7, 8, 9)), {0, 0, 21, 20}},
      {"uniform four channels", cv::Mat(200, 300, CV_8UC4, cv::Scalar(7, 8, 9, 0)), {0, 0, 66, 68}},
      // Busy end strips from the start: the whole image.
      {"full", striped(640, 480, {0, 0, 640, 480}), {0, 0, 640, 480}},
      // Columns go first, the sides then take turns, and trimming ends when
      // both column strips reach the content, the flat top band kept.
      {"shifted content", striped(640, 480, {100, 60, 440, 360}), {96, 0, 448, 440}},
      {"shifted content, tall", striped(480, 640, {60, 100, 360, 440}), {0, 96, 448, 448}},
      // Under 60 pixels a strip would have no thickness: nothing is cut.
      {"short side 59", cv::Mat(59, 300, CV_8UC3, cv::Scalar(1, 2, 3)), {0, 0, 300, 59}},
      {"refused: empty", cv::Mat(), {0, 0, 0, 0}},
      {"refused: one channel", cv::Mat(200, 300, CV_8UC1, cv::Scalar(0)), {0, 0, 0, 0}},
      {"refused: 16-bit", cv::Mat(200, 300, CV_16UC3, cv::Scalar(0)), {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const cv::Mat before = c.image.clone();
    EXPECT_EQ(cutImagebyGradient(c.image), c.want) << c.what;
    if (!before.empty()) {
      EXPECT_EQ(cv::norm(before, c.image, cv::NORM_INF), 0.0) << c.what << ": image changed";
    }
  }
}

}  // namespace
