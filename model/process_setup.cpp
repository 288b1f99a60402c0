// The library computes in its callers' threads only. OpenCV, under the
// network runtime and the engine's image operations alike, would otherwise
// start its pool of workers at its first parallel loop.
//
// The setting is process-wide and is made exactly once, as the library is
// loaded, before any of its entry points can be called. It must never be
// made again: each call of cv::setNumThreads tears OpenCV's thread arena
// down and builds it again, with no synchronisation, so a call while another
// thread computes crashes that thread, or has its layers read a thread count
// of 0 and skip their work.
#include <opencv2/core/utility.hpp>

namespace {

__attribute__((constructor)) void computeInCallingThreadsOnly() noexcept {
  try {
    cv::setNumThreads(1);
  } catch (...) {
    // Nothing can be reported before the library is loaded; OpenCV's own
    // setting stays.
  }
}

}  // namespace
