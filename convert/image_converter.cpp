/*
 * Sizes input images and guards the vector kernels that turn 32-bit and YUV 4:2:0 pixels into
 * packed BGR. The conversions take no buffer length, so a caller has to compare its own against
 * imageDataSize beforehand. A result of 0 means the arguments were refused and dst is untouched; 1
 * means the kernel ran. No state is kept between calls.
 */
#include "convert/image_converter.h"

#include <climits>
#include <cstdint>

#include "convert/kernels.h"
#include "platform/log.h"

ImageConverter::ImageConverter() {}
ImageConverter::~ImageConverter() {}

// Counted in 64 bits: a count beyond INT_MAX answers INT_MAX, so no buffer
// can pass a length check against it, and a negative side answers 0, since
// the conversions convert nothing then.
int ImageConverter::imageDataSize(int format, int width, int height) {
  int64_t bytesPerPixel = 0;  // 1 for YUV, whose chroma is added below
  switch (format) {
    case FORMAT_RGBA32:
    case FORMAT_BGRA32:
    case FORMAT_ARGB32:
      bytesPerPixel = 4;
      break;
    case FORMAT_PACKED24:
    case FORMAT_BGR24:
      bytesPerPixel = 3;
      break;
    case FORMAT_WIDE_YUV420P:
    case FORMAT_WIDE_YUV420SP:
      bytesPerPixel = 1;
      break;
    default:
      return 0;
  }
  if (width < 0 || height < 0) return 0;
  const int64_t w = width;
  const int64_t h = height;
  const int64_t pixels = w * h;  // below 2^62
  // Leaving here also keeps the multiplication by up to 4 below from overflowing 64 bits.
  if (pixels > INT_MAX) return INT_MAX;
  int64_t bytes = pixels * bytesPerPixel;
  // For 5 x 3, 15 luma bytes plus 2 chroma rows of 6 give 27.
  if (format == FORMAT_WIDE_YUV420P || format == FORMAT_WIDE_YUV420SP) {
    // Two chroma bytes for each sample of the rounded-up grid.
    bytes += ((h + 1) >> 1) * ((w + 1) & ~int64_t{1});
  }
  // The pixel count may fit where the bytes do not: 30000 x 20000 at 4 bytes is 2.4 billion, so
  // INT_MAX.
  return bytes > INT_MAX ? INT_MAX : static_cast<int>(bytes);
}

int ImageConverter::convert_RGBA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                            int height) {
  // Sides are not checked: with one of 0 or less the kernel writes nothing and the result is still
  // 1.
  if (src == nullptr || dst == nullptr) return 0;
  cadrix::logInfo("convert_ARGB32_to_BGR24 start");
  convert_RGBA32_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

// Channels go by the int's value, 0xRRGGBBAA, so on a little-endian machine red is byte 3, not
// byte 0 as in the byte overload.
int ImageConverter::convert_RGBA32_to_BGR24(const int* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  convert_RGBA32_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_BGRA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  convert_BGRA32_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_BGRA32_to_BGR24(const int* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  convert_BGRA32_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_ARGB32_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  convert_ARGB32_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_ARGB32_to_BGR24(const int* src, unsigned char* dst, int width,
                                            int height) {
  if (src == nullptr || dst == nullptr) return 0;
  convert_ARGB32_to_BGR24_arm_neon(src, dst, width, height);
  cadrix::logInfo("convert_ARGB32_to_BGR24 end");
  return 1;
}

int ImageConverter::convert_wideYUV420P_to_BGR24(const unsigned char* src, unsigned char* dst,
                                                 int width, int height) {
  // The kernel casts the sides to size_t unchecked, so a negative one would become a huge count.
  // Unlike the 32-bit forms, an empty image therefore answers 0.
  if (src == nullptr || dst == nullptr || width < 2 || height < 2) return 0;
  convert_wideYUV420P_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}

int ImageConverter::convert_wideYUV420SP_to_BGR24(const unsigned char* src, unsigned char* dst,
                                                  int width, int height) {
  if (src == nullptr || dst == nullptr || width < 2 || height < 2) return 0;
  // Chroma is read as V, U pairs after the luma, not as a U plane followed by a V plane.
  convert_wideYUV420SP_to_BGR24_arm_neon(src, dst, width, height);
  return 1;
}
