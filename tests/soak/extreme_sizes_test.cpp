// Every flat entry point returns on the extreme image sizes the interface
// takes (16 to 8192 pixels a side, in long strips too) and on aspect pairs
// from 1:2^31-1 to 2^31-1:1, with the default crop area threshold (the largest
// crop of the aspect) and with a small one (the search over crop sizes).
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"

namespace {

struct Size {
  int width;
  int height;
  int format;  // the setter's format code; 4096 goes through the int setter
  // False for a strip whose working copy (long side 480) would be under 16
  // pixels across: the engine keeps only its size, and the crop request still
  // answers (the largest centred crop), the others answer -5.
  bool held;
};

std::string name(const ::testing::TestParamInfo<Size>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
         std::to_string(info.param.format);
}

class ExtremeSizes : public ::testing::TestWithParam<Size> {
 protected:
  void SetUp() override {
    const int64_t handle = cadrix::startUpFrom(CADRIX_REFERENCE_MODEL_DIR);
    ASSERT_GT(handle, 0);
    engine_ = reinterpret_cast<CadrixAPP*>(static_cast<intptr_t>(handle));
  }
  void TearDown() override { EXPECT_EQ(vorx_Cadrix_Release(engine_), 1); }

  CadrixAPP* engine_ = nullptr;
};

// Bytes with a bright block in the upper left third, whatever the format.
std::vector<unsigned char> picture(int bytes, int width, int height, int bytesPerPixel) {
  std::vector<unsigned char> p(static_cast<size_t>(bytes), 100);
  if (bytesPerPixel == 0) return p;  // YUV: a flat picture
  for (int y = height / 6; y < height / 3; ++y)
    for (int x = width / 6; x < width / 3; ++x)
      for (int c = 0; c < bytesPerPixel; ++c)
        p[(static_cast<size_t>(y) * width + x) * bytesPerPixel + c] = 250;
  return p;
}

TEST_P(ExtremeSizes, EveryRequestReturns) {
  const Size s = GetParam();
  const int W = s.width, H = s.height;
  const int bytes = vorx_Cadrix_imageBufferSize(s.format, W, H);
  ASSERT_GT(bytes, 0);
  const int bpp = s.format == 32 ? 3 : (s.format == 512 || s.format == 1024) ? 0 : 4;
  const std::vector<unsigned char> pixels = picture(bytes, W, H, bpp);
  const long held = s.format == 4096
                        ? vorx_Cadrix_SetIntImage(
                              engine_, reinterpret_cast<const int*>(pixels.data()), W, H, s.format)
                        : vorx_Cadrix_SetByteImage(engine_, pixels.data(), W, H, s.format);
  ASSERT_EQ(held != 0, s.held);
  ASSERT_EQ(vorx_Cadrix_getWidth(engine_), W);
  ASSERT_EQ(vorx_Cadrix_getHeight(engine_), H);
  EXPECT_EQ(vorx_Cadrix_addFaceRoi(engine_, W / 2, H / 2, W / 2 + W / 10, H / 2 + H / 10), 0);

  int rect[4];
  std::vector<unsigned char> map(static_cast<size_t>(W) * H);
  if (s.held) {
    ASSERT_EQ(vorx_Cadrix_findObjectRect(engine_, rect), 0);
    EXPECT_TRUE(rect[0] >= 0 && rect[1] >= 0 && rect[2] <= W && rect[3] <= H);
    ASSERT_EQ(vorx_Cadrix_makeFeatureMap(engine_, map.data()), 0);
  } else {
    EXPECT_EQ(vorx_Cadrix_findObjectRect(engine_, rect), -5);
    EXPECT_EQ(vorx_Cadrix_makeFeatureMap(engine_, map.data()), -5);
  }

  const int aspects[][2] = {{1, 1000},
                            {1000, 1},
                            {1, 1},
                            {16, 9},
                            {9, 16},
                            {1000, 999},
                            {3, 1000},
                            {2000, 1},
                            {1, 1000000},
                            {1000000, 1},
                            {INT_MAX, 1},
                            {1, INT_MAX},
                            {INT_MAX, INT_MAX - 1}};
  for (float threshold : {1.0f, 0.05f}) {
    ASSERT_EQ(vorx_Cadrix_SetCropAreaThreshold(engine_, threshold), 0);
    for (const auto& a : aspects) {
      SCOPED_TRACE(std::to_string(a[0]) + ":" + std::to_string(a[1]) + " threshold " +
                   std::to_string(threshold));
      ASSERT_EQ(vorx_Cadrix_getCrop(engine_, a[0], a[1], rect), 0);
      // At least one pixel each way, inside the image.
      EXPECT_TRUE(rect[0] >= 0 && rect[1] >= 0 && rect[0] < rect[2] && rect[1] < rect[3] &&
                  rect[2] <= W && rect[3] <= H)
          << rect[0] << ", " << rect[1] << ", " << rect[2] << ", " << rect[3];
    }
  }
  EXPECT_EQ(vorx_Cadrix_releaseImage(engine_), 0);
  EXPECT_EQ(vorx_Cadrix_findObjectRect(engine_, rect), -5);
}

INSTANTIATE_TEST_SUITE_P(Sides, ExtremeSizes,
                         ::testing::Values(Size{16, 16, 1, true}, Size{16, 8192, 1024, false},
                                           Size{8192, 16, 32, false}, Size{300, 8192, 2, true},
                                           Size{8192, 300, 512, true}, Size{4097, 4095, 1024, true},
                                           Size{8192, 8192, 4096, true}),
                         name);

}  // namespace
