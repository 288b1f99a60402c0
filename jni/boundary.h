// The library's boundary: no C++ exception may leave a flat function or a JNI
// entry point. OpenCV and protobuf can throw, and memory can run out; each
// becomes the failure code of the call that met it.
#pragma once

#include <opencv2/core/core_c.h>

#include <cstdio>
#include <exception>
#include <new>
#include <opencv2/core.hpp>

namespace cadrix {

// Runs `body`; a throw gives `failure`. A failed OpenCV check is also
// reported on standard error, as OpenCV itself once did.
template <typename Result, typename Body>
Result guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (const cv::Exception& e) {
    std::fprintf(stderr, "OpenCV Error: %s (%s) in %s, file %s, line %d\n", cvErrorStr(e.code),
                 e.err.c_str(), e.func.c_str(), e.file.c_str(), e.line);
    return failure;
  } catch (...) {
    return failure;
  }
}

}  // namespace cadrix
