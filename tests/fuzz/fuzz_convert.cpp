// Fuzz target: every pixel conversion with fuzzed sizes, over a source and a
// destination of exactly the sizes the conversion's layout defines, so that a
// read or write past either is reported. The destination is pre-filled; the
// conversion's result must be the documented one. The bytes after the header
// are the pixels, repeated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert/image_converter.h"
#include "fuzz_reader.h"

namespace {

using cadrix::fuzz::ExactBuffer;

// Sides up to 300 mostly (every block remainder of the kernels), now and then
// 0, 1 or a negative side; a run converts at most 90,000 pixels.
int sideOf(cadrix::fuzz::Reader& in) {
  const uint16_t v = in.u16();
  if (v >= 0xFF00) return -static_cast<int>(v & 0xFF);
  return v % 301;
}

int64_t pixels(int w, int h) { return w > 0 && h > 0 ? int64_t{w} * h : 0; }
int64_t lowChroma(int w, int h) { return w > 0 && h > 0 ? 2 * int64_t{w / 2} * (h / 2) : 0; }

enum Layout { kRgb32, kBgr24, kWideYuv, kLowYuv };

int64_t bytesOf(Layout l, int w, int h) {
  switch (l) {
    case kRgb32:
      return 4 * pixels(w, h);
    case kBgr24:
      return 3 * pixels(w, h);
    case kWideYuv:
      return ImageConverter::imageDataSize(FORMAT_WIDE_YUV420P, w, h);
    case kLowYuv:
      return pixels(w, h) + lowChroma(w, h);
  }
  return 0;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cadrix::fuzz::Reader in(data, size);
  const uint8_t which = in.u8() % 24;
  const uint8_t nulls = in.u8();
  const int w = sideOf(in);
  const int h = sideOf(in);
  const std::string pattern = in.bytes(in.remaining());

  struct Conversion {
    Layout from, to;
  };
  static const Conversion kConversions[] = {
      {kRgb32, kBgr24},  {kRgb32, kBgr24},  {kRgb32, kBgr24},   {kRgb32, kBgr24},
      {kRgb32, kBgr24},  {kRgb32, kBgr24},  {kWideYuv, kBgr24}, {kWideYuv, kBgr24},
      {kLowYuv, kBgr24}, {kLowYuv, kBgr24}, {kLowYuv, kRgb32},  {kLowYuv, kRgb32},
      {kBgr24, kRgb32},  {kBgr24, kRgb32},  {kBgr24, kRgb32},   {kBgr24, kRgb32},
      {kBgr24, kRgb32},  {kBgr24, kRgb32},  {kRgb32, kLowYuv},  {kRgb32, kLowYuv},
      {kRgb32, kBgr24},  {kBgr24, kRgb32},  {kRgb32, kBgr24},   {kRgb32, kBgr24}};
  const Conversion c = kConversions[which];
  // The two free functions take gray bytes and colour ints: one byte, and
  // four, a pixel.
  const int64_t srcBytes = which == 21 ? pixels(w, h) : bytesOf(c.from, w, h);
  const int64_t dstBytes = bytesOf(c.to, w, h);
  ExactBuffer src(static_cast<size_t>(srcBytes));
  ExactBuffer dst(static_cast<size_t>(dstBytes));
  src.fill(pattern);
  dst.fill(std::string(1, '\x5a'));
  // Null pointers only where the conversion checks for them.
  const bool checks = which < 20;
  const unsigned char* s = (checks && (nulls & 3) == 3) ? nullptr : src.data();
  unsigned char* d = (checks && (nulls & 12) == 12) ? nullptr : dst.data();
  const int* si = reinterpret_cast<const int*>(s);
  int* di = reinterpret_cast<int*>(d);
  const bool anyNull = s == nullptr || d == nullptr;
  using IC = ImageConverter;
  int r = 0;
  switch (which) {
    case 0:
      r = IC::convert_RGBA32_to_BGR24(s, d, w, h);
      break;
    case 1:
      r = IC::convert_RGBA32_to_BGR24(si, d, w, h);
      break;
    case 2:
      r = IC::convert_BGRA32_to_BGR24(s, d, w, h);
      break;
    case 3:
      r = IC::convert_BGRA32_to_BGR24(si, d, w, h);
      break;
    case 4:
      r = IC::convert_ARGB32_to_BGR24(s, d, w, h);
      break;
    case 5:
      r = IC::convert_ARGB32_to_BGR24(si, d, w, h);
      break;
    case 6:
      r = IC::convert_wideYUV420P_to_BGR24(s, d, w, h);
      break;
    case 7:
      r = IC::convert_wideYUV420SP_to_BGR24(s, d, w, h);
      break;
    case 8:
      r = IC::convert_YUY420P_to_BGR24(s, d, w, h);
      break;
    case 9:
      r = IC::convert_YUY420SP_to_BGR24(s, d, w, h);
      break;
    case 10:
      r = IC::convert_YUY420P_to_RGB32(s, d, w, h);
      break;
    case 11:
      r = IC::convert_YUY420SP_to_RGB32(s, d, w, h);
      break;
    case 12:
      r = IC::convert_BGR24_to_ARGB32(s, d, w, h);
      break;
    case 13:
      r = IC::convert_BGR24_to_BGRA32(s, d, w, h);
      break;
    case 14:
      r = IC::convert_BGR24_to_RGBA32(s, d, w, h);
      break;
    case 15:
      r = IC::convert_BGR24_to_ARGB32(s, di, w, h);
      break;
    case 16:
      r = IC::convert_BGR24_to_BGRA32(s, di, w, h);
      break;
    case 17:
      r = IC::convert_BGR24_to_RGBA32(s, di, w, h);
      break;
    case 18:
      r = IC::convert_BGR32_to_YUV420P(s, d, w, h);
      break;
    case 19:
      r = IC::convert_BGR32_to_YUV420SP(s, d, w, h);
      break;
    case 20:
      r = convertARGBToBGR(d, const_cast<int*>(si), w, h);
      break;
    case 21:
      r = convertGRAYToARGB(const_cast<unsigned char*>(s), di, w, h);
      break;
    default: {
      // The buffer size of every format code, against the sizes above.
      static const int kFormats[] = {1, 2, 16, 32, 512, 1024, 4096, 0, 3};
      const int format = kFormats[(nulls >> 4) % 9];
      const int n = IC::imageDataSize(format, w, h);
      check(n >= 0);
      if (w < 0 || h < 0) check(n == 0);
      return 0;
    }
  }
  // The documented results: the int expansions answer 0 always, the free
  // functions 0, the others 0 for a null pointer (or a YUV side below 2 where
  // that is checked) and 1 otherwise.
  const bool smallYuv = (which >= 6 && which <= 9) && (w < 2 || h < 2);
  int expected = anyNull || smallYuv ? 0 : 1;
  if ((which >= 15 && which <= 17) || which >= 20) expected = 0;
  check(r == expected);
  // Nothing written on a refusal.
  if (expected == 0 && (which < 15 || which == 18 || which == 19) && d != nullptr) {
    for (size_t i = 0; i < dst.size(); ++i) check(dst.data()[i] == 0x5a);
  }
  return 0;
}
