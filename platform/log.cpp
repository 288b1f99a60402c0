#include "platform/log.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace cadrix {
namespace {

void writeLine(int priority, const char* fmt, va_list args) {
  // Format here so that the platform log only ever sees a finished text.
  char small[512];
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (needed < 0) return;
  if (static_cast<size_t>(needed) < sizeof small) {
    __android_log_print(priority, kLogTag, "%s", small);
    return;
  }
  std::vector<char> large;
  try {
    large.resize(static_cast<size_t>(needed) + 1);
  } catch (...) {
    // No memory for the whole line: its beginning still goes out, and the
    // call that logs goes on.
    __android_log_print(priority, kLogTag, "%s", small);
    return;
  }
  std::vsnprintf(large.data(), large.size(), fmt, args);
  __android_log_print(priority, kLogTag, "%s", large.data());
}

}  // namespace

void logInfo(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  writeLine(ANDROID_LOG_INFO, fmt, args);
  va_end(args);
}

void logError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  writeLine(ANDROID_LOG_ERROR, fmt, args);
  va_end(args);
}

}  // namespace cadrix
