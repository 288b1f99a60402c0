// A photo-like test picture: a red object on a textured green-gray ground.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// `shaded` adds a lighter patch on the object; `seed` picks the texture.
inline cv::Mat photoLike(int width, int height, cv::Rect object, int seed, bool shaded) {
  cv::Mat img(height, width, CV_8UC3);
  cv::RNG rng(static_cast<uint64_t>(seed));
  rng.fill(img, cv::RNG::NORMAL, cv::Scalar(100, 125, 105), cv::Scalar(14, 14, 14));
  cv::Mat ground;
  cv::GaussianBlur(img, ground, cv::Size(5, 5), 1.5);
  const cv::Point centre = (object.tl() + object.br()) / 2;
  cv::ellipse(ground, centre, object.size() / 2, 0, 0, 360, cv::Scalar(40, 50, 210), cv::FILLED);
  if (shaded) {
    cv::ellipse(ground, centre - cv::Point(object.width / 8, object.height / 8), object.size() / 5,
                0, 0, 360, cv::Scalar(90, 110, 250), cv::FILLED);
  }
  return ground;
}
