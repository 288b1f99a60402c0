/* A C caller of the shared library: the headers of the exported functions
 * compile as C, their names resolve against the library's exports alone, and
 * one whole request runs on the model files of the folder given:
 *   flat_interface_c MODEL_DIR */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"

#define CHECK(cond)                           \
  do {                                        \
    if (!(cond)) {                            \
      fprintf(stderr, "failed: %s\n", #cond); \
      return 1;                               \
    }                                         \
  } while (0)

enum { kWidth = 64, kHeight = 48, kBgr24 = 32 };

/* The whole file in a new buffer, or null. */
static char* readFile(const char* dir, const char* name, int* length) {
  char path[4096];
  FILE* f;
  long size;
  char* bytes;
  snprintf(path, sizeof path, "%s/%s", dir, name);
  f = fopen(path, "rb");
  if (!f) return NULL;
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  fseek(f, 0, SEEK_SET);
  bytes = size > 0 ? malloc((size_t)size) : NULL;
  if (bytes && fread(bytes, 1, (size_t)size, f) != (size_t)size) {
    free(bytes);
    bytes = NULL;
  }
  fclose(f);
  *length = (int)size;
  return bytes;
}

/* Left, top, right, bottom of a rectangle with both sides at least 1 inside the image. */
static int insideImage(const int* r) {
  return r[0] >= 0 && r[1] >= 0 && r[0] < r[2] && r[1] < r[3] && r[2] <= kWidth && r[3] <= kHeight;
}

int main(int argc, char** argv) {
  static unsigned char pixels[kWidth * kHeight * 3];
  static unsigned char map[kWidth * kHeight];
  int deployLength = 0, trainLength = 0, built, x, y;
  int rect[4];
  char *deploy, *train;
  CadrixAPP* engine;
  CHECK(argc == 2);

  /* A dark picture with a bright block left of the middle. */
  memset(pixels, 40, sizeof pixels);
  for (y = 12; y < 30; ++y)
    for (x = 10; x < 30; ++x) memset(&pixels[(y * kWidth + x) * 3], 230, 3);

  /* Start-up as a native caller does it: both buffers in, the network built
   * under the library's lock, the buffers freed once it is built. */
  engine = vorx_Cadrix_Init();
  CHECK(engine != NULL);
  deploy = readFile(argv[1], "cadrix_saliency_deploy.prototxt", &deployLength);
  train = readFile(argv[1], "cadrix_saliency_train", &trainLength);
  CHECK(deploy != NULL && train != NULL);
  CHECK(loadDeployBuffer(engine, deploy, deployLength) == 1);
  CHECK(loadTrainBuffer(engine, train, trainLength) == 1);
  pthread_mutex_lock(&mutex);
  built = sysInit(engine);
  pthread_mutex_unlock(&mutex);
  loadDeployBuffer(engine, NULL, 0);
  loadTrainBuffer(engine, NULL, 0);
  free(deploy);
  free(train);
  CHECK(built == 1);

  CHECK(vorx_Cadrix_SetCropAreaThreshold(engine, 1.0f) == 0);
  CHECK(vorx_Cadrix_SetByteImage(engine, pixels, kWidth, kHeight, kBgr24) != 0);
  CHECK(vorx_Cadrix_getWidth(engine) == kWidth);
  CHECK(vorx_Cadrix_getHeight(engine) == kHeight);
  CHECK(vorx_Cadrix_addFaceRoi(engine, 12, 14, 24, 28) == 0);
  CHECK(vorx_Cadrix_addFaceRoi(engine, 0, 0, 65, 16) == -1);
  CHECK(vorx_Cadrix_addFaceRoi(engine, 24, 28, 12, 14) == -1);

  CHECK(vorx_Cadrix_findObjectRect(engine, rect) == 0);
  CHECK(insideImage(rect));
  CHECK(vorx_Cadrix_makeFeatureMap(engine, map) == 0);
  CHECK(vorx_Cadrix_getCrop(engine, 1, 1, rect) == 0);
  CHECK(insideImage(rect) && rect[2] - rect[0] == kHeight && rect[3] - rect[1] == kHeight);
  CHECK(vorx_Cadrix_getCrop(engine, 1, 1000000, rect) == 0);
  CHECK(insideImage(rect) && rect[2] - rect[0] == 1 && rect[3] - rect[1] == kHeight);

  CHECK(vorx_Cadrix_releaseImage(engine) == 0);
  CHECK(vorx_Cadrix_getWidth(engine) == 0);
  CHECK(vorx_Cadrix_findObjectRect(engine, rect) == -5);
  CHECK(vorx_Cadrix_imageBufferSize(1024, 17, 17) == 451);
  CHECK(vorx_Cadrix_Release(engine) == 1);
  return 0;
}
