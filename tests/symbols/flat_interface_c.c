/* A C caller of the shared library: the flat interface's header compiles as
 * C and its names resolve against the library's exports alone. */
#include <stdio.h>
#include <string.h>

#include "jni/flat_interface.h"

#define CHECK(cond)                           \
  do {                                        \
    if (!(cond)) {                            \
      fprintf(stderr, "failed: %s\n", #cond); \
      return 1;                               \
    }                                         \
  } while (0)

int main(void) {
  static unsigned char pixels[32 * 16 * 3];
  CadrixAPP* engine;
  memset(pixels, 0x5a, sizeof pixels);

  engine = vorx_Cadrix_Init();
  CHECK(engine != NULL);
  CHECK(vorx_Cadrix_SetCropAreaThreshold(engine, 0.5f) == 0);
  CHECK(vorx_Cadrix_SetByteImage(engine, pixels, 32, 16, 32) != 0);
  CHECK(vorx_Cadrix_getWidth(engine) == 32);
  CHECK(vorx_Cadrix_getHeight(engine) == 16);
  CHECK(vorx_Cadrix_addFaceRoi(engine, 0, 0, 32, 16) == 0);
  CHECK(vorx_Cadrix_addFaceRoi(engine, 0, 0, 33, 16) == -1);
  CHECK(vorx_Cadrix_SetIntImage(engine, (const int*)pixels, 16, 16, 32) == 0);
  CHECK(vorx_Cadrix_releaseImage(engine) == 0);
  CHECK(vorx_Cadrix_getWidth(engine) == 0);
  CHECK(vorx_Cadrix_imageBufferSize(1024, 17, 17) == 451);
  CHECK(vorx_Cadrix_Release(engine) == 1);
  return 0;
}
