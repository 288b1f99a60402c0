// The flat function interface: plain C functions, exported under their
// undecorated names, over one engine per handle. Usable from C and C++.
#pragma once

#include "jni/engine_handle.h"
#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// A new engine; null only when memory for it could not be had.
CADRIX_EXPORT CadrixAPP* vorx_Cadrix_Init(void);
// Deletes the engine's network, then the engine; 1 (also for a null engine).
CADRIX_EXPORT int vorx_Cadrix_Release(CadrixAPP* engine);
CADRIX_EXPORT int vorx_Cadrix_SetCropAreaThreshold(CadrixAPP* engine, float threshold);

// Image setters: drop the current image, then take the new one. Non-zero
// exactly when the engine holds a working image afterwards.
CADRIX_EXPORT long vorx_Cadrix_SetIntImage(CadrixAPP* engine, const int* pixels, int width,
                                           int height, int format);
CADRIX_EXPORT long vorx_Cadrix_SetByteImage(CadrixAPP* engine, const unsigned char* pixels,
                                            int width, int height, int format);

CADRIX_EXPORT int vorx_Cadrix_getWidth(CadrixAPP* engine);
CADRIX_EXPORT int vorx_Cadrix_getHeight(CadrixAPP* engine);
// A face by its corners in the coordinates of the image as passed in.
CADRIX_EXPORT int vorx_Cadrix_addFaceRoi(CadrixAPP* engine, int x1, int y1, int x2, int y2);
CADRIX_EXPORT int vorx_Cadrix_releaseImage(CadrixAPP* engine);
// Bytes an input buffer of the format and size holds.
CADRIX_EXPORT int vorx_Cadrix_imageBufferSize(int format, int width, int height);

#ifdef __cplusplus
}
#endif
