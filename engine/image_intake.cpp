#include "engine/image_intake.h"

#include "engine/cadrix_app.h"

namespace cadrix {

namespace {

// Long side of the working image; smaller images are held as they come.
constexpr int kWorkingSide = 480;
// A working image whose scaled short side falls below this is refused.
constexpr int kMinWorkingSide = 16;

}  // namespace

// Single precision, the quotient first, then truncation: 533 x 533 gives
// 479 x 480, and the short side is what decides a refusal.
WorkingSize workingSize(int width, int height) {
  WorkingSize size;
  size.width = width;
  size.height = height;
  if (width <= kWorkingSide && height <= kWorkingSide) return size;

  size.scaled = true;
  size.width = kWorkingSide;
  size.height = kWorkingSide;
  if (width > height) {
    size.height = static_cast<int>((static_cast<float>(kWorkingSide) / static_cast<float>(width)) *
                                   static_cast<float>(height));
  } else {
    size.width = static_cast<int>((static_cast<float>(kWorkingSide) / static_cast<float>(height)) *
                                  static_cast<float>(width));
  }
  size.refused = size.width < kMinWorkingSide || size.height < kMinWorkingSide;
  return size;
}

bool holdScaledImage(CadrixAPP& engine, const cv::Mat& working, int width, int height) {
  engine.releaseImage();
  engine.orgWidth = width;
  engine.orgHeight = height;
  if (working.empty()) return false;
  engine.procImg = working;
  return true;
}

}  // namespace cadrix
