/*
 * Checks the log helpers through the capture hook: each test logs between begin() and end(), then
 * compares the collected priority, tag and text.
 */
#include "platform/log.h"

#include <android/log.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/log_capture.h"

namespace {

TEST(Log, LinesCarryTagPriorityAndFormattedText) {
  cadrix::logcapture::begin();
  cadrix::logInfo("procimg_released:%d, %d,%d", 0, 480, 0);
  cadrix::logError("invalid input image, data address:%ld\n", 0L);
  // Taking the lines also stops collecting, so the assertions below work on a fixed list.
  const auto lines = cadrix::logcapture::end();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].priority, ANDROID_LOG_INFO);
  EXPECT_EQ(lines[0].tag, "[KDL_2] ");
  EXPECT_EQ(lines[0].text, "procimg_released:0, 480,0");
  EXPECT_EQ(lines[1].priority, ANDROID_LOG_ERROR);
  EXPECT_EQ(lines[1].text, "invalid input image, data address:0\n");
}

// Longer than the helper's own buffer; the log library itself keeps 1023
// characters of a line.
TEST(Log, LongLinesAreNotCut) {
  // With the closing bar the line has 1001 characters, under the library's limit; the bar shows
  // that the tail survived.
  const std::string text(1000, 'x');
  cadrix::logcapture::begin();
  cadrix::logInfo("%s|", text.c_str());
  const auto lines = cadrix::logcapture::end();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, text + "|");
}

TEST(Log, NothingIsCapturedOutsideACapture) {
  // Logged before begin(), which also clears older lines.
  cadrix::logInfo("before");
  cadrix::logcapture::begin();
  const auto lines = cadrix::logcapture::end();
  EXPECT_TRUE(lines.empty());
}

}  // namespace
