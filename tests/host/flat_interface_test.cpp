// The flat interface: engine creation and release, the threshold, image
// intake with its refusals and log lines, image size, faces.
#include "jni/flat_interface.h"

#include <android/log.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "convert/image_converter.h"
#include "engine/cadrix_app.h"
#include "host/host_test_support.h"
#include "tests/support/log_capture.h"

namespace {

using cadrix::hosttest::threadCount;
using cadrix::logcapture::Line;

// Byte i is i * 7 + 3 cut to 8 bits: 3, 10, 17, and at i = 37 the sum 262 gives 6. As 7 is odd,
// 256 neighbouring bytes are all different, so a shifted or reordered copy does not compare equal
// to its source.
std::vector<unsigned char> patternBytes(size_t count) {
  std::vector<unsigned char> bytes(count);
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  return bytes;
}

// The format must hold exactly one conversion, and that one for a long. Text beyond 255 characters
// is cut by snprintf.
std::string format(const char* fmt, long a) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, a);
  return text;
}

// The space after the bracket belongs to the tag, since expectLines compares tags exactly.
Line info(const std::string& text) { return {ANDROID_LOG_INFO, "[KDL_2] ", text}; }
Line error(const std::string& text) { return {ANDROID_LOG_ERROR, "[KDL_2] ", text}; }

// Compares priority, tag and text line by line, so order counts too. A differing count ends only
// this helper, before actual or expected is read past its end; the calling test goes on.
void expectLines(const std::vector<Line>& actual, const std::vector<Line>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].priority, expected[i].priority) << i << ": " << actual[i].text;
    EXPECT_EQ(actual[i].tag, expected[i].tag) << i;
    EXPECT_EQ(actual[i].text, expected[i].text) << i;
  }
}

// Each test gets an engine of its own, which TearDown releases. A test on this fixture must
// therefore not release the engine itself, or it would be released twice.
class FlatInterface : public ::testing::Test {
 protected:
  void SetUp() override { engine = vorx_Cadrix_Init(); }
  void TearDown() override { EXPECT_EQ(vorx_Cadrix_Release(engine), 1); }

  // A held BGR24 image of the size, to be dropped by what follows.
  void holdImage(int width, int height) {
    // The cast comes first so that the whole product is computed in size_t. The buffer dies when
    // this helper returns, which works only because the engine keeps a copy of the pixels.
    const auto bytes = patternBytes(static_cast<size_t>(width) * height * 3);
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_NE(vorx_Cadrix_SetByteImage(engine, bytes.data(), width, height, FORMAT_BGR24), 0);
    ASSERT_EQ(vorx_Cadrix_getWidth(engine), width);
  }

  CadrixAPP* engine = nullptr;
};

TEST_F(FlatInterface, InitGivesAFreshEngine) {
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->cropAreaThreshold, 1.0f);
  EXPECT_EQ(engine->net, nullptr);
  EXPECT_TRUE(engine->procImg.empty());
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 0);
}

TEST_F(FlatInterface, ThresholdIsStoredAsGiven) {
  // There is no clamping to 0..1: -1 and 2 are stored as they come, and the answer is 0 for them
  // too.
  for (const float threshold : {0.5f, -1.0f, 2.0f, 0.0f}) {
    EXPECT_EQ(vorx_Cadrix_SetCropAreaThreshold(engine, threshold), 0);
    EXPECT_EQ(engine->cropAreaThreshold, threshold);
  }
  EXPECT_EQ(vorx_Cadrix_SetCropAreaThreshold(engine, NAN), 0);
  // NaN is unequal to itself, so EXPECT_EQ could not show that it was stored.
  EXPECT_TRUE(std::isnan(engine->cropAreaThreshold));
}

TEST_F(FlatInterface, SmallBgrImageIsHeldAsTheCallersBytes) {
  auto bytes = patternBytes(16 * 16 * 3);
  const auto original = bytes;
  // 16 x 16 is the smallest size accepted; BadImage shows 15 refused on either side.
  const long held = vorx_Cadrix_SetByteImage(engine, bytes.data(), 16, 16, FORMAT_BGR24);
  ASSERT_NE(held, 0);
  ASSERT_EQ(engine->procImg.size(), cv::Size(16, 16));
  ASSERT_EQ(engine->procImg.type(), CV_8UC3);
  // The memcmp below reads 768 bytes in one run from the first row, which is right only when no
  // padding lies between the rows.
  ASSERT_TRUE(engine->procImg.isContinuous());
  // The setter answers with the address of the held pixels as a long, which leaves 0 free to mean
  // refusal.
  EXPECT_EQ(held, reinterpret_cast<long>(engine->procImg.data));
  // The engine holds its own copy: the caller may reuse its buffer at once.
  EXPECT_NE(engine->procImg.data, bytes.data());
  // If the engine only pointed at the caller's buffer, the comparison below would now find zeros
  // instead of the pattern.
  std::fill(bytes.begin(), bytes.end(), 0);
  EXPECT_EQ(std::memcmp(engine->procImg.data, original.data(), original.size()), 0);
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 16);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 16);
}

TEST_F(FlatInterface, LargeImageIsHeldScaled) {
  const auto bytes = patternBytes(1000 * 800 * 3);
  const long held = vorx_Cadrix_SetByteImage(engine, bytes.data(), 1000, 800, FORMAT_BGR24);
  ASSERT_NE(held, 0);
  EXPECT_EQ(held, reinterpret_cast<long>(engine->procImg.data));
  // The longer side comes down to 480 and the other follows: 480 / 1000 = 0.48, and 800 * 0.48 =
  // 384. Width and height below still answer in the caller's size, not that of the working image.
  EXPECT_EQ(engine->procImg.size(), cv::Size(480, 384));
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 1000);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 800);
}

TEST(FlatInterfaceThreads, ScalingALargeImageStartsNoThread) {
  // Taken before the engine exists, so that a thread started by creating it would count as well as
  // one started by scaling.
  const int before = threadCount();
  CadrixAPP* engine = vorx_Cadrix_Init();
  const auto bytes = patternBytes(3000 * 2000 * 3);
  EXPECT_NE(vorx_Cadrix_SetByteImage(engine, bytes.data(), 3000, 2000, FORMAT_BGR24), 0);
  // 480 / 3000 = 0.16 and 2000 * 0.16 = 320, so this image really went through scaling.
  EXPECT_EQ(engine->procImg.size(), cv::Size(480, 320));
  EXPECT_EQ(threadCount(), before);
  // No fixture cleans up here. The checks above are EXPECT, not ASSERT, so that a failure among
  // them still reaches this release.
  vorx_Cadrix_Release(engine);
}

TEST_F(FlatInterface, LinesOfASuccessfulCallInOrder) {
  // Held before the capture begins, so that the lines of this call stay out of the comparison.
  holdImage(640, 480);
  const auto bytes = patternBytes(20 * 16 * 3);
  cadrix::logcapture::begin();
  ASSERT_NE(vorx_Cadrix_SetByteImage(engine, bytes.data(), 20, 16, FORMAT_BGR24), 0);
  // 640 x 480 is held as 480 x 360, and the release lines show that working width, not 640. The
  // second one, logged after the format line, still reads 480 and not the 20 of the new image.
  expectLines(cadrix::logcapture::end(),
              {info("procimg_released:0, 480,0"), info("vorx_format_input_byte:32, size: 20*16"),
               info("procimg_released:0, 480,0")});
}

// The size is only what the call claims; the buffer behind it has a fixed length.
struct BadImageCase {
  bool nullPixels;
  int width, height;
};

// Joining the fixture with the parameter interface gives every case a new engine through SetUp and
// TearDown.
class BadImage : public FlatInterface, public ::testing::WithParamInterface<BadImageCase> {};

// Both setters: the previous image goes, two error lines say why.
TEST_P(BadImage, RefusedWithTwoErrorLines) {
  const BadImageCase c = GetParam();
  const auto bytes = patternBytes(64 * 64 * 4);
  // Both pointers hold the same address, or null, so one expected list with one printed address
  // serves both setters.
  const unsigned char* bytePixels = c.nullPixels ? nullptr : bytes.data();
  const int* intPixels = c.nullPixels ? nullptr : reinterpret_cast<const int*>(bytes.data());
  // The release line comes first: the old image goes before the input is judged. Both error lines
  // appear whichever condition failed, so null pixels with a valid 640 x 480 still log the size.
  // No format line follows, as the refusal comes before it.
  const std::vector<Line> expected = {
      info("procimg_released:0, 32,0"),
      error(format("invalid input image, data address:%ld\n", reinterpret_cast<long>(bytePixels))),
      error("invalid input image, width: " + std::to_string(c.width) +
            ", height: " + std::to_string(c.height) + ", min proc size: 16 \n")};

  holdImage(32, 32);
  cadrix::logcapture::begin();
  EXPECT_EQ(vorx_Cadrix_SetByteImage(engine, bytePixels, c.width, c.height, FORMAT_BGR24), 0);
  expectLines(cadrix::logcapture::end(), expected);
  EXPECT_TRUE(engine->procImg.empty());
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 0);

  // The first refusal emptied the engine, so another image is needed for the second setter to
  // drop.
  holdImage(32, 32);
  cadrix::logcapture::begin();
  EXPECT_EQ(vorx_Cadrix_SetIntImage(engine, intPixels, c.width, c.height, FORMAT_ARGB32), 0);
  expectLines(cadrix::logcapture::end(), expected);
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
}

// 15 x 16 and 16 x 15 test each side alone just below the minimum. The two null cases have valid
// sizes, so there the missing pixels alone cause the refusal.
INSTANTIATE_TEST_SUITE_P(Images, BadImage,
                         ::testing::Values(BadImageCase{false, 15, 16}, BadImageCase{false, 16, 15},
                                           BadImageCase{false, 0, 0}, BadImageCase{false, -20, 20},
                                           BadImageCase{true, 16, 16},
                                           BadImageCase{true, 640, 480}));

TEST_F(FlatInterface, UnsupportedFormatsAreRefused) {
  const auto bytes = patternBytes(16 * 16 * 4);
  const int* ints = reinterpret_cast<const int*>(bytes.data());
  // The setters accept different codes, hence two lists. 32 is FORMAT_BGR24, which the byte setter
  // takes and the int setter refuses.
  for (const int code : {32, 512, 1024, 16, 0, 3, -1}) {
    SCOPED_TRACE(code);
    // Each refusal drops the held image, so every round needs a new one for the release line to be
    // about.
    holdImage(32, 32);
    cadrix::logcapture::begin();
    EXPECT_EQ(vorx_Cadrix_SetIntImage(engine, ints, 16, 16, code), 0);
    // Pixels and size are valid here, so the call gets as far as logging the format before it
    // refuses. That last line has info priority, unlike the errors for a bad image.
    expectLines(cadrix::logcapture::end(),
                {info("procimg_released:0, 32,0"),
                 info("vorx_format_input_int:" + std::to_string(code) + ", size: 16*16"),
                 info("not support format " + std::to_string(code))});
    EXPECT_TRUE(engine->procImg.empty());
    EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
  }
  for (const int code : {16, 3, 0, 64, 2048, -1}) {
    SCOPED_TRACE(code);
    holdImage(32, 32);
    cadrix::logcapture::begin();
    EXPECT_EQ(vorx_Cadrix_SetByteImage(engine, bytes.data(), 16, 16, code), 0);
    expectLines(cadrix::logcapture::end(),
                {info("procimg_released:0, 32,0"),
                 info("vorx_format_input_byte:" + std::to_string(code) + ", size: 16*16"),
                 info("not support format " + std::to_string(code))});
    EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
  }
}

TEST_F(FlatInterface, ThinImageRefusedByTheEngineKeepsItsSize) {
  // Sized for the taller of the two images, so that one buffer serves both calls.
  const auto bytes = patternBytes(5000 * 167 * 3);
  // Scaled to a width of 480, the height would be 166 * 0.096 = 15.936, below the minimum of 16.
  // One row more gives 16.032 and is accepted further down as 480 x 16.
  EXPECT_EQ(vorx_Cadrix_SetByteImage(engine, bytes.data(), 5000, 166, FORMAT_BGR24), 0);
  EXPECT_TRUE(engine->procImg.empty());
  // Other refusals put the size back to 0. This one comes later, once the size is stored, so the
  // caller's numbers remain although no image is held.
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 5000);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 166);
  // Still usable.
  EXPECT_NE(vorx_Cadrix_SetByteImage(engine, bytes.data(), 5000, 167, FORMAT_BGR24), 0);
  EXPECT_EQ(engine->procImg.size(), cv::Size(480, 16));
}

// The format has to be one that the chosen setter supports, or the call would end with the
// unsupported format line instead of the size line.
struct OversizeCase {
  bool intSetter;
  int format;
  int width, height;
};

class OversizedImage : public FlatInterface, public ::testing::WithParamInterface<OversizeCase> {};

// Sizes whose byte counts pass INT_MAX are refused before a byte is read
// (the pixels given here are far too short for the sizes claimed).
TEST_P(OversizedImage, RefusedBeforeConverting) {
  const OversizeCase c = GetParam();
  const auto bytes = patternBytes(64);
  const std::string size = std::to_string(c.width) + "*" + std::to_string(c.height);
  holdImage(32, 32);
  cadrix::logcapture::begin();
  const long held =
      c.intSetter ? vorx_Cadrix_SetIntImage(engine, reinterpret_cast<const int*>(bytes.data()),
                                            c.width, c.height, c.format)
                  : vorx_Cadrix_SetByteImage(engine, bytes.data(), c.width, c.height, c.format);
  EXPECT_EQ(held, 0);
  // The size check follows the format line and logs at info priority. Unlike the thin image, an
  // oversized one leaves width and height at 0.
  expectLines(
      cadrix::logcapture::end(),
      {info("procimg_released:0, 32,0"),
       info(std::string(c.intSetter ? "vorx_format_input_int:" : "vorx_format_input_byte:") +
            std::to_string(c.format) + ", size: " + size),
       info("image too large: " + size)});
  EXPECT_TRUE(engine->procImg.empty());
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 0);
}

// 23171 * 23171 * 4 is 2147580964, just over 2147483647. 65536 * 65536 * 4 is 2^34, which would
// wrap to 0 in 32 bits and look small. INT_MAX squared times 3 passes even a signed 64-bit
// integer. 30000 x 30000 in YUV 4:2:0 takes 1.35 billion bytes and fits, but its BGR form takes
// 2.7 billion.
INSTANTIATE_TEST_SUITE_P(Sizes, OversizedImage,
                         ::testing::Values(
                             // 23171 x 23171 x 4 just passes INT_MAX; x 3 would fit.
                             OversizeCase{false, FORMAT_RGBA32, 23171, 23171},
                             OversizeCase{true, FORMAT_ARGB32, 23171, 23171},
                             OversizeCase{true, FORMAT_BGRA32, 65536, 65536},
                             OversizeCase{false, FORMAT_BGR24, 30000, 30000},
                             OversizeCase{false, FORMAT_BGR24, INT_MAX, INT_MAX},
                             OversizeCase{false, FORMAT_BGR24, 1 << 16, 1 << 15},
                             // The input fits, its BGR copy does not.
                             OversizeCase{false, FORMAT_WIDE_YUV420P, 30000, 30000},
                             OversizeCase{false, FORMAT_WIDE_YUV420SP, 40000, 20000}));

TEST_F(FlatInterface, NullPixelsAfterAValidImageDropIt) {
  holdImage(64, 48);
  // The size equals that of the held image, and still the old pixels are not kept in use.
  EXPECT_EQ(vorx_Cadrix_SetByteImage(engine, nullptr, 64, 48, FORMAT_BGR24), 0);
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 0);
  EXPECT_TRUE(engine->procImg.empty());
}

TEST_F(FlatInterface, FacesByTheirCorners) {
  holdImage(640, 480);
  struct Case {
    int x1, y1, x2, y2;
    int result;
  };
  // Corners are in the caller's coordinates: x = 600 is accepted although the working image is
  // only 480 wide. The far corner is exclusive, so 640 is allowed on a width of 640 and 641 is
  // not.
  const Case cases[] = {
      {600, 0, 640, 480, 0},
      {600, 0, 641, 10, -1},
      {-1, 0, 9, 10, -1},
      {0, -1, 10, 9, -1},
      // Reversed corners give negative sides: refused. A side of 0 is kept.
      {600, 400, 440, 280, -1},
      {10, 10, 5, 20, -1},
      {10, 10, 20, 5, -1},
      {0, 0, 0, 0, 0},
      {10, 10, 10, 20, 0},
      // Differences that pass 32 bits are refused, not undefined.
      {-10, 0, INT_MAX, 10, -1},
      {10, 0, INT_MIN, 10, -1},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, -1},
  };
  std::vector<cv::Rect> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "," << c.x2 << "," << c.y2);
    EXPECT_EQ(vorx_Cadrix_addFaceRoi(engine, c.x1, c.y1, c.x2, c.y2), c.result);
    // The subtraction runs only for accepted cases, as it would overflow for the extreme ones: 10
    // to INT_MIN is -2147483658, which wraps to the positive 2147483638.
    if (c.result == 0) kept.emplace_back(c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1);
  }
  // Equal counts show that refused corners add no face, and keep the loop below within both
  // vectors.
  ASSERT_EQ(engine->faceBoxes.size(), kept.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    const BndBox& face = engine->faceBoxes[i];
    EXPECT_EQ(cv::Rect(face.x, face.y, face.width, face.height), kept[i]);
  }
  // Index 2 is the third accepted case, 10,10 to 10,20. It makes sure that the face of width 0 is
  // really stored and not just answered with 0.
  EXPECT_EQ(kept[2], cv::Rect(10, 10, 0, 10));
}

TEST_F(FlatInterface, ReleaseImageDropsImageAndFaces) {
  holdImage(64, 48);
  ASSERT_EQ(vorx_Cadrix_addFaceRoi(engine, 0, 0, 10, 10), 0);
  cadrix::logcapture::begin();
  EXPECT_EQ(vorx_Cadrix_releaseImage(engine), 0);
  // A single release line, where a successful setter call logs two.
  expectLines(cadrix::logcapture::end(), {info("procimg_released:0, 64,0")});
  EXPECT_TRUE(engine->procImg.empty());
  EXPECT_TRUE(engine->faceBoxes.empty());
  EXPECT_EQ(vorx_Cadrix_getWidth(engine), 0);
  EXPECT_EQ(vorx_Cadrix_getHeight(engine), 0);
}

TEST(FlatInterfaceNullEngine, AnswersWithoutTouchingAnything) {
  const auto bytes = patternBytes(16 * 16 * 4);
  cadrix::logcapture::begin();
  EXPECT_EQ(vorx_Cadrix_getWidth(nullptr), -4);
  EXPECT_EQ(vorx_Cadrix_getHeight(nullptr), -4);
  EXPECT_EQ(vorx_Cadrix_addFaceRoi(nullptr, 0, 0, 1, 1), -4);
  EXPECT_EQ(vorx_Cadrix_releaseImage(nullptr), -4);
  // The setters answer 0 instead of -4, because their result is an address and a non-zero value
  // would read as success.
  EXPECT_EQ(vorx_Cadrix_SetByteImage(nullptr, bytes.data(), 16, 16, FORMAT_BGR24), 0);
  EXPECT_EQ(vorx_Cadrix_SetIntImage(nullptr, reinterpret_cast<const int*>(bytes.data()), 16, 16,
                                    FORMAT_ARGB32),
            0);
  // Pixels, size and format are all bad too, yet nothing is logged: the engine is checked before
  // the input.
  EXPECT_EQ(vorx_Cadrix_SetByteImage(nullptr, nullptr, 1, 1, 3), 0);
  EXPECT_EQ(vorx_Cadrix_Release(nullptr), 1);
  EXPECT_TRUE(cadrix::logcapture::end().empty());

  // The threshold setter is the one call here that logs for a null engine, so it gets a capture of
  // its own.
  cadrix::logcapture::begin();
  EXPECT_EQ(vorx_Cadrix_SetCropAreaThreshold(nullptr, 0.5f), -4);
  expectLines(cadrix::logcapture::end(), {info("Cadrix Init failed\n")});
}

TEST(FlatInterfaceRelease, EngineWithoutANetworkIsFreed) {
  CadrixAPP* engine = vorx_Cadrix_Init();
  ASSERT_NE(engine, nullptr);
  const auto bytes = patternBytes(64 * 48 * 3);
  ASSERT_NE(vorx_Cadrix_SetByteImage(engine, bytes.data(), 64, 48, FORMAT_BGR24), 0);
  // Image and face are both left in place, so the release alone has to free them.
  ASSERT_EQ(vorx_Cadrix_addFaceRoi(engine, 0, 0, 10, 10), 0);
  // The leak checker of the sanitizer build sees anything left behind.
  EXPECT_EQ(vorx_Cadrix_Release(engine), 1);
}

TEST(FlatInterfaceBufferSize, IsTheConvertersSize) {
  // Odd sides round up in the chroma plane: 17 * 17 = 289 luma bytes plus 9 * 9 pairs = 162 make
  // 451.
  EXPECT_EQ(vorx_Cadrix_imageBufferSize(FORMAT_WIDE_YUV420SP, 17, 17), 451);
  EXPECT_EQ(vorx_Cadrix_imageBufferSize(FORMAT_RGBA32, 16, 16), 1024);
  EXPECT_EQ(vorx_Cadrix_imageBufferSize(FORMAT_BGR24, 16, 16), 768);
  EXPECT_EQ(vorx_Cadrix_imageBufferSize(3, 16, 16), 0);
  // The true count is 2^34. It is answered as INT_MAX rather than wrapped to 0, which a caller
  // could take for an unsupported format.
  EXPECT_EQ(vorx_Cadrix_imageBufferSize(FORMAT_ARGB32, 65536, 65536), INT_MAX);
  // Odd sides again, so that both functions must round alike; codes without a size are compared as
  // well.
  for (const int format : {1, 2, 16, 32, 512, 1024, 4096, 0, 3}) {
    EXPECT_EQ(vorx_Cadrix_imageBufferSize(format, 31, 17),
              ImageConverter::imageDataSize(format, 31, 17));
  }
}

// Not under a sanitizer, whose allocator needs an uncapped address space.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Runs in a child: caps the address space just above what the process holds,
// so that neither the BGR copy of a 480 x 480 image nor the working image of
// a 4000 x 3000 one (whose pixels are zero pages that take no memory) can be had.
// Exits 0 when both setters answered 0 and the engine took a small image
// afterwards.
void setImageWithoutMemory() {
  // Engine, pixel buffers and mapping must exist before the limit is set, or the preparation
  // itself would run out of memory.
  CadrixAPP* engine = vorx_Cadrix_Init();
  const auto small = patternBytes(64 * 48 * 3);
  const auto unscaled = patternBytes(480 * 480 * 3);
  const size_t scaledBytes = size_t{4000} * 3000 * 3;
  void* scaled = mmap(nullptr, scaledBytes, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (scaled == MAP_FAILED) _exit(2);
  long pages = 0;
  // The first field of statm is the total size of the address space in pages, the same quantity
  // that RLIMIT_AS limits. It is read after the mmap, so the mapping is already counted.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
    std::fclose(statm);
  }
  // Leaves 256 KiB, or 262144 bytes, to grow. The BGR copy needs 480 * 480 * 3 = 691200 and the
  // scaled image 480 * 360 * 3 = 518400, while the small image needs only 9216.
  rlimit limit;
  limit.rlim_cur = limit.rlim_max =
      static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{256} << 10);
  // Status 2 means that the preparation failed, and 1 that a setter gave the wrong answer.
  if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
  const long copied = vorx_Cadrix_SetByteImage(engine, unscaled.data(), 480, 480, FORMAT_BGR24);
  const long scaledHeld = vorx_Cadrix_SetByteImage(
      engine, static_cast<const unsigned char*>(scaled), 4000, 3000, FORMAT_BGR24);
  const bool usable = vorx_Cadrix_SetByteImage(engine, small.data(), 64, 48, FORMAT_BGR24) != 0;
  // _exit skips destructors and exit handlers, so no cleanup code runs under the limit.
  _exit(copied == 0 && scaledHeld == 0 && usable ? 0 : 1);
}

TEST(FlatInterfaceOutOfMemory, SetterAnswersZero) {
  cadrix::hosttest::deathTestsInAFreshProcess();
  // The limit binds only the child process. The child must exit with 0 and also have written the
  // given text to its standard error.
  EXPECT_EXIT(setImageWithoutMemory(), ::testing::ExitedWithCode(0), "image not held");
}
#endif

}  // namespace
