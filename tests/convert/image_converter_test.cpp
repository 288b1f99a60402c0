// ImageConverter's own behaviour: buffer sizes, argument checks, channel
// orders and the two log lines.
#include "convert/image_converter.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/log_capture.h"

namespace {

TEST(ImageDataSize, KnownSizes) {
  struct Case {
    int format, width, height, bytes;
  };
  // The 32-bit formats take 4 bytes a pixel and the 24-bit ones 3. The YUV formats add two chroma
  // planes whose sides are rounded up: 17 x 16 has 272 luma bytes and two planes of 9 x 8, so 272
  // + 144 = 416. Format code 0 answers 0 even at 65536 x 65536, where a known format answers
  // INT_MAX.
  const Case cases[] = {
      {FORMAT_RGBA32, 16, 16, 1024},
      {FORMAT_BGRA32, 16, 16, 1024},
      {FORMAT_ARGB32, 20, 10, 800},
      {FORMAT_BGR24, 16, 16, 768},
      {FORMAT_PACKED24, 16, 16, 768},
      {FORMAT_WIDE_YUV420P, 16, 16, 384},
      {FORMAT_WIDE_YUV420SP, 17, 17, 451},  // 289 luma bytes, 9 chroma rows of 18
      {FORMAT_WIDE_YUV420P, 17, 16, 416},
      {FORMAT_WIDE_YUV420SP, 16, 17, 416},
      {FORMAT_WIDE_YUV420P, 1, 1, 3},
      {FORMAT_RGBA32, 0, 100, 0},
      {0, 16, 16, 0},
      {0, 65536, 65536, 0},
      {3, 16, 16, 0},
      {64, 16, 16, 0},
      {2048, 16, 16, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageConverter::imageDataSize(c.format, c.width, c.height), c.bytes)
        << c.format << " " << c.width << "x" << c.height;
  }
}

// A count that does not fit an int answers INT_MAX, so that no buffer passes
// a length check against it; the largest counts that fit stay exact.
TEST(ImageDataSize, CountsBeyondIntAnswerIntMax) {
  struct Case {
    int format, width, height, bytes;
  };
  // Neighbouring sizes pin the limit: 4 x 536870911 is 2147483644 and still fits, while one row
  // more makes 2^31. For YUV, 37836 x 37836 has 1431562896 luma and 715781448 chroma bytes, which
  // fits; 37837 goes over. 65536 x 65536 x 4 is 2^34, which would wrap to 0 in 32 bits, and
  // INT_MAX x INT_MAX x 4 exceeds a signed 64-bit count as well.
  const Case cases[] = {
      {FORMAT_RGBA32, 1, 536870911, 2147483644},
      {FORMAT_RGBA32, 1, 536870912, INT_MAX},
      {FORMAT_ARGB32, 65536, 65536, INT_MAX},
      {FORMAT_BGRA32, INT_MAX, INT_MAX, INT_MAX},
      {FORMAT_BGR24, 715827882, 1, 2147483646},
      {FORMAT_BGR24, 715827883, 1, INT_MAX},
      {FORMAT_PACKED24, 40000, 40000, INT_MAX},
      // 46340 x 46340 luma fits, luma plus chroma does not.
      {FORMAT_WIDE_YUV420P, 46340, 46340, INT_MAX},
      {FORMAT_WIDE_YUV420SP, 37836, 37836, 2147344344},
      {FORMAT_WIDE_YUV420P, 37837, 37837, INT_MAX},
      {FORMAT_WIDE_YUV420SP, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ImageConverter::imageDataSize(c.format, c.width, c.height), c.bytes)
        << c.format << " " << c.width << "x" << c.height;
  }
}

// A negative side converts nothing, so it needs no bytes (two negative sides
// would otherwise multiply to a positive count).
TEST(ImageDataSize, NegativeSidesNeedNoBytes) {
  // INT_MIN is tried too because it has no positive counterpart in an int, and its square, 2^62,
  // is positive.
  for (int format : {FORMAT_RGBA32, FORMAT_BGR24, FORMAT_WIDE_YUV420P, FORMAT_WIDE_YUV420SP}) {
    EXPECT_EQ(ImageConverter::imageDataSize(format, -16, 16), 0) << format;
    EXPECT_EQ(ImageConverter::imageDataSize(format, 16, -16), 0) << format;
    EXPECT_EQ(ImageConverter::imageDataSize(format, -16, -16), 0) << format;
    EXPECT_EQ(ImageConverter::imageDataSize(format, INT_MIN, INT_MIN), 0) << format;
  }
}

// Lets the tables give a pixel as a hex literal with the top bit set; without the cast,
// 0xFF112233u in a braced int would be a narrowing error.
int packed(uint32_t value) { return static_cast<int>(value); }

TEST(ImageConverter, ChannelOrders) {
  // The expected pixel is blue 0x33, green 0x22, red 0x11. The channels and the alpha 0x44 all
  // differ, so a swapped pair or a copied alpha shows.
  const std::vector<uint8_t> bgr = {0x33, 0x22, 0x11};
  struct ByteCase {
    const char* name;
    // The pointer type picks the overload that reads bytes in memory order; IntCase below picks
    // the one that reads whole ints.
    int (*convert)(const unsigned char*, unsigned char*, int, int);
    uint8_t pixel[4];
  };
  const ByteCase byteCases[] = {
      {"RGBA32", ImageConverter::convert_RGBA32_to_BGR24, {0x11, 0x22, 0x33, 0x44}},
      {"BGRA32", ImageConverter::convert_BGRA32_to_BGR24, {0x33, 0x22, 0x11, 0x44}},
      {"ARGB32", ImageConverter::convert_ARGB32_to_BGR24, {0x44, 0x11, 0x22, 0x33}},
  };
  for (const ByteCase& c : byteCases) {
    std::vector<uint8_t> out(3, 0);
    EXPECT_EQ(c.convert(c.pixel, out.data(), 1, 1), 1) << c.name;
    EXPECT_EQ(out, bgr) << c.name << " bytes";
  }

  // Ints are given by value, most significant byte first in the name.
  struct IntCase {
    const char* name;
    int (*convert)(const int*, unsigned char*, int, int);
    int pixel;
  };
  // Here the order is that of the value, not of memory: on a little-endian machine 0xFF112233 lies
  // in memory as 33 22 11 FF. Alpha 0 and alpha 0xFF must give the same colour, so alpha is
  // dropped and not multiplied in.
  const IntCase intCases[] = {
      {"ARGB32", ImageConverter::convert_ARGB32_to_BGR24, packed(0xFF112233u)},
      {"ARGB32 alpha 0", ImageConverter::convert_ARGB32_to_BGR24, packed(0x00112233u)},
      {"BGRA32", ImageConverter::convert_BGRA32_to_BGR24, packed(0x33221144u)},
      {"RGBA32", ImageConverter::convert_RGBA32_to_BGR24, packed(0x11223344u)},
  };
  for (const IntCase& c : intCases) {
    std::vector<uint8_t> out(3, 0);
    EXPECT_EQ(c.convert(&c.pixel, out.data(), 1, 1), 1) << c.name;
    EXPECT_EQ(out, bgr) << c.name << " int";
  }
}

// Every member with a null source or destination, and the YUV members with a
// side below 2, return 0, leave the destination untouched and log nothing.
TEST(ImageConverter, RefusedArgumentsWriteAndLogNothing) {
  using ByteFn = int (*)(const unsigned char*, unsigned char*, int, int);
  using IntFn = int (*)(const int*, unsigned char*, int, int);
  // The conversions share names across their byte and int overloads, and the element type of each
  // array selects which one is meant.
  const ByteFn byteMembers[] = {
      ImageConverter::convert_RGBA32_to_BGR24, ImageConverter::convert_BGRA32_to_BGR24,
      ImageConverter::convert_ARGB32_to_BGR24, ImageConverter::convert_wideYUV420P_to_BGR24,
      ImageConverter::convert_wideYUV420SP_to_BGR24};
  const IntFn intMembers[] = {ImageConverter::convert_RGBA32_to_BGR24,
                              ImageConverter::convert_BGRA32_to_BGR24,
                              ImageConverter::convert_ARGB32_to_BGR24};
  const ByteFn yuvMembers[] = {ImageConverter::convert_wideYUV420P_to_BGR24,
                               ImageConverter::convert_wideYUV420SP_to_BGR24};

  std::vector<uint8_t> src(4096, 0x40);
  std::vector<int> srcInts(1024, 0x40404040);
  // The destination starts as 0xEE while the source holds 0x40, so copied channels would stand
  // out. Both are larger than a 16 x 16 image needs, so a side check that let a call through would
  // not run off a buffer.
  std::vector<uint8_t> dst(4096, 0xEE);
  const std::vector<uint8_t> untouched = dst;

  cadrix::logcapture::begin();
  for (ByteFn f : byteMembers) {
    EXPECT_EQ(f(nullptr, dst.data(), 16, 16), 0);
    EXPECT_EQ(f(src.data(), nullptr, 16, 16), 0);
    EXPECT_EQ(f(nullptr, nullptr, 16, 16), 0);
  }
  for (IntFn f : intMembers) {
    EXPECT_EQ(f(nullptr, dst.data(), 16, 16), 0);
    EXPECT_EQ(f(srcInts.data(), nullptr, 16, 16), 0);
  }
  // Width and height are each tried at 0 and 1 beside a valid 16, then both together, then a
  // negative width.
  const int smallSides[][2] = {{0, 16}, {1, 16}, {16, 0}, {16, 1}, {1, 1}, {0, 0}, {-4, 16}};
  for (ByteFn f : yuvMembers) {
    for (const auto& s : smallSides) {
      EXPECT_EQ(f(src.data(), dst.data(), s[0], s[1]), 0) << s[0] << "x" << s[1];
    }
  }
  const auto lines = cadrix::logcapture::end();
  EXPECT_TRUE(lines.empty());
  // Nothing resets dst between the calls, so this one comparison covers all of them.
  EXPECT_EQ(dst, untouched);
}

// "start" comes from the byte RGBA member, "end" from the int ARGB member
// after its pixels are written; no other member logs.
TEST(ImageConverter, LogLines) {
  // 1024 bytes serve the four-byte formats; the YUV members need just 384 of them for the same 16
  // x 16 image.
  std::vector<uint8_t> src(16 * 16 * 4, 0x10);
  std::vector<int> srcInts(16 * 16, 0x10203040);
  std::vector<uint8_t> dst(16 * 16 * 3, 0);

  struct Case {
    const char* name;
    // One signature for both kinds of source: each lambda uses the pointer it needs and leaves the
    // other unnamed. They capture nothing, which is what lets them convert to plain function
    // pointers.
    int (*run)(const uint8_t*, const int*, uint8_t*);
    const char* line;  // nullptr: no line
  };
  const Case cases[] = {
      {"RGBA32 bytes",
       [](const uint8_t* s, const int*, uint8_t* d) {
         return ImageConverter::convert_RGBA32_to_BGR24(s, d, 16, 16);
       },
       "convert_ARGB32_to_BGR24 start"},
      {"ARGB32 ints",
       [](const uint8_t*, const int* s, uint8_t* d) {
         return ImageConverter::convert_ARGB32_to_BGR24(s, d, 16, 16);
       },
       "convert_ARGB32_to_BGR24 end"},
      {"RGBA32 ints",
       [](const uint8_t*, const int* s, uint8_t* d) {
         return ImageConverter::convert_RGBA32_to_BGR24(s, d, 16, 16);
       },
       nullptr},
      {"BGRA32 bytes",
       [](const uint8_t* s, const int*, uint8_t* d) {
         return ImageConverter::convert_BGRA32_to_BGR24(s, d, 16, 16);
       },
       nullptr},
      {"BGRA32 ints",
       [](const uint8_t*, const int* s, uint8_t* d) {
         return ImageConverter::convert_BGRA32_to_BGR24(s, d, 16, 16);
       },
       nullptr},
      {"ARGB32 bytes",
       [](const uint8_t* s, const int*, uint8_t* d) {
         return ImageConverter::convert_ARGB32_to_BGR24(s, d, 16, 16);
       },
       nullptr},
      {"wide YUV420P",
       [](const uint8_t* s, const int*, uint8_t* d) {
         return ImageConverter::convert_wideYUV420P_to_BGR24(s, d, 16, 16);
       },
       nullptr},
      {"wide YUV420SP",
       [](const uint8_t* s, const int*, uint8_t* d) {
         return ImageConverter::convert_wideYUV420SP_to_BGR24(s, d, 16, 16);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    // A capture for each case ties a line to the member that wrote it. The check on the result is
    // an EXPECT, which does not leave the test, so end() is reached and the capture is closed.
    cadrix::logcapture::begin();
    EXPECT_EQ(c.run(src.data(), srcInts.data(), dst.data()), 1) << c.name;
    const auto lines = cadrix::logcapture::end();
    if (c.line == nullptr) {
      EXPECT_TRUE(lines.empty()) << c.name;
      continue;
    }
    // ASSERT, because the checks below read lines[0], which an empty capture does not have.
    ASSERT_EQ(lines.size(), 1u) << c.name;
    EXPECT_EQ(lines[0].priority, ANDROID_LOG_INFO) << c.name;
    EXPECT_EQ(lines[0].tag, "[KDL_2] ") << c.name;
    EXPECT_EQ(lines[0].text, c.line) << c.name;
  }
}

}  // namespace
