// The library's process-wide set-up, made once as the library is loaded,
// before any of its entry points can be called.
//
// The library computes in its callers' threads only. OpenCV, under the
// network runtime and the engine's image operations alike, would otherwise
// start its pool of workers at its first parallel loop. The setting must
// never be made again: each call of cv::setNumThreads tears OpenCV's thread
// arena down and builds it again, with no synchronisation, so a call while
// another thread computes crashes that thread, or has its layers read a
// thread count of 0 and skip their work.
//
// The model schema's descriptors and the runtime's table of layer types
// (OpenCV's own, filled at the first registration, and ours) are built here
// too. Built lazily inside a start-up, memory that ran out part way through
// would leave them half built for every later start-up of the process.
#include <opencv2/core/utility.hpp>

#include "model/io.h"
#include "model/runtime_layers.h"

namespace {

__attribute__((constructor)) void setUpProcess() noexcept {
  try {
    cv::setNumThreads(1);
  } catch (...) {
    // Nothing can be reported while the library loads; OpenCV keeps its
    // own setting.
  }
  try {
    caffe::BuildModelDescriptors();
    caffe::registerRuntimeLayers();
  } catch (...) {
    // The first network build tries again.
  }
}

}  // namespace
