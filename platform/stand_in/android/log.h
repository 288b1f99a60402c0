/* The part of the Android log library's <android/log.h> that this project
 * uses, with liblog's declarations, for the one build that cannot link liblog
 * (the static conversions-only build); android_log_stand_in.cpp implements
 * it. Every other build uses the real header and library. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
} android_LogPriority;

int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((__format__(printf, 3, 4)));

struct __android_logger_data {
  size_t struct_size;
  int buffer_id;
  int priority;
  const char* tag;
  const char* file;
  unsigned int line;
};

typedef void (*__android_logger_function)(const struct __android_logger_data* logger_data,
                                          const char* message);

void __android_log_set_logger(__android_logger_function logger);

void __android_log_stderr_logger(const struct __android_logger_data* logger_data,
                                 const char* message);

#ifdef __cplusplus
}
#endif
