// Image intake: the size rule of the working image, shared by the engine's
// setImage and by the flat setters, which scale the caller's pixels straight
// to that size and hand the engine the result.
#pragma once

#include <opencv2/core.hpp>

class CadrixAPP;

namespace cadrix {

// Size of the working image of a width x height image.
struct WorkingSize {
  int width = 0;
  int height = 0;
  bool scaled = false;   // smaller than the image: its long side is 480
  bool refused = false;  // scaled, and its short side fell below 16
};

WorkingSize workingSize(int width, int height);

// Ends the current image and holds `working`, made at workingSize(width,
// height) of an image of width x height, as its working image; an empty
// `working` (a refused image) leaves no image held but keeps the size, as
// setImage does. True when an image is held.
bool holdScaledImage(CadrixAPP& engine, const cv::Mat& working, int width, int height);

}  // namespace cadrix
