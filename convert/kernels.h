// Vector kernels of the input conversions. They do the work of the
// ImageConverter members and check nothing: valid pointers, buffers of the
// sizes ImageConverter::imageDataSize gives, and for YUV sides of at least 2.
// NEON intrinsics, compiled through SIMDe where there is no NEON unit
// (convert/neon.h); the bytes equal those of the per-pixel definitions in
// convert/reference.h. A side of 0 or less converts nothing.
#pragma once

#include "platform/export.h"

CADRIX_EXPORT void convert_RGBA32_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst,
                                                    int width, int height);
CADRIX_EXPORT void convert_RGBA32_to_BGR24_arm_neon(const int* src, unsigned char* dst, int width,
                                                    int height);
CADRIX_EXPORT void convert_BGRA32_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst,
                                                    int width, int height);
CADRIX_EXPORT void convert_BGRA32_to_BGR24_arm_neon(const int* src, unsigned char* dst, int width,
                                                    int height);
CADRIX_EXPORT void convert_ARGB32_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst,
                                                    int width, int height);
CADRIX_EXPORT void convert_ARGB32_to_BGR24_arm_neon(const int* src, unsigned char* dst, int width,
                                                    int height);

// Chroma grid rounded up: ((width + 1) / 2) x ((height + 1) / 2) samples.
CADRIX_EXPORT void convert_wideYUV420P_to_BGR24_arm_neon(const unsigned char* src,
                                                         unsigned char* dst, int width, int height);
CADRIX_EXPORT void convert_wideYUV420SP_to_BGR24_arm_neon(const unsigned char* src,
                                                          unsigned char* dst, int width,
                                                          int height);

// Chroma grid rounded down: (width / 2) x (height / 2) samples.
CADRIX_EXPORT void convert_YUY420P_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst,
                                                     int width, int height);
CADRIX_EXPORT void convert_YUY420SP_to_BGR24_arm_neon(const unsigned char* src, unsigned char* dst,
                                                      int width, int height);
