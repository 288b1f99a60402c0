// The Android log where liblog cannot be linked: formats as liblog does
// (cut to its 1023 characters), hands the line to the logger that is set, and
// by default writes it to standard error.
#include <android/log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

// liblog's formatting buffer.
constexpr size_t kLineBytes = 1024;

std::atomic<__android_logger_function> currentLogger{__android_log_stderr_logger};

}  // namespace

extern "C" void __android_log_stderr_logger(const __android_logger_data* data,
                                            const char* message) {
  static const char letters[] = "XXVDIWEF";
  const int p = data->priority;
  const char letter = (p >= 0 && p < ANDROID_LOG_SILENT) ? letters[p] : '?';
  std::fprintf(stderr, "%s %c %s\n", data->tag ? data->tag : "nullptr", letter, message);
}

extern "C" void __android_log_set_logger(__android_logger_function logger) {
  currentLogger.store(logger);
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char text[kLineBytes];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  const __android_logger_data data = {sizeof(__android_logger_data), 0, prio, tag, nullptr, 0};
  currentLogger.load()(&data, text);
  return 1;
}
