// The lines the library writes to the Android log, taken for tests through
// the log library's own logger hook: begin() starts collecting, end() hands
// back the lines since, in order. Every line still goes on to standard error.
#pragma once

#include <android/log.h>

#include <mutex>
#include <string>
#include <vector>

namespace cadrix::logcapture {

struct Line {
  int priority;
  std::string tag;
  std::string text;
};

namespace detail {

struct Capture {
  std::mutex lock;
  bool on = false;
  std::vector<Line> lines;
};

inline Capture& capture() {
  static Capture c;
  return c;
}

inline void logger(const __android_logger_data* data, const char* message) {
  {
    Capture& c = capture();
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.on) c.lines.push_back({data->priority, data->tag ? data->tag : "", message});
  }
  __android_log_stderr_logger(data, message);
}

}  // namespace detail

inline void begin() {
  static const bool installed = (__android_log_set_logger(detail::logger), true);
  (void)installed;
  detail::Capture& c = detail::capture();
  std::lock_guard<std::mutex> guard(c.lock);
  c.lines.clear();
  c.on = true;
}

inline std::vector<Line> end() {
  detail::Capture& c = detail::capture();
  std::lock_guard<std::mutex> guard(c.lock);
  c.on = false;
  std::vector<Line> lines;
  lines.swap(c.lines);
  return lines;
}

}  // namespace cadrix::logcapture
