// Stand-in for the Android log on other hosts: one line per call on standard
// error, and an optional capture for tests.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/android_log.h"
#include "platform/log_capture.h"

namespace {

// Guards capturing and captured(). As a local static it is built on first use, so a line logged
// during another file's static initialisation finds it ready.
std::mutex& captureLock() {
  static std::mutex lock;
  return lock;
}

bool capturing = false;
std::vector<cadrix::logcapture::Line>& captured() {
  static std::vector<cadrix::logcapture::Line> lines;
  return lines;
}

char priorityLetter(int prio) {
  static const char letters[] = "??VDIWEFS";
  return (prio >= 0 && prio <= ANDROID_LOG_SILENT) ? letters[prio] : '?';
}

}  // namespace

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // Measuring uses up a va_list, so it runs on a copy and args stays fresh for the second pass.
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string text;
  if (needed > 0) {
    // One byte more than the text, because vsnprintf also writes a terminating null; the second
    // resize drops it again.
    text.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(&text[0], text.size(), fmt, args);
    text.resize(static_cast<size_t>(needed));
  }
  va_end(args);

  const std::string tagText = tag ? tag : "";
  // One line per call, whatever newlines the message ends with.
  std::string shown = text;
  while (!shown.empty() && shown.back() == '\n') shown.pop_back();
  std::fprintf(stderr, "%c/%s: %s\n", priorityLetter(prio), tagText.c_str(), shown.c_str());

  std::lock_guard<std::mutex> guard(captureLock());
  // The capture keeps the text with its trailing newlines, unlike the printed line.
  if (capturing) captured().push_back({prio, tagText, text});
  return static_cast<int>(text.size());
}

namespace cadrix::logcapture {

void begin() {
  std::lock_guard<std::mutex> guard(captureLock());
  captured().clear();
  capturing = true;
}

std::vector<Line> end() {
  std::lock_guard<std::mutex> guard(captureLock());
  capturing = false;
  std::vector<Line> lines;
  // The swap also empties the store, under the same lock that stops the capture.
  lines.swap(captured());
  return lines;
}

}  // namespace cadrix::logcapture
