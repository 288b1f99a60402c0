// The Android log interface. On Android the system's liblog provides it; on
// other hosts a small stand-in of ours (android_log_stub.cpp) writes each
// line to standard error and lets tests capture it.
#pragma once

#if defined(__ANDROID__)
#include <android/log.h>
#else

enum CadrixAndroidLogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT = 1,
  ANDROID_LOG_VERBOSE = 2,
  ANDROID_LOG_DEBUG = 3,
  ANDROID_LOG_INFO = 4,
  ANDROID_LOG_WARN = 5,
  ANDROID_LOG_ERROR = 6,
  ANDROID_LOG_FATAL = 7,
  ANDROID_LOG_SILENT = 8,
};

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

#endif
