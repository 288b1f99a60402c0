// YUV 4:2:0 with the chroma grid rounded down: the BGR24 kernels against
// their per-pixel definition, the RGB32 members against the same definition
// reordered, the chroma positions of odd images and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "compare.h"
#include "convert/image_converter.h"
#include "convert/kernels.h"
#include "convert/reference.h"
#include "test_buffers.h"
#include "tests/support/log_capture.h"

namespace {

using convert_test::GuardedBuffer;
using Fn = void (*)(const unsigned char*, unsigned char*, int, int);
using MemberFn = int (*)(const unsigned char*, unsigned char*, int, int);

struct Layout {
  const char* name;
  bool interleaved;
  Fn kernel;
  Fn reference;
  MemberFn toBgr24;
  MemberFn toRgb32;
  MemberFn wide;  // the rounded-up conversion of the same layout
};

const Layout kLayouts[] = {
    {"planar", false, convert_YUY420P_to_BGR24_arm_neon,
     cadrix::reference::convert_YUY420P_to_BGR24, ImageConverter::convert_YUY420P_to_BGR24,
     ImageConverter::convert_YUY420P_to_RGB32, ImageConverter::convert_wideYUV420P_to_BGR24},
    {"semi-planar", true, convert_YUY420SP_to_BGR24_arm_neon,
     cadrix::reference::convert_YUY420SP_to_BGR24, ImageConverter::convert_YUY420SP_to_BGR24,
     ImageConverter::convert_YUY420SP_to_RGB32, ImageConverter::convert_wideYUV420SP_to_BGR24},
};

size_t pixels(int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

// Luma plus two bytes for each sample of the rounded-down grid.
size_t sourceBytes(int width, int height) {
  return pixels(width, height) + 2 * pixels(width / 2, height / 2);
}

std::vector<int> sweepWidths() {
  std::vector<int> widths;
  for (int w = 2; w <= 40; ++w) widths.push_back(w);
  for (int w : {63, 64, 65, 101}) widths.push_back(w);
  return widths;
}

const int kSweepHeights[] = {2, 3, 4, 5, 6, 7, 8, 9, 16, 17};

// RGB32 bytes as the definition gives them: the BGR24 reference reordered.
std::vector<uint8_t> expectedRgb32(const Layout& l, const uint8_t* src, int width, int height) {
  std::vector<uint8_t> bgr(pixels(width, height) * 3);
  l.reference(src, bgr.data(), width, height);
  std::vector<uint8_t> rgba(pixels(width, height) * 4);
  for (size_t i = 0; i < pixels(width, height); ++i) {
    rgba[4 * i] = bgr[3 * i + 2];
    rgba[4 * i + 1] = bgr[3 * i + 1];
    rgba[4 * i + 2] = bgr[3 * i];
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// Sources of exactly the layout's size, ending at an unreadable page; the
// outputs start from bytes that differ from the reference's.
TEST(Yuv420Even, MatchReferenceOverOddAndEvenSizes) {
  for (const Layout& l : kLayouts) {
    for (int w : sweepWidths()) {
      for (int h : kSweepHeights) {
        GuardedBuffer src(sourceBytes(w, h));
        convert_test::fillRandom(src.data(), src.size(), static_cast<uint32_t>(w * 977 + h));
        GuardedBuffer bgr(pixels(w, h) * 3);
        bgr.fill(convert_test::kKernelFill);
        std::vector<uint8_t> expected(pixels(w, h) * 3, convert_test::kReferenceFill);
        l.kernel(src.data(), bgr.data(), w, h);
        l.reference(src.data(), expected.data(), w, h);
        EXPECT_EQ(convert_test::firstDifference(bgr.bytes(), expected), -1)
            << convert_test::sizeText(l.name, w, h) << " BGR24";

        GuardedBuffer rgba(pixels(w, h) * 4);
        rgba.fill(convert_test::kKernelFill);
        ASSERT_EQ(l.toRgb32(src.data(), rgba.data(), w, h), 1);
        EXPECT_EQ(convert_test::firstDifference(rgba.bytes(), expectedRgb32(l, src.data(), w, h)),
                  -1)
            << convert_test::sizeText(l.name, w, h) << " RGB32";
      }
    }
  }
}

// An even image lays its chroma out as the wide formats do, so the wide
// conversion of the same buffer gives the same pixels; every (U, V) pair
// occurs once in the 512 x 512 image, under random luma.
TEST(Yuv420Even, EvenImagesEqualTheWideConversion) {
  const int sides[][2] = {{16, 16}, {512, 512}};
  for (const Layout& l : kLayouts) {
    for (const auto& side : sides) {
      const int w = side[0], h = side[1];
      std::vector<uint8_t> src(sourceBytes(w, h));
      convert_test::fillRandom(src.data(), src.size(), 11);
      if (w == 512) {
        uint8_t* chroma = src.data() + pixels(w, h);
        for (size_t i = 0; i < 256 * 256; ++i) {
          const uint8_t u = static_cast<uint8_t>(i), v = static_cast<uint8_t>(i >> 8);
          if (l.interleaved) {
            chroma[2 * i] = v;
            chroma[2 * i + 1] = u;
          } else {
            chroma[i] = u;
            chroma[256 * 256 + i] = v;
          }
        }
      }
      std::vector<uint8_t> wide(pixels(w, h) * 3, 1), even(pixels(w, h) * 3, 2);
      ASSERT_EQ(l.wide(src.data(), wide.data(), w, h), 1);
      ASSERT_EQ(l.toBgr24(src.data(), even.data(), w, h), 1);
      EXPECT_EQ(convert_test::firstDifference(even, wide), -1)
          << convert_test::sizeText(l.name, w, h);

      std::vector<uint8_t> rgba(pixels(w, h) * 4, 3);
      ASSERT_EQ(l.toRgb32(src.data(), rgba.data(), w, h), 1);
      for (size_t i = 0; i < pixels(w, h); ++i) {
        ASSERT_TRUE(rgba[4 * i] == wide[3 * i + 2] && rgba[4 * i + 1] == wide[3 * i + 1] &&
                    rgba[4 * i + 2] == wide[3 * i] && rgba[4 * i + 3] == 255)
            << convert_test::sizeText(l.name, w, h) << " RGB32 pixel " << i;
      }
    }
  }
}

// One chroma sample coloured, the others neutral: exactly the pixels whose
// sample it is change. In 17 x 17 column 16 and row 16 use chroma column and
// row 7; in 17 x 16 column 16 uses the pair at 2 x 7 of its chroma row; in
// 2 x 2 the one sample serves all four pixels.
TEST(Yuv420Even, ChromaPositionsOfOddAndSmallImages) {
  struct Case {
    int width, height, cx, cy;
  };
  const Case cases[] = {{17, 17, 7, 7}, {17, 17, 7, 0}, {17, 17, 0, 7}, {17, 17, 3, 4},
                        {17, 16, 7, 3}, {17, 16, 7, 7}, {16, 17, 7, 7}, {2, 2, 0, 0},
                        {3, 3, 0, 0},   {5, 2, 1, 0}};
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      const int w = c.width, h = c.height, cw = w / 2, ch = h / 2;
      GuardedBuffer src(sourceBytes(w, h));
      if (w == 17 && h == 17) {
        ASSERT_EQ(src.size(), 417u);
      }
      std::memset(src.data(), 76, pixels(w, h));
      std::memset(src.data() + pixels(w, h), 128, src.size() - pixels(w, h));
      const size_t sample = static_cast<size_t>(c.cy * cw + c.cx);
      uint8_t* chroma = src.data() + pixels(w, h);
      if (l.interleaved) {
        chroma[2 * sample] = 255;     // V
        chroma[2 * sample + 1] = 85;  // U
      } else {
        chroma[sample] = 85;
        chroma[pixels(cw, ch) + sample] = 255;
      }
      GuardedBuffer bgr(pixels(w, h) * 3);
      GuardedBuffer rgba(pixels(w, h) * 4);
      ASSERT_EQ(l.toBgr24(src.data(), bgr.data(), w, h), 1);
      ASSERT_EQ(l.toRgb32(src.data(), rgba.data(), w, h), 1);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const bool served = std::min(x / 2, cw - 1) == c.cx && std::min(y / 2, ch - 1) == c.cy;
          // (76, 85, 255) is blue 0, green 0, red 254.
          const uint8_t b = served ? 0 : 76, g = served ? 0 : 76, r = served ? 254 : 76;
          const uint8_t* p = bgr.data() + 3 * (y * w + x);
          const uint8_t* q = rgba.data() + 4 * (y * w + x);
          ASSERT_TRUE(p[0] == b && p[1] == g && p[2] == r)
              << convert_test::sizeText(l.name, w, h) << " BGR24 pixel (" << x << "," << y << ")";
          ASSERT_TRUE(q[0] == r && q[1] == g && q[2] == b && q[3] == 255)
              << convert_test::sizeText(l.name, w, h) << " RGB32 pixel (" << x << "," << y << ")";
        }
      }
    }
  }
}

// Null pointers give 0; the BGR24 members also give 0 for a side below 2.
// The RGB32 members give 1 for a side of 0 or 1 and write nothing, and read
// nothing either (the source holds only the luma the layout sizes it for).
// None of them logs.
TEST(Yuv420Even, ArgumentChecks) {
  std::vector<uint8_t> src(64, 0x40);
  std::vector<uint8_t> dst(256, 0xEE);
  const std::vector<uint8_t> untouched = dst;
  cadrix::logcapture::begin();
  for (const Layout& l : kLayouts) {
    for (MemberFn f : {l.toBgr24, l.toRgb32}) {
      EXPECT_EQ(f(nullptr, dst.data(), 4, 4), 0) << l.name;
      EXPECT_EQ(f(src.data(), nullptr, 4, 4), 0) << l.name;
    }
    const int smallSides[][2] = {{1, 4}, {4, 1}, {1, 1}, {0, 4}, {4, 0}, {0, 0}, {-2, 4}};
    for (const auto& s : smallSides) {
      EXPECT_EQ(l.toBgr24(src.data(), dst.data(), s[0], s[1]), 0)
          << convert_test::sizeText(l.name, s[0], s[1]);
    }
    const int noChroma[][2] = {{1, 5}, {5, 1}, {1, 1}, {0, 5}, {5, 0}, {-3, 5}};
    for (const auto& s : noChroma) {
      const int w = s[0], h = s[1];
      GuardedBuffer exact(w > 0 && h > 0 ? sourceBytes(w, h) : 0);
      std::memset(exact.data(), 0x40, exact.size());
      EXPECT_EQ(l.toRgb32(exact.data(), dst.data(), w, h), 1)
          << convert_test::sizeText(l.name, w, h);
    }
    std::vector<uint8_t> image(sourceBytes(16, 16), 0x50);
    std::vector<uint8_t> out(16 * 16 * 4);
    EXPECT_EQ(l.toBgr24(image.data(), out.data(), 16, 16), 1);
    EXPECT_EQ(l.toRgb32(image.data(), out.data(), 16, 16), 1);
  }
  EXPECT_TRUE(cadrix::logcapture::end().empty());
  EXPECT_EQ(dst, untouched);
}

}  // namespace
