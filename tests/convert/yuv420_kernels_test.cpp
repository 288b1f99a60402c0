// The wide YUV 4:2:0 kernels against their per-pixel definition: every
// remainder of the 8-block step and odd and even sides, every chroma pair,
// the colours and chroma positions that matter, with sources of exactly
// imageDataSize bytes that end at an unreadable page.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compare.h"
#include "convert/image_converter.h"
#include "convert/kernels.h"
#include "convert/reference.h"
#include "test_buffers.h"

namespace {

using convert_test::GuardedBuffer;
using Fn = void (*)(const unsigned char*, unsigned char*, int, int);
using MemberFn = int (*)(const unsigned char*, unsigned char*, int, int);

struct Layout {
  const char* name;
  int format;
  Fn kernel;
  Fn reference;
  MemberFn member;
};

const Layout kLayouts[] = {
    {"planar", FORMAT_WIDE_YUV420P, convert_wideYUV420P_to_BGR24_arm_neon,
     cadrix::reference::convert_wideYUV420P_to_BGR24, ImageConverter::convert_wideYUV420P_to_BGR24},
    {"semi-planar", FORMAT_WIDE_YUV420SP, convert_wideYUV420SP_to_BGR24_arm_neon,
     cadrix::reference::convert_wideYUV420SP_to_BGR24,
     ImageConverter::convert_wideYUV420SP_to_BGR24},
};

size_t sourceBytes(const Layout& l, int width, int height) {
  return static_cast<size_t>(ImageConverter::imageDataSize(l.format, width, height));
}

void expectKernelMatchesReference(const Layout& l, int width, int height, const uint8_t* fill) {
  GuardedBuffer src(sourceBytes(l, width, height));
  if (fill != nullptr) {
    std::memcpy(src.data(), fill, src.size());
  } else {
    convert_test::fillRandom(src.data(), src.size(), static_cast<uint32_t>(width * 1000 + height));
  }
  const size_t outBytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 3;
  GuardedBuffer out(outBytes);
  out.fill(convert_test::kKernelFill);
  std::vector<uint8_t> expected(outBytes, convert_test::kReferenceFill);
  l.kernel(src.data(), out.data(), width, height);
  l.reference(src.data(), expected.data(), width, height);
  EXPECT_EQ(convert_test::firstDifference(out.bytes(), expected), -1)
      << convert_test::sizeText(l.name, width, height);
}

// Per row pair: 16 is one vector step, 17 a step and the odd column, 18 a step
// and a single block, 35 two steps, a single block and the odd column; the
// sweep covers every remainder of 8 blocks with odd and even heights.
TEST(Yuv420Kernels, MatchReferenceOverOddAndEvenSizes) {
  std::vector<int> widths;
  for (int w = 2; w <= 40; ++w) widths.push_back(w);
  for (int w : {63, 64, 65, 101}) widths.push_back(w);
  for (const Layout& l : kLayouts) {
    for (int w : widths) {
      for (int h : {2, 3, 4, 5, 6, 7, 8, 9, 16, 17}) expectKernelMatchesReference(l, w, h, nullptr);
    }
  }
}

// A 512 x 512 image whose chroma grid holds each (U, V) pair once, under
// random luma: the 16-bit halved constants of the vector step against the
// full ones, for every chroma value.
TEST(Yuv420Kernels, MatchReferenceForEveryChromaPair) {
  constexpr int kSide = 512;
  for (const Layout& l : kLayouts) {
    std::vector<uint8_t> src(sourceBytes(l, kSide, kSide));
    convert_test::fillRandom(src.data(), kSide * kSide, 7);
    uint8_t* chroma = src.data() + kSide * kSide;
    for (int u = 0; u < 256; ++u) {
      for (int v = 0; v < 256; ++v) {
        const size_t sample = static_cast<size_t>(v) * 256 + static_cast<size_t>(u);
        if (l.format == FORMAT_WIDE_YUV420P) {
          chroma[sample] = static_cast<uint8_t>(u);
          chroma[256 * 256 + sample] = static_cast<uint8_t>(v);
        } else {
          chroma[2 * sample] = static_cast<uint8_t>(v);
          chroma[2 * sample + 1] = static_cast<uint8_t>(u);
        }
      }
    }
    expectKernelMatchesReference(l, kSide, kSide, src.data());
  }
}

// A buffer with every luma byte y and every chroma sample (u, v).
std::vector<uint8_t> uniformImage(const Layout& l, int width, int height, uint8_t y, uint8_t u,
                                  uint8_t v) {
  std::vector<uint8_t> src(sourceBytes(l, width, height));
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::memset(src.data(), y, luma);
  const size_t samples = (src.size() - luma) / 2;
  for (size_t i = 0; i < samples; ++i) {
    if (l.format == FORMAT_WIDE_YUV420P) {
      src[luma + i] = u;
      src[luma + samples + i] = v;
    } else {
      src[luma + 2 * i] = v;
      src[luma + 2 * i + 1] = u;
    }
  }
  return src;
}

TEST(Yuv420Kernels, KnownColours) {
  struct Case {
    uint8_t y, u, v, b, g, r;
  };
  const Case cases[] = {
      {76, 85, 255, 0, 0, 254},       {150, 44, 21, 1, 255, 0},       {29, 255, 107, 254, 0, 0},
      {81, 90, 240, 13, 14, 238},     {255, 255, 255, 255, 120, 255}, {0, 0, 0, 0, 135, 0},
      {200, 128, 128, 200, 200, 200},
  };
  // Each size reaches other paths: a single block, a vector step, the odd
  // column and the odd last row.
  const int sizes[][2] = {{2, 2}, {16, 2}, {17, 3}, {35, 5}};
  for (const Layout& l : kLayouts) {
    for (const Case& c : cases) {
      for (const auto& s : sizes) {
        const std::vector<uint8_t> src = uniformImage(l, s[0], s[1], c.y, c.u, c.v);
        std::vector<uint8_t> out(static_cast<size_t>(s[0] * s[1] * 3), 0);
        ASSERT_EQ(l.member(src.data(), out.data(), s[0], s[1]), 1);
        for (size_t p = 0; p < out.size(); p += 3) {
          ASSERT_EQ(out[p], c.b) << l.name << " YUV " << int(c.y) << "," << int(c.u) << ","
                                 << int(c.v) << " pixel " << p / 3;
          ASSERT_EQ(out[p + 1], c.g) << l.name << " pixel " << p / 3;
          ASSERT_EQ(out[p + 2], c.r) << l.name << " pixel " << p / 3;
        }
      }
    }
  }
}

TEST(Yuv420Kernels, NeutralChromaGivesGrayOfTheLuma) {
  constexpr int kWidth = 256, kHeight = 3;
  for (const Layout& l : kLayouts) {
    std::vector<uint8_t> src = uniformImage(l, kWidth, kHeight, 0, 128, 128);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x)
        src[y * kWidth + x] = static_cast<uint8_t>(y == 1 ? 255 - x : x);
    }
    std::vector<uint8_t> out(kWidth * kHeight * 3);
    ASSERT_EQ(l.member(src.data(), out.data(), kWidth, kHeight), 1);
    for (int i = 0; i < kWidth * kHeight; ++i) {
      ASSERT_EQ(out[3 * i], src[i]) << l.name << " pixel " << i;
      ASSERT_EQ(out[3 * i + 1], src[i]) << l.name << " pixel " << i;
      ASSERT_EQ(out[3 * i + 2], src[i]) << l.name << " pixel " << i;
    }
  }
}

// 17 x 17: one chroma sample is coloured, all others neutral; exactly the
// pixels (x, y) with (x / 2, y / 2) equal to that sample change. Sample (8, 8)
// is the last byte of the planar buffer (its V) and the last two bytes of the
// semi-planar one (V at 449, U at 450).
TEST(Yuv420Kernels, ChromaPositionsOfAnOddImage) {
  constexpr int kSide = 17, kCw = 9;
  const int samples[][2] = {{8, 8}, {8, 0}, {0, 8}, {3, 4}};
  for (const Layout& l : kLayouts) {
    for (const auto& sample : samples) {
      const int cx = sample[0], cy = sample[1];
      GuardedBuffer src(sourceBytes(l, kSide, kSide));
      ASSERT_EQ(src.size(), 451u);
      const std::vector<uint8_t> base = uniformImage(l, kSide, kSide, 76, 128, 128);
      std::memcpy(src.data(), base.data(), base.size());
      const size_t index = static_cast<size_t>(cy * kCw + cx);
      size_t uAt, vAt;
      if (l.format == FORMAT_WIDE_YUV420P) {
        uAt = 289 + index;
        vAt = 289 + 81 + index;
      } else {
        vAt = 289 + 2 * index;
        uAt = vAt + 1;
      }
      src.data()[uAt] = 85;
      src.data()[vAt] = 255;
      if (cx == 8 && cy == 8) {
        EXPECT_EQ(uAt, l.format == FORMAT_WIDE_YUV420P ? 369u : 450u);
        EXPECT_EQ(vAt, l.format == FORMAT_WIDE_YUV420P ? 450u : 449u);
      }
      GuardedBuffer out(kSide * kSide * 3);
      ASSERT_EQ(l.member(src.data(), out.data(), kSide, kSide), 1);
      for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
          const uint8_t* p = out.data() + 3 * (y * kSide + x);
          const bool served = x / 2 == cx && y / 2 == cy;
          const uint8_t want[3] = {static_cast<uint8_t>(served ? 0 : 76),
                                   static_cast<uint8_t>(served ? 0 : 76),
                                   static_cast<uint8_t>(served ? 254 : 76)};
          ASSERT_TRUE(p[0] == want[0] && p[1] == want[1] && p[2] == want[2])
              << l.name << " sample (" << cx << "," << cy << ") pixel (" << x << "," << y << ")";
        }
      }
    }
  }
}

}  // namespace
