// Vector kernels of the output conversions. Internal: the interface names
// are the ImageConverter members and the two free functions that call them.
// They check nothing, and a side of 0 or less converts nothing.
#pragma once

namespace cadrix {

// Packed BGR to four bytes a pixel with alpha 255, in the order of the name.
void expandBGR24ToARGB32(const unsigned char* src, unsigned char* dst, int width, int height);
void expandBGR24ToBGRA32(const unsigned char* src, unsigned char* dst, int width, int height);
void expandBGR24ToRGBA32(const unsigned char* src, unsigned char* dst, int width, int height);

// Packed BGR to native ints 0xFFRRGGBB, 0xBBGGRRFF and 0xRRGGBBFF.
void expandBGR24ToARGB32(const unsigned char* src, int* dst, int width, int height);
void expandBGR24ToBGRA32(const unsigned char* src, int* dst, int width, int height);
void expandBGR24ToRGBA32(const unsigned char* src, int* dst, int width, int height);

// Gray bytes to ints 0xFF000000 | g << 16 | g << 8 | g, row by row.
void expandGRAYToARGB(const unsigned char* gray, int* dst, int width, int height);

}  // namespace cadrix
