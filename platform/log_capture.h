// Test hook of the log stand-in (hosts other than Android only): collects the
// lines written between begin() and end(), in order.
#pragma once

#include <string>
#include <vector>

namespace cadrix::logcapture {

struct Line {
  int priority;
  std::string tag;
  std::string text;
};

void begin();
std::vector<Line> end();

}  // namespace cadrix::logcapture
