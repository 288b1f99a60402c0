// Pixel format conversions between the callers' buffers and the engine's
// packed 8-bit BGR layout. Each member checks its arguments and hands the
// work to its kernel (suffix _arm_neon), which checks nothing.
#pragma once

#include "platform/export.h"

// Image format codes passed with an input image.
enum ImageFormat {
  FORMAT_RGBA32 = 1,
  FORMAT_BGRA32 = 2,
  FORMAT_PACKED24 = 16,
  FORMAT_BGR24 = 32,
  FORMAT_WIDE_YUV420P = 512,
  FORMAT_WIDE_YUV420SP = 1024,
  FORMAT_ARGB32 = 4096,
};

class CADRIX_EXPORT ImageConverter {
 public:
  ImageConverter();
  ~ImageConverter();

  // Bytes an input buffer of the format holds.
  static int imageDataSize(int format, int width, int height);

  static int convert_RGBA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                     int height);
  static int convert_RGBA32_to_BGR24(const int* src, unsigned char* dst, int width, int height);
  static int convert_BGRA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                     int height);
  static int convert_BGRA32_to_BGR24(const int* src, unsigned char* dst, int width, int height);
  static int convert_ARGB32_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                     int height);
  static int convert_ARGB32_to_BGR24(const int* src, unsigned char* dst, int width, int height);
  static int convert_wideYUV420P_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                          int height);
  static int convert_wideYUV420SP_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                           int height);

  // YUV 4:2:0 with the chroma grid rounded down ((width / 2) x (height / 2));
  // an odd last column or row shares the last chroma column or row.
  static int convert_YUY420P_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                      int height);
  static int convert_YUY420SP_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                       int height);
  // Red, green, blue, 255. A width or height of 1 leaves no chroma sample:
  // nothing is written and the result is 1.
  static int convert_YUY420P_to_RGB32(const unsigned char* src, unsigned char* dst, int width,
                                      int height);
  static int convert_YUY420SP_to_RGB32(const unsigned char* src, unsigned char* dst, int width,
                                       int height);

  // Packed BGR to 32-bit pixels with alpha 255: bytes (result 1, 0 for a null
  // pointer) and native ints (result always 0).
  static int convert_BGR24_to_ARGB32(const unsigned char* src, unsigned char* dst, int width,
                                     int height);
  static int convert_BGR24_to_BGRA32(const unsigned char* src, unsigned char* dst, int width,
                                     int height);
  static int convert_BGR24_to_RGBA32(const unsigned char* src, unsigned char* dst, int width,
                                     int height);
  static int convert_BGR24_to_ARGB32(const unsigned char* src, int* dst, int width, int height);
  static int convert_BGR24_to_BGRA32(const unsigned char* src, int* dst, int width, int height);
  static int convert_BGR24_to_RGBA32(const unsigned char* src, int* dst, int width, int height);

  // 4-byte BGR pixels to YUV 4:2:0 with the chroma grid rounded down.
  static int convert_BGR32_to_YUV420P(const unsigned char* src, unsigned char* dst, int width,
                                      int height);
  static int convert_BGR32_to_YUV420SP(const unsigned char* src, unsigned char* dst, int width,
                                       int height);
};

// Android colour ints (0xAARRGGBB) to packed BGR. Returns 0; checks no pointer.
CADRIX_EXPORT int convertARGBToBGR(unsigned char* dst, int* src, int width, int height);

// Gray bytes to opaque colour ints 0xFFgggggg. Returns 0; checks no pointer.
CADRIX_EXPORT int convertGRAYToARGB(unsigned char* gray, int* dst, int width, int height);
