// Per-pixel definitions of the conversions, one plain loop each. They are the
// yardstick the kernels are tested against, bit for bit, and are not part of
// the library's interface (hidden like every internal name).
#pragma once

namespace cadrix::reference {

void convert_RGBA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_RGBA32_to_BGR24(const int* src, unsigned char* dst, int width, int height);
void convert_BGRA32_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_BGRA32_to_BGR24(const int* src, unsigned char* dst, int width, int height);
void convert_ARGB32_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_ARGB32_to_BGR24(const int* src, unsigned char* dst, int width, int height);

// Both sides at least 2.
void convert_wideYUV420P_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                  int height);
void convert_wideYUV420SP_to_BGR24(const unsigned char* src, unsigned char* dst, int width,
                                   int height);

// Chroma grid rounded down; pixel (x, y) uses sample
// (min(x / 2, cw - 1), min(y / 2, ch - 1)). Both sides at least 2.
void convert_YUY420P_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_YUY420SP_to_BGR24(const unsigned char* src, unsigned char* dst, int width, int height);

void convert_BGR24_to_ARGB32(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_BGR24_to_BGRA32(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_BGR24_to_RGBA32(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_BGR24_to_ARGB32(const unsigned char* src, int* dst, int width, int height);
void convert_BGR24_to_BGRA32(const unsigned char* src, int* dst, int width, int height);
void convert_BGR24_to_RGBA32(const unsigned char* src, int* dst, int width, int height);

// Luma of every pixel, then chroma of every full 2 x 2 block.
void convert_BGR32_to_YUV420P(const unsigned char* src, unsigned char* dst, int width, int height);
void convert_BGR32_to_YUV420SP(const unsigned char* src, unsigned char* dst, int width, int height);

void convertGRAYToARGB(const unsigned char* gray, int* dst, int width, int height);

// The colour of one pixel from its luma and chroma bytes, full constants.
struct Bgr {
  unsigned char b, g, r;
};
Bgr yuvToBgr(int y, int u, int v);

}  // namespace cadrix::reference
