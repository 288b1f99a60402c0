// Start-up: reading the two model files into memory and building the network
// of a new engine from them, under the library's one process-wide lock. The
// exported functions compile as C too; the start-up from a folder is C++.
#pragma once

#include <pthread.h>
#include <stdint.h>

#include "jni/engine_handle.h"
#include "platform/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Held by start-up for its whole run; serialises the network builds and the
// writes to the network runtime's process-wide settings.
CADRIX_EXPORT extern pthread_mutex_t mutex;

// Record a buffer and its length in the engine (no copy); 1, or 0 for a null engine.
CADRIX_EXPORT int loadTrainBuffer(CadrixAPP* engine, char* buffer, int length);
CADRIX_EXPORT int loadDeployBuffer(CadrixAPP* engine, char* buffer, int length);

// Build the engine's network from its description buffer and copy the weights
// in: 1 on success, 0 for a null engine or a failed load.
CADRIX_EXPORT int sysInit(CadrixAPP* engine);

#ifdef __cplusplus
}

namespace cadrix {

// Start-up's failure codes, in place of a handle.
constexpr int64_t kInitFailed = -2;
constexpr int64_t kOutOfMemory = -3;

// Where this build of the library reads its model.
extern const char* const kModelDirectory;

// A new engine with its network built from the model files of `directory`,
// as a handle; -2 when start-up failed, -3 when a model buffer could not be
// allocated. Nothing is left behind on failure.
int64_t startUpFrom(const char* directory);

// The same from kModelDirectory.
int64_t startUp();

}  // namespace cadrix
#endif
