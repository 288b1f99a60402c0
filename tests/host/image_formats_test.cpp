// Every accepted format through the setters: the caller's bytes or ints in,
// the engine's BGR working image out, with the lines each call writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "convert/image_converter.h"
#include "engine/cadrix_app.h"
#include "jni/flat_interface.h"
#include "tests/support/log_capture.h"

namespace {

// Pushes images of known content through the engine's byte and int setters and compares the
// working image with pixels worked out here on a separate path. The parameterised test draws
// seeded random bytes, captures the log lines of the one setter call, then checks those lines, the
// image and the reported size; a reference past 480 on a side is scaled first. The second test
// fills whole images with one YUV colour and compares them with written-down BGR values, so it
// does not lean on the reference function.
std::vector<unsigned char> randomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes(count);
  for (auto& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

unsigned char clampByte(int value) { return static_cast<unsigned char>(std::clamp(value, 0, 255)); }

// Per-pixel definitions of the input formats, independent of the converter.
cv::Mat referenceBgr(bool ints, int format, const std::vector<unsigned char>& src, int width,
                     int height) {
  cv::Mat bgr(height, width, CV_8UC3);
  // Chroma is held once per 2 x 2 pixels and the halves round up, so an odd last column or row
  // still has a sample: width 17 gives 9.
  const int cw = (width + 1) / 2;
  const int ch = (height + 1) / 2;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      unsigned char b = 0, g = 0, r = 0;
      if (format == FORMAT_WIDE_YUV420P || format == FORMAT_WIDE_YUV420SP) {
        const size_t luma = static_cast<size_t>(width) * height;
        int U, V;
        if (format == FORMAT_WIDE_YUV420P) {
          // The whole U plane follows the luma, then the whole V plane. At 17x17 the luma takes
          // 289 bytes, so U starts at 289 and V at 289 + 81 = 370.
          const size_t at = static_cast<size_t>(y / 2) * cw + x / 2;
          U = src[luma + at];
          V = src[luma + static_cast<size_t>(cw) * ch + at];
        } else {
          // V comes before U in each pair, and a chroma row takes 2 * cw bytes rather than width:
          // 18 at width 17, where pixel 16 of row 0 finds V at luma + 16 and U at luma + 17.
          const size_t at = luma + static_cast<size_t>(y / 2) * 2 * cw + 2 * (x / 2);
          V = src[at];
          U = src[at + 1];
        }
        // The factors are scaled by 2^15 and the shift rounds down, for negative sums too; a
        // division would round those toward zero. For 76, 85, 255, u is -43 and v is 127, so red
        // is 76 + (5834527 >> 15) = 76 + 178 = 254.
        const int u = U - 128, v = V - 128, Y = src[i];
        b = clampByte(Y + ((58050 * u - 90 * v) >> 15));
        g = clampByte(Y + ((-11258 * u - 23378 * v) >> 15));
        r = clampByte(Y + ((45931 * v - 30 * u) >> 15));
      } else if (format == FORMAT_BGR24) {
        b = src[3 * i], g = src[3 * i + 1], r = src[3 * i + 2];
      } else if (ints) {
        uint32_t p;
        // An int pixel is taken apart by value, not by memory order. On a little-endian machine
        // RGBA32 therefore has red in the last of its four bytes here, but in the first in the
        // byte branch below.
        std::memcpy(&p, &src[4 * i], 4);
        const auto byteOf = [p](int shift) { return static_cast<unsigned char>(p >> shift); };
        if (format == FORMAT_RGBA32) b = byteOf(8), g = byteOf(16), r = byteOf(24);
        if (format == FORMAT_BGRA32) b = byteOf(24), g = byteOf(16), r = byteOf(8);
        if (format == FORMAT_ARGB32) b = byteOf(0), g = byteOf(8), r = byteOf(16);
      } else {
        const unsigned char* s = &src[4 * i];
        if (format == FORMAT_RGBA32) b = s[2], g = s[1], r = s[0];
        if (format == FORMAT_BGRA32) b = s[0], g = s[1], r = s[2];
        if (format == FORMAT_ARGB32) b = s[3], g = s[2], r = s[1];
      }
      bgr.at<cv::Vec3b>(y, x) = cv::Vec3b(b, g, r);
    }
  }
  return bgr;
}

struct FormatCase {
  bool ints;
  int format;
  int width, height;
  const char* converterLine;  // the converter's own line, or null
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
  return out << (c.ints ? "int " : "byte ") << c.format << " " << c.width << "x" << c.height;
}

// Each case gets its own engine, so an image left by an earlier case cannot change the release
// lines the test expects.
class InputFormat : public ::testing::TestWithParam<FormatCase> {
 protected:
  void SetUp() override { engine = vorx_Cadrix_Init(); }
  void TearDown() override { vorx_Cadrix_Release(engine); }
  CadrixAPP* engine = nullptr;
};

TEST_P(InputFormat, ConvertedIntoTheWorkingImage) {
  const FormatCase c = GetParam();
  const int size = ImageConverter::imageDataSize(c.format, c.width, c.height);
  // Must hold before the cast below, where a negative size would turn into a huge count.
  ASSERT_GT(size, 0);
  // Exactly the bytes the format needs, so that a read past them shows under
  // the sanitizers.
  const auto src =
      randomBytes(static_cast<size_t>(size), static_cast<unsigned>(c.width * c.height));
  std::vector<int> ints(c.ints ? src.size() / 4 : 0);
  if (c.ints) std::memcpy(ints.data(), src.data(), src.size());

  // Capture starts after SetUp and stops right after the setter, so lines from creating the engine
  // stay out of the comparison.
  cadrix::logcapture::begin();
  const long held = c.ints
                        ? vorx_Cadrix_SetIntImage(engine, ints.data(), c.width, c.height, c.format)
                        : vorx_Cadrix_SetByteImage(engine, src.data(), c.width, c.height, c.format);
  const auto lines = cadrix::logcapture::end();
  ASSERT_NE(held, 0);

  std::vector<std::string> expectedLines = {
      "procimg_released:0, 0,0",
      std::string(c.ints ? "vorx_format_input_int:" : "vorx_format_input_byte:") +
          std::to_string(c.format) + ", size: " + std::to_string(c.width) + "*" +
          std::to_string(c.height)};
  if (c.converterLine) expectedLines.push_back(c.converterLine);
  expectedLines.push_back("procimg_released:0, 0,0");
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.text);
  EXPECT_EQ(texts, expectedLines);

  cv::Mat expected = referenceBgr(c.ints, c.format, src, c.width, c.height);
  if (c.width > 480 || c.height > 480) {
    cv::Mat scaled;
    // The reference takes its size from the engine so that both round the shorter side alike; the
    // longer side is checked against 480 on its own.
    cv::resize(expected, scaled, engine->procImg.size(), 0, 0, cv::INTER_LINEAR);
    expected = scaled;
    EXPECT_EQ(std::max(engine->procImg.cols, engine->procImg.rows), 480);
  }
  ASSERT_EQ(engine->procImg.type(), CV_8UC3);
  ASSERT_EQ(engine->procImg.size(), expected.size());
  // A maximum difference of zero means that every channel of every pixel matches exactly, scaled
  // images included.
  EXPECT_EQ(cv::norm(engine->procImg, expected, cv::NORM_INF), 0.0);
  // The getters report the caller's size, not the scaled one: 1000 for a 1000x750 image whose
  // working image is 480 wide.
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), c.width);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), c.height);
}

// Both texts name ARGB32, but the start line is expected for byte RGBA32 input and the end line
// for int ARGB32 input.
constexpr const char* kStart = "convert_ARGB32_to_BGR24 start";
constexpr const char* kEnd = "convert_ARGB32_to_BGR24 end";

INSTANTIATE_TEST_SUITE_P(
    Formats, InputFormat,
    ::testing::Values(FormatCase{false, FORMAT_RGBA32, 16, 16, kStart},
                      FormatCase{false, FORMAT_RGBA32, 19, 19, kStart},
                      FormatCase{false, FORMAT_BGRA32, 17, 16, nullptr},
                      FormatCase{false, FORMAT_ARGB32, 19, 19, nullptr},
                      FormatCase{false, FORMAT_ARGB32, 700, 500, nullptr},
                      FormatCase{true, FORMAT_RGBA32, 17, 16, nullptr},
                      FormatCase{true, FORMAT_BGRA32, 16, 17, nullptr},
                      FormatCase{true, FORMAT_ARGB32, 17, 17, kEnd},
                      FormatCase{true, FORMAT_ARGB32, 1000, 750, kEnd},
                      FormatCase{false, FORMAT_BGR24, 17, 19, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420P, 16, 16, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420P, 17, 17, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420P, 35, 18, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420P, 641, 481, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420SP, 16, 16, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420SP, 17, 17, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420SP, 18, 35, nullptr},
                      FormatCase{false, FORMAT_WIDE_YUV420SP, 481, 641, nullptr}));

// Known triples of the YUV conversion, as uniform images in both layouts.
TEST(YuvTriples, UniformImagesGiveTheKnownColour) {
  struct Triple {
    unsigned char y, u, v;
    unsigned char b, g, r;
  };
  // The shift's rounding shows in 255, 255, 255: green is 255 + (-4398772 >> 15) = 255 - 135 =
  // 120, where rounding toward zero would give 121.
  const Triple triples[] = {{76, 85, 255, 0, 0, 254},       {150, 44, 21, 1, 255, 0},
                            {29, 255, 107, 254, 0, 0},      {81, 90, 240, 13, 14, 238},
                            {255, 255, 255, 255, 120, 255}, {0, 0, 0, 0, 135, 0},
                            {200, 128, 128, 200, 200, 200}};
  const int width = 18, height = 17, luma = width * height;
  CadrixAPP* engine = vorx_Cadrix_Init();
  for (const Triple& t : triples) {
    SCOPED_TRACE(testing::Message() << int(t.y) << "," << int(t.u) << "," << int(t.v));
    for (const int format : {FORMAT_WIDE_YUV420P, FORMAT_WIDE_YUV420SP}) {
      std::vector<unsigned char> src(ImageConverter::imageDataSize(format, width, height));
      std::fill(src.begin(), src.begin() + luma, t.y);
      // At 18x17 the chroma is 162 bytes from 306 on: planar U fills 306 to 386 and V the rest,
      // while interleaved U sits at the odd offsets.
      for (size_t i = luma; i < src.size(); ++i) {
        const bool uPlane = format == FORMAT_WIDE_YUV420P ? i < luma + (src.size() - luma) / 2
                                                          : (i - luma) % 2 == 1;
        src[i] = uPlane ? t.u : t.v;
      }
      ASSERT_NE(vorx_Cadrix_SetByteImage(engine, src.data(), width, height, format), 0);
      const cv::Mat expected(height, width, CV_8UC3, cv::Scalar(t.b, t.g, t.r));
      EXPECT_EQ(cv::norm(engine->procImg, expected, cv::NORM_INF), 0.0) << format;
    }
  }
  vorx_Cadrix_Release(engine);
}

}  // namespace
