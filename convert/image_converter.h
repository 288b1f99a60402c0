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
};
