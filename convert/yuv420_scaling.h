// Wide YUV 4:2:0 straight to a smaller BGR24 image: the bytes that
// converting the whole image to BGR24 and then scaling it with OpenCV's
// resize (INTER_LINEAR, 8 bits) give, computed from only the pixels that the
// scaling reads, so that no full-size BGR copy is made. Internal.
#pragma once

namespace cadrix {

// `src` holds a width x height image of the wide YUV 4:2:0 layout, planar
// or semi-planar (V first); `dst` receives dstWidth x dstHeight packed BGR
// pixels. Needs 2 <= dstWidth <= width and 2 <= dstHeight <= height.
void scaleWideYUV420ToBGR24(const unsigned char* src, bool semiPlanar, int width, int height,
                            unsigned char* dst, int dstWidth, int dstHeight);

}  // namespace cadrix
