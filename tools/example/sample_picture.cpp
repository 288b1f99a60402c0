// Writes the example program's sample picture: a synthetic outdoor scene
// (graded sky, sun, rolling hills with texture, a figure with a face), made
// entirely by this code so that it can be shipped and changed freely.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 853;

// Fixed-seed noise, so that every build writes the same bytes.
class Noise {
 public:
  int next(int amplitude) {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<int>(state_ >> 24) % (2 * amplitude + 1) - amplitude;
  }

 private:
  uint32_t state_ = 12345u;
};

uchar clampByte(int v) { return static_cast<uchar>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  cv::Mat image(kHeight, kWidth, CV_8UC3);
  Noise noise;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const double horizon = 520 + 40 * std::sin(x / 170.0) + 18 * std::sin(x / 53.0 + 1.0);
      int b, g, r;
      if (y < horizon) {  // sky, lighter towards the horizon
        const double t = y / horizon;
        b = static_cast<int>(235 - 25 * t);
        g = static_cast<int>(150 + 60 * t);
        r = static_cast<int>(90 + 100 * t);
      } else {  // grass, darker towards the viewer
        const double t = (y - horizon) / (kHeight - horizon);
        b = static_cast<int>(40 - 20 * t);
        g = static_cast<int>(150 - 60 * t);
        r = static_cast<int>(70 - 30 * t);
      }
      const int n = noise.next(y < horizon ? 2 : 12);
      image.at<cv::Vec3b>(y, x) = cv::Vec3b(clampByte(b + n), clampByte(g + n), clampByte(r + n));
    }
  }
  // The sun, with a soft halo.
  cv::circle(image, {230, 150}, 95, cv::Scalar(170, 225, 245), cv::FILLED, cv::LINE_AA);
  cv::circle(image, {230, 150}, 70, cv::Scalar(200, 245, 255), cv::FILLED, cv::LINE_AA);
  // A tree on the left hill.
  cv::rectangle(image, {300, 430}, {325, 560}, cv::Scalar(30, 55, 80), cv::FILLED);
  cv::circle(image, {312, 400}, 70, cv::Scalar(30, 100, 35), cv::FILLED, cv::LINE_AA);
  // A figure in a red coat, its face at (815, 242) to (905, 358).
  cv::ellipse(image, {860, 560}, {110, 190}, 0, 0, 360, cv::Scalar(40, 40, 190), cv::FILLED,
              cv::LINE_AA);
  cv::ellipse(image, {860, 300}, {45, 58}, 0, 0, 360, cv::Scalar(150, 180, 230), cv::FILLED,
              cv::LINE_AA);
  cv::ellipse(image, {860, 255}, {50, 25}, 0, 180, 360, cv::Scalar(30, 40, 60), cv::FILLED,
              cv::LINE_AA);
  cv::circle(image, {843, 295}, 5, cv::Scalar(40, 40, 40), cv::FILLED, cv::LINE_AA);
  cv::circle(image, {877, 295}, 5, cv::Scalar(40, 40, 40), cv::FILLED, cv::LINE_AA);
  cv::ellipse(image, {860, 325}, {16, 7}, 0, 0, 180, cv::Scalar(60, 60, 150), 3, cv::LINE_AA);

  if (!cv::imwrite(argv[1], image)) {
    std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
