// Conversions out of packed BGR and into YUV 4:2:0, and the gray and colour
// int helpers: against their per-pixel definitions over every remainder of
// the 16-pixel step, with page-end buffers, and the listed values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "compare.h"
#include "convert/image_converter.h"
#include "convert/reference.h"
#include "test_buffers.h"
#include "tests/support/log_capture.h"

namespace {

using convert_test::GuardedBuffer;

// Widens both sides before multiplying, so the product is formed in size_t and not in int.
size_t pixels(int width, int height) {
  return static_cast<size_t>(width) * static_cast<size_t>(height);
}

struct Size {
  int width, height;
};

// Pixel counts 1..40 in runs of one row and of three rows (every remainder
// of 16 over the run and within a row), and a few larger images.
std::vector<Size> sweepSizes() {
  // Gives 83 sizes. The last three have 256, 289 and 510 pixels: a whole number of 16-pixel steps,
  // one pixel over, and 14 over.
  std::vector<Size> sizes;
  for (int h : {1, 3}) {
    for (int w = 1; w <= 40; ++w) sizes.push_back({w, h});
  }
  for (Size s : {Size{16, 16}, Size{17, 17}, Size{255, 2}}) sizes.push_back(s);
  return sizes;
}

int packed(uint32_t value) { return static_cast<int>(value); }

// Copies the ints as they lie in memory, so that an int result can be compared with a guarded
// buffer byte by byte. Both sides come from the same machine, so its byte order does not affect
// the outcome.
std::vector<uint8_t> intBytes(const int* p, size_t n) {
  std::vector<uint8_t> bytes(n * 4);
  std::memcpy(bytes.data(), p, bytes.size());
  return bytes;
}

// Pairs a conversion from BGR to four bytes with its per-pixel reference. The member returns a
// status and the reference returns nothing, hence the two pointer types.
struct ByteExpansion {
  const char* name;
  int (*member)(const unsigned char*, unsigned char*, int, int);
  void (*reference)(const unsigned char*, unsigned char*, int, int);
  uint8_t example[4];  // from the BGR pixel 0x10, 0x20, 0x30
};

// The same for conversions to whole ints. The example is given by value, with the name's first
// channel in the most significant byte.
struct IntExpansion {
  const char* name;
  int (*member)(const unsigned char*, int*, int, int);
  void (*reference)(const unsigned char*, int*, int, int);
  uint32_t example;
};

using ByteMember = int (*)(const unsigned char*, unsigned char*, int, int);
using ByteReference = void (*)(const unsigned char*, unsigned char*, int, int);
using IntMember = int (*)(const unsigned char*, int*, int, int);
using IntReference = void (*)(const unsigned char*, int*, int, int);

// Each conversion has a byte and an int overload, and the cast names the one under test. The
// example pixel is blue 0x10, green 0x20, red 0x30, and the added alpha is 0xFF.
const ByteExpansion kByteExpansions[] = {
    {"ARGB32 bytes",
     static_cast<ByteMember>(ImageConverter::convert_BGR24_to_ARGB32),
     static_cast<ByteReference>(cadrix::reference::convert_BGR24_to_ARGB32),
     {0xFF, 0x30, 0x20, 0x10}},
    {"BGRA32 bytes",
     static_cast<ByteMember>(ImageConverter::convert_BGR24_to_BGRA32),
     static_cast<ByteReference>(cadrix::reference::convert_BGR24_to_BGRA32),
     {0x10, 0x20, 0x30, 0xFF}},
    {"RGBA32 bytes",
     static_cast<ByteMember>(ImageConverter::convert_BGR24_to_RGBA32),
     static_cast<ByteReference>(cadrix::reference::convert_BGR24_to_RGBA32),
     {0x30, 0x20, 0x10, 0xFF}},
};

// These values state the order within the int, so the bytes in memory can differ from the table
// above: on a little-endian machine the BGRA int 0x102030FF lies as FF 30 20 10, which is what the
// ARGB byte form writes.
const IntExpansion kIntExpansions[] = {
    {"ARGB32 ints", static_cast<IntMember>(ImageConverter::convert_BGR24_to_ARGB32),
     static_cast<IntReference>(cadrix::reference::convert_BGR24_to_ARGB32), 0xFF302010u},
    {"BGRA32 ints", static_cast<IntMember>(ImageConverter::convert_BGR24_to_BGRA32),
     static_cast<IntReference>(cadrix::reference::convert_BGR24_to_BGRA32), 0x102030FFu},
    {"RGBA32 ints", static_cast<IntMember>(ImageConverter::convert_BGR24_to_RGBA32),
     static_cast<IntReference>(cadrix::reference::convert_BGR24_to_RGBA32), 0x302010FFu},
};

TEST(OutputConversions, Bgr24ExpansionsMatchReference) {
  for (const Size s : sweepSizes()) {
    const size_t n = pixels(s.width, s.height);
    // The source has exactly three bytes a pixel and ends at the guard page, so a vector load that
    // reads past the last pixel crashes instead of going unnoticed.
    GuardedBuffer src(n * 3);
    convert_test::fillRandom(src.data(), src.size(), static_cast<uint32_t>(n));
    for (const ByteExpansion& e : kByteExpansions) {
      GuardedBuffer out(n * 4);
      // The result and the expected buffer start from separate fill constants. As long as the two
      // differ, a byte that neither function writes still counts as a difference.
      out.fill(convert_test::kKernelFill);
      std::vector<uint8_t> expected(n * 4, convert_test::kReferenceFill);
      EXPECT_EQ(e.member(src.data(), out.data(), s.width, s.height), 1);
      e.reference(src.data(), expected.data(), s.width, s.height);
      EXPECT_EQ(convert_test::firstDifference(out.bytes(), expected), -1)
          << convert_test::sizeText(e.name, s.width, s.height);
    }
    for (const IntExpansion& e : kIntExpansions) {
      GuardedBuffer out(n * 4);
      out.fill(convert_test::kKernelFill);
      std::vector<int> expected(n, packed(0x5A5A5A5Au));
      // The int members return 0 on success, where the byte members return 1.
      EXPECT_EQ(e.member(src.data(), out.ints(), s.width, s.height), 0);
      e.reference(src.data(), expected.data(), s.width, s.height);
      EXPECT_EQ(convert_test::firstDifference(out.bytes(), intBytes(expected.data(), n)), -1)
          << convert_test::sizeText(e.name, s.width, s.height);
    }
  }
}

// Byte orders and int values of one pixel; results 1 (bytes) and 0 (ints),
// also for an empty image; a null pointer gives 0 and writes nothing.
TEST(OutputConversions, Bgr24ExpansionValuesAndResults) {
  const uint8_t bgr[3] = {0x10, 0x20, 0x30};
  for (const ByteExpansion& e : kByteExpansions) {
    uint8_t out[4] = {0, 0, 0, 0};
    EXPECT_EQ(e.member(bgr, out, 1, 1), 1) << e.name;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(e.example, e.example + 4))
        << e.name;
    uint8_t untouched[4] = {7, 7, 7, 7};
    EXPECT_EQ(e.member(bgr, untouched, 0, 1), 1) << e.name;
    // A negative side counts as an empty image, not as an error, so the result is still 1.
    EXPECT_EQ(e.member(bgr, untouched, 4, -1), 1) << e.name;
    EXPECT_EQ(e.member(nullptr, untouched, 1, 1), 0) << e.name;
    EXPECT_EQ(e.member(bgr, nullptr, 1, 1), 0) << e.name;
    // Four bytes of 7 sum to 28, checked once after the two empty and the two null calls.
    EXPECT_EQ(untouched[0] + untouched[1] + untouched[2] + untouched[3], 28) << e.name;
  }
  for (const IntExpansion& e : kIntExpansions) {
    int out = 0;
    EXPECT_EQ(e.member(bgr, &out, 1, 1), 0) << e.name;
    EXPECT_EQ(static_cast<uint32_t>(out), e.example) << e.name;
    int untouched = 7;
    EXPECT_EQ(e.member(bgr, &untouched, 0, 1), 0) << e.name;
    // The int members answer 0 for a null pointer and for success alike, so the unchanged value 7
    // is what shows that nothing was written.
    EXPECT_EQ(e.member(nullptr, &untouched, 1, 1), 0) << e.name;
    EXPECT_EQ(e.member(bgr, nullptr, 1, 1), 0) << e.name;
    EXPECT_EQ(untouched, 7) << e.name;
  }
}

// The flag tells the value tests which chroma order to expect after the lumas: one V, U pair when
// interleaved, otherwise the U plane followed by the V plane.
struct YuvLayout {
  const char* name;
  bool interleaved;
  int (*member)(const unsigned char*, unsigned char*, int, int);
  void (*reference)(const unsigned char*, unsigned char*, int, int);
};

const YuvLayout kYuvLayouts[] = {
    {"planar", false, ImageConverter::convert_BGR32_to_YUV420P,
     cadrix::reference::convert_BGR32_to_YUV420P},
    {"semi-planar", true, ImageConverter::convert_BGR32_to_YUV420SP,
     cadrix::reference::convert_BGR32_to_YUV420SP},
};

// Chroma sides are rounded down here, while ImageConverter::imageDataSize rounds them up. For 17 x
// 17 this gives 289 + 2 x 64 = 417 bytes against 451, so the two must not be exchanged when sizing
// a guarded buffer.
size_t yuvBytes(int width, int height) {
  return pixels(width, height) + 2 * pixels(width / 2, height / 2);
}

// Destinations of exactly the layout's size end at an unreadable page, so an
// odd column or row that wrongly got chroma crashes.
TEST(OutputConversions, Bgr32ToYuv420MatchesReference) {
  for (const YuvLayout& l : kYuvLayouts) {
    // Widths up to 21 pass one 16-pixel step and leave odd and even remainders; heights up to 7
    // include a single row, which has no chroma.
    for (int w = 1; w <= 21; ++w) {
      for (int h = 1; h <= 7; ++h) {
        GuardedBuffer src(pixels(w, h) * 4);
        // With h at most 7, w * 31 + h is a different seed for each size.
        convert_test::fillRandom(src.data(), src.size(), static_cast<uint32_t>(w * 31 + h));
        GuardedBuffer out(yuvBytes(w, h));
        out.fill(convert_test::kKernelFill);
        std::vector<uint8_t> expected(yuvBytes(w, h), convert_test::kReferenceFill);
        EXPECT_EQ(l.member(src.data(), out.data(), w, h), 1);
        l.reference(src.data(), expected.data(), w, h);
        EXPECT_EQ(convert_test::firstDifference(out.bytes(), expected), -1)
            << convert_test::sizeText(l.name, w, h);
      }
    }
  }
}

// Y, U, V of a 2 x 2 image of one colour (B, G, R).
TEST(OutputConversions, Bgr32ToYuv420Colours) {
  struct Case {
    const char* name;
    uint8_t b, g, r, y, u, v;
  };
  // The three greys among the expected values, where they occur, have U and V at the neutral 128.
  // Blue and red drive one chroma sample to the top of the byte range, so a conversion that
  // wrapped 256 to 0 would fail on blue.
  const Case cases[] = {
      {"white", 255, 255, 255, 255, 128, 128}, {"black", 0, 0, 0, 0, 128, 128},
      {"blue", 255, 0, 0, 29, 255, 107},  // U capped from 256
      {"red", 0, 0, 255, 76, 85, 255},    // V capped
      {"green", 0, 255, 0, 150, 44, 21},
  };
  for (const YuvLayout& l : kYuvLayouts) {
    for (const Case& c : cases) {
      // The fourth source byte is set to 0x99 and has no counterpart in the expected values, so it
      // must not influence the result.
      const uint8_t px[4] = {c.b, c.g, c.r, 0x99};
      uint8_t src[16];
      for (int i = 0; i < 4; ++i) std::memcpy(src + 4 * i, px, 4);
      uint8_t out[6];
      // ASSERT, because out is not initialised and is read right after. Its six bytes are four
      // lumas, one U and one V.
      ASSERT_EQ(l.member(src, out, 2, 2), 1);
      const std::vector<uint8_t> want = l.interleaved
                                            ? std::vector<uint8_t>{c.y, c.y, c.y, c.y, c.v, c.u}
                                            : std::vector<uint8_t>{c.y, c.y, c.y, c.y, c.u, c.v};
      EXPECT_EQ(std::vector<uint8_t>(out, out + 6), want) << l.name << " " << c.name;
    }
  }
}

// Averages 69, 74, 79: U 125, V 131; lumas 0, 255, 22, 23.
TEST(OutputConversions, Bgr32ToYuv420BlockExample) {
  // The blue bytes 0, 255, 10 and 11 sum to 276, so blue averages 69; green sums to 296 and red to
  // 316, giving 74 and 79. Chroma comes from these averages, while luma is computed for each pixel
  // on its own.
  const uint8_t src[16] = {0, 0, 0, 0, 255, 255, 255, 0, 10, 20, 30, 0, 11, 21, 31, 0};
  for (const YuvLayout& l : kYuvLayouts) {
    uint8_t out[6];
    ASSERT_EQ(l.member(src, out, 2, 2), 1);
    const std::vector<uint8_t> want = l.interleaved
                                          ? std::vector<uint8_t>{0, 255, 22, 23, 131, 125}
                                          : std::vector<uint8_t>{0, 255, 22, 23, 125, 131};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), want) << l.name;
  }
}

// 3 x 3: nine lumas and the one sample of the top-left block, 11 bytes; the
// last column and row change no chroma. 5 x 1: five lumas, no chroma.
TEST(OutputConversions, Bgr32ToYuv420OddImages) {
  for (const YuvLayout& l : kYuvLayouts) {
    std::vector<uint8_t> src(9 * 4, 255);  // white outside the top-left block
    // In rows of three pixels, indices 0, 1, 3 and 4 are the first two columns of the first two
    // rows; they become black.
    for (int i : {0, 1, 3, 4}) std::memset(src.data() + 4 * i, 0, 4);
    // Nine lumas, one U and one V: both chroma sides are 3 / 2 = 1.
    GuardedBuffer out(11);
    ASSERT_EQ(l.member(src.data(), out.data(), 3, 3), 1);
    EXPECT_EQ(out.bytes(), (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 255, 255, 255, 128, 128}))
        << l.name;

    // Five pixels of four bytes: red, blue, green, white and black, which give the lumas 76, 29,
    // 150, 255 and 0.
    const uint8_t row[20] = {0, 0, 255, 0,   255, 0, 0, 0, 0, 255,
                             0, 0, 255, 255, 255, 0, 0, 0, 0, 0};
    // With one row the chroma height is 1 / 2 = 0, so the buffer ends right after the lumas and a
    // chroma write would hit the guard page.
    GuardedBuffer lumas(5);
    ASSERT_EQ(l.member(row, lumas.data(), 5, 1), 1);
    EXPECT_EQ(lumas.bytes(), (std::vector<uint8_t>{76, 29, 150, 255, 0})) << l.name;
  }
}

TEST(OutputConversions, Bgr32ToYuv420ArgumentChecks) {
  const uint8_t src[16] = {};
  for (const YuvLayout& l : kYuvLayouts) {
    // A null pointer is refused with 0, while a zero or negative side is an empty image and
    // succeeds with 1. Neither may write, so the six sevens are compared once, after the last
    // call.
    uint8_t out[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(l.member(nullptr, out, 2, 2), 0) << l.name;
    EXPECT_EQ(l.member(src, nullptr, 2, 2), 0) << l.name;
    EXPECT_EQ(l.member(src, out, 0, 2), 1) << l.name;
    EXPECT_EQ(l.member(src, out, 2, 0), 1) << l.name;
    EXPECT_EQ(l.member(src, out, -2, 2), 1) << l.name;
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), std::vector<uint8_t>(6, 7)) << l.name;
  }
}

TEST(OutputConversions, GrayToArgbMatchesReference) {
  for (int h : {1, 2, 3}) {
    for (int w = 1; w <= 40; ++w) {
      GuardedBuffer gray(pixels(w, h));
      // Widths stay below 100, so w + 100 * h gives each size its own seed.
      convert_test::fillRandom(gray.data(), gray.size(), static_cast<uint32_t>(w + 100 * h));
      GuardedBuffer out(pixels(w, h) * 4);
      out.fill(convert_test::kKernelFill);
      std::vector<int> expected(pixels(w, h), packed(0x5A5A5A5Au));
      // This free function returns 0 on success, like the int members above.
      EXPECT_EQ(convertGRAYToARGB(gray.data(), out.ints(), w, h), 0);
      cadrix::reference::convertGRAYToARGB(gray.data(), expected.data(), w, h);
      EXPECT_EQ(convert_test::firstDifference(out.bytes(), intBytes(expected.data(), pixels(w, h))),
                -1)
          << convert_test::sizeText("gray", w, h);
    }
  }
}

TEST(OutputConversions, GrayAndColourIntValues) {
  uint8_t gray[3] = {0x80, 0, 255};
  int argb[3] = {};
  EXPECT_EQ(convertGRAYToARGB(gray, argb, 3, 1), 0);
  // The gray value is repeated in red, green and blue under an alpha of 0xFF, so 0x80 becomes
  // 0xFF808080.
  EXPECT_EQ(static_cast<uint32_t>(argb[0]), 0xFF808080u);
  EXPECT_EQ(static_cast<uint32_t>(argb[1]), 0xFF000000u);
  EXPECT_EQ(static_cast<uint32_t>(argb[2]), 0xFFFFFFFFu);

  int colour = packed(0x80112233u);
  uint8_t bgr[3] = {};
  // The destination comes first in this helper, unlike the other conversions here. Alpha 0x80 is
  // dropped without scaling the colour: 0x80112233 gives the bytes 33 22 11.
  EXPECT_EQ(convertARGBToBGR(bgr, &colour, 1, 1), 0);
  EXPECT_EQ(std::vector<uint8_t>(bgr, bgr + 3), (std::vector<uint8_t>{0x33, 0x22, 0x11}));

  // An empty image is written nowhere.
  int untouched = 7;
  uint8_t untouchedBytes[3] = {7, 7, 7};
  EXPECT_EQ(convertGRAYToARGB(gray, &untouched, 0, 1), 0);
  // A negative side is treated like a zero one, and the result stays 0, so the sevens checked
  // below carry the test.
  EXPECT_EQ(convertGRAYToARGB(gray, &untouched, 1, -1), 0);
  EXPECT_EQ(convertARGBToBGR(untouchedBytes, &colour, -1, 1), 0);
  EXPECT_EQ(convertARGBToBGR(untouchedBytes, &colour, 1, 0), 0);
  EXPECT_EQ(untouched, 7);
  EXPECT_EQ(std::vector<uint8_t>(untouchedBytes, untouchedBytes + 3),
            (std::vector<uint8_t>{7, 7, 7}));
}

TEST(OutputConversions, ArgbToBgrMatchesReference) {
  for (int h : {1, 3}) {
    for (int w = 1; w <= 40; ++w) {
      // Random bytes read as ints also produce values with the top bit set, so alpha values of
      // 0x80 and above take part.
      GuardedBuffer src(pixels(w, h) * 4);
      convert_test::fillRandom(src.data(), src.size(), static_cast<uint32_t>(w * 7 + h));
      // Three bytes a pixel with no slack: a conversion that stores four bytes for the last pixel
      // runs into the guard page.
      GuardedBuffer out(pixels(w, h) * 3);
      out.fill(convert_test::kKernelFill);
      std::vector<uint8_t> expected(pixels(w, h) * 3, convert_test::kReferenceFill);
      EXPECT_EQ(convertARGBToBGR(out.data(), src.ints(), w, h), 0);
      // The reference is the int overload of convert_ARGB32_to_BGR24, which holds the free helper
      // to the same per-pixel definition as the class member.
      cadrix::reference::convert_ARGB32_to_BGR24(src.ints(), expected.data(), w, h);
      EXPECT_EQ(convert_test::firstDifference(out.bytes(), expected), -1)
          << convert_test::sizeText("colour ints", w, h);
    }
  }
}

TEST(OutputConversions, NothingLogs) {
  // Sized for the YUV members, which read four bytes a pixel; the expansions use 768 of the 1024
  // bytes and the gray conversion 256.
  std::vector<uint8_t> bgr(16 * 16 * 4, 0x40);
  std::vector<uint8_t> bytes(16 * 16 * 4);
  std::vector<int> ints(16 * 16);
  cadrix::logcapture::begin();
  for (const ByteExpansion& e : kByteExpansions) e.member(bgr.data(), bytes.data(), 16, 16);
  for (const IntExpansion& e : kIntExpansions) e.member(bgr.data(), ints.data(), 16, 16);
  for (const YuvLayout& l : kYuvLayouts) l.member(bgr.data(), bytes.data(), 16, 16);
  convertGRAYToARGB(bgr.data(), ints.data(), 16, 16);
  // Reads the ints that the previous call has filled. Results are ignored throughout this test,
  // since the other tests check them and the capture is what matters here.
  convertARGBToBGR(bytes.data(), ints.data(), 16, 16);
  EXPECT_TRUE(cadrix::logcapture::end().empty());
}

}  // namespace
