// The setters' road to the working image against the convert-then-scale
// reference kept here: convert the whole image to BGR, then let the engine's
// setImage scale it. For every accepted format and a table of sizes the two
// must give the same working image, byte for byte, the same setter result,
// image size and log lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <opencv2/core.hpp>
#include <string>
#include <tuple>
#include <vector>

#include "convert/image_converter.h"
#include "engine/cadrix_app.h"
#include "jni/flat_interface.h"
#include "platform/log.h"
#include "tests/support/log_capture.h"

namespace {

struct Format {
  bool ints;
  int code;
};

struct Size {
  int width, height;
};

// Cheap, seeded, and different in every byte position that matters.
std::vector<unsigned char> noiseBytes(size_t count, uint32_t seed) {
  std::vector<unsigned char> bytes(count);
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state >> 11);
  }
  return bytes;
}

// The caller's buffer: exactly the bytes the format needs, so that a read
// past them shows under the sanitizers.
struct Input {
  std::vector<unsigned char> bytes;
  std::vector<int> ints;
};

Input makeInput(const Format& f, const Size& s) {
  const int size = ImageConverter::imageDataSize(f.code, s.width, s.height);
  Input in;
  in.bytes =
      noiseBytes(static_cast<size_t>(size), static_cast<uint32_t>(s.width * 7919 + s.height));
  if (f.ints) {
    in.ints.resize(in.bytes.size() / 4);
    std::memcpy(in.ints.data(), in.bytes.data(), in.bytes.size());
    in.bytes.clear();
  }
  return in;
}

void convertWhole(const Format& f, const Input& in, unsigned char* dst, int width, int height) {
  if (f.ints) {
    const int* p = in.ints.data();
    if (f.code == FORMAT_RGBA32) ImageConverter::convert_RGBA32_to_BGR24(p, dst, width, height);
    if (f.code == FORMAT_BGRA32) ImageConverter::convert_BGRA32_to_BGR24(p, dst, width, height);
    if (f.code == FORMAT_ARGB32) ImageConverter::convert_ARGB32_to_BGR24(p, dst, width, height);
    return;
  }
  const unsigned char* p = in.bytes.data();
  switch (f.code) {
    case FORMAT_RGBA32:
      ImageConverter::convert_RGBA32_to_BGR24(p, dst, width, height);
      break;
    case FORMAT_BGRA32:
      ImageConverter::convert_BGRA32_to_BGR24(p, dst, width, height);
      break;
    case FORMAT_ARGB32:
      ImageConverter::convert_ARGB32_to_BGR24(p, dst, width, height);
      break;
    case FORMAT_BGR24:
      std::memcpy(dst, p, static_cast<size_t>(width) * height * 3);
      break;
    case FORMAT_WIDE_YUV420P:
      ImageConverter::convert_wideYUV420P_to_BGR24(p, dst, width, height);
      break;
    case FORMAT_WIDE_YUV420SP:
      ImageConverter::convert_wideYUV420SP_to_BGR24(p, dst, width, height);
      break;
  }
}

struct Outcome {
  bool held;
  cv::Mat working;
  int width, height;
  std::vector<cadrix::logcapture::Line> lines;
};

Outcome outcomeOf(CadrixAPP& engine, bool held, std::vector<cadrix::logcapture::Line> lines) {
  return {held, engine.procImg.clone(), vorx_Cadrix_getWidth(&engine),
          vorx_Cadrix_getHeight(&engine), std::move(lines)};
}

// The reference setter: release, the format line, the whole image converted
// into a BGR copy, and the copy handed to setImage.
Outcome convertThenScale(const Format& f, const Input& in, const Size& s) {
  CadrixAPP engine;
  cadrix::logcapture::begin();
  engine.releaseImage();
  cadrix::logInfo(
      f.ints ? "vorx_format_input_int:%d, size: %d*%d" : "vorx_format_input_byte:%d, size: %d*%d",
      f.code, s.width, s.height);
  cv::Mat bgr(s.height, s.width, CV_8UC3);
  convertWhole(f, in, bgr.data, s.width, s.height);
  engine.setImage(bgr);
  auto lines = cadrix::logcapture::end();
  return outcomeOf(engine, !engine.procImg.empty(), std::move(lines));
}

Outcome throughTheSetter(const Format& f, const Input& in, const Size& s) {
  CadrixAPP engine;
  cadrix::logcapture::begin();
  const long held =
      f.ints ? vorx_Cadrix_SetIntImage(&engine, in.ints.data(), s.width, s.height, f.code)
             : vorx_Cadrix_SetByteImage(&engine, in.bytes.data(), s.width, s.height, f.code);
  auto lines = cadrix::logcapture::end();
  return outcomeOf(engine, held != 0, std::move(lines));
}

std::vector<std::string> texts(const std::vector<cadrix::logcapture::Line>& lines) {
  std::vector<std::string> out;
  for (const auto& line : lines) out.push_back(std::to_string(line.priority) + " " + line.text);
  return out;
}

class ImageIntake : public ::testing::TestWithParam<std::tuple<Format, Size>> {};

TEST_P(ImageIntake, WorkingImageIsTheConvertThenScaleOne) {
  const auto [format, size] = GetParam();
  const Input in = makeInput(format, size);
  const Outcome expected = convertThenScale(format, in, size);
  const Outcome actual = throughTheSetter(format, in, size);

  EXPECT_EQ(actual.held, expected.held);
  EXPECT_EQ(actual.width, size.width);
  EXPECT_EQ(actual.height, size.height);
  EXPECT_EQ(actual.width, expected.width);
  EXPECT_EQ(actual.height, expected.height);
  EXPECT_EQ(texts(actual.lines), texts(expected.lines));
  ASSERT_EQ(actual.working.size(), expected.working.size());
  if (expected.working.empty()) return;
  ASSERT_EQ(actual.working.type(), CV_8UC3);
  const cv::Mat differs = actual.working != expected.working;
  EXPECT_EQ(cv::countNonZero(differs.reshape(1)), 0)
      << "working image " << expected.working.cols << "x" << expected.working.rows;
}

const Format kFormats[] = {
    {true, FORMAT_RGBA32},  {true, FORMAT_BGRA32},        {true, FORMAT_ARGB32},
    {false, FORMAT_RGBA32}, {false, FORMAT_BGRA32},       {false, FORMAT_ARGB32},
    {false, FORMAT_BGR24},  {false, FORMAT_WIDE_YUV420P}, {false, FORMAT_WIDE_YUV420SP},
};

// Both orientations of: just above 480, square, odd and prime sides, exact
// halving (OpenCV then averages 2 x 2 blocks), a phone photo, long thin
// images at the short-side limit and just under it (refused), and images
// held unscaled.
const Size kSizes[] = {
    {481, 300},   {300, 481},   {533, 533},   {997, 1009}, {1009, 997}, {641, 479},
    {479, 641},   {1283, 853},  {853, 1283},  {960, 720},  {720, 960},  {4000, 3000},
    {3000, 4000}, {14400, 480}, {480, 14400}, {5000, 167}, {167, 5000}, {5000, 166},
    {166, 5000},  {480, 480},   {479, 17},    {17, 31},
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<Format, Size>>& info) {
  const auto [format, size] = info.param;
  return std::string(format.ints ? "int" : "byte") + std::to_string(format.code) + "_" +
         std::to_string(size.width) + "x" + std::to_string(size.height);
}

INSTANTIATE_TEST_SUITE_P(FormatsBySizes, ImageIntake,
                         ::testing::Combine(::testing::ValuesIn(kFormats),
                                            ::testing::ValuesIn(kSizes)),
                         caseName);

}  // namespace
