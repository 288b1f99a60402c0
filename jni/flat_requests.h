// The flat requests about the current image: the main object's rectangle,
// the 8-bit saliency map at the image's size, and the crop of an aspect.
// Rectangles are written as left, top, right, bottom in the coordinates of
// the image as passed in. Codes: 0 success, -1 no output place, -4 no engine
// (or, for the object and map requests, no network), -5 no image or no map.
#pragma once

#include "jni/engine_handle.h"
#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// `rect` holds four ints.
CADRIX_EXPORT int vorx_Cadrix_findObjectRect(CadrixAPP* engine, int* rect);

// `map` holds vorx_Cadrix_getWidth() x vorx_Cadrix_getHeight() bytes.
CADRIX_EXPORT int vorx_Cadrix_makeFeatureMap(CadrixAPP* engine, unsigned char* map);

// `rect` holds four ints. Never runs detection.
CADRIX_EXPORT int vorx_Cadrix_getCrop(CadrixAPP* engine, int aspectW, int aspectH, int* rect);

#ifdef __cplusplus
}
#endif
