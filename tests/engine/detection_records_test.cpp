// The detector's records of the network output: init and cumulatedMap.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "engine/object_detection.h"
#include "model/blob.h"
#include "tests/support/log_capture.h"

namespace {

using BlobList = std::vector<caffe::Blob<float>*>;

// Each element holds its own flat index, so a value read back through the detector tells where it
// came from: in channel 0 of a 28 x 28 map, row 1, column 0 holds 28.
std::unique_ptr<caffe::Blob<float>> countingBlob(int num, int channels, int height, int width) {
  auto blob = std::make_unique<caffe::Blob<float>>(num, channels, height, width);
  float* data = blob->mutable_cpu_data();
  for (int i = 0; i < blob->count(); ++i) data[i] = static_cast<float>(i);
  return blob;
}

// EXPECT is used because the function returns a value; an ASSERT macro compiles only in a void
// function. A wrong priority or tag therefore fails the test, but the texts are still collected.
std::vector<std::string> capturedTexts(const std::vector<cadrix::logcapture::Line>& lines) {
  std::vector<std::string> texts;
  for (const auto& l : lines) {
    EXPECT_EQ(l.priority, 4);
    EXPECT_EQ(l.tag, "[KDL_2] ");
    texts.push_back(l.text);
  }
  return texts;
}

TEST(DetectorInit, RecordsTheFirstBlobOfEachIndexedLayer) {
  auto map = countingBlob(1, 2, 28, 28);
  auto other = countingBlob(1, 1, 3, 3);
  std::vector<BlobList> tops(3);
  tops[0] = {other.get()};
  // The indexed layer lists two blobs. Taking the second one would record a width of 3 instead of
  // 28.
  tops[2] = {map.get(), other.get()};
  CObjectDetection d(32);
  cadrix::logcapture::begin();
  EXPECT_TRUE(d.init(tops, {2}, 1));
  EXPECT_EQ(capturedTexts(cadrix::logcapture::end()),
            std::vector<std::string>(
                {"CObjectDetection_init:index_size1,top_vects_size:3,_index_size:1"}));
  // Addresses are compared, not values: the record points into the blob's own memory, so the blob
  // has to outlive its use.
  EXPECT_EQ(d.blobData, std::vector<const float*>({map->cpu_data()}));
  EXPECT_EQ(d.mapChannels, std::vector<int>({2}));
  EXPECT_EQ(d.mapWidths, std::vector<int>({28}));
  EXPECT_EQ(d.mapHeights, std::vector<int>({28}));
}

TEST(DetectorInit, ReportsUnusableRecords) {
  auto multi = countingBlob(2, 1, 28, 28);
  auto empty = countingBlob(1, 0, 28, 28);
  auto good = countingBlob(1, 1, 28, 28);
  std::vector<BlobList> tops = {{multi.get()}, {empty.get()}, {good.get()}, {}};
  CObjectDetection d(32);
  // The capture spans seven init calls, and the seven texts counted below show that a refused call
  // logs its line too. The last two calls come after the capture has ended.
  cadrix::logcapture::begin();
  EXPECT_FALSE(d.init(tops, {0}, 1)) << "num 2";
  EXPECT_EQ(d.mapWidths, std::vector<int>({28})) << "recorded all the same";
  EXPECT_FALSE(d.init(tops, {1}, 1)) << "no values";
  EXPECT_EQ(d.blobData, std::vector<const float*>({nullptr}));
  EXPECT_FALSE(d.init(tops, {3}, 1)) << "layer without outputs";
  EXPECT_FALSE(d.init(tops, {9}, 1)) << "no such layer";
  EXPECT_FALSE(d.init(tops, {-1}, 1)) << "negative index";
  // An index outside the layer list still gets an entry, with width 0, so the record keeps the
  // requested length.
  EXPECT_EQ(d.mapWidths, std::vector<int>({0}));
  EXPECT_FALSE(d.init(tops, {2}, 2)) << "fewer indices than maps";
  // With one index for two maps, the first entry is filled from layer 2 and the second stays 0.
  EXPECT_EQ(d.mapWidths, std::vector<int>({28, 0}));
  // More indices than maps: only the entries that exist are written.
  EXPECT_FALSE(d.init(tops, {2, 0, 1}, 1));
  EXPECT_EQ(d.mapWidths.size(), 1u);
  EXPECT_EQ(d.blobData, std::vector<const float*>({good->cpu_data()}));
  const auto texts = capturedTexts(cadrix::logcapture::end());
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[6], "CObjectDetection_init:index_size3,top_vects_size:4,_index_size:1");
  // Asking for zero maps succeeds with empty records, while a negative count fails and leaves them
  // empty as well.
  EXPECT_TRUE(d.init(tops, {}, 0));
  EXPECT_TRUE(d.blobData.empty());
  EXPECT_FALSE(d.init(tops, {}, -1));
  EXPECT_TRUE(d.mapWidths.empty());
}

TEST(CumulatedMap, CopiesTheFirstValuesRowMajor) {
  auto blob = countingBlob(1, 3, 28, 28);
  CObjectDetection d(32);
  ASSERT_TRUE(d.init({{blob.get()}}, {0}, 1));
  const cv::Mat map = d.cumulatedMap(0, 28, 28);
  ASSERT_EQ(map.size(), cv::Size(28, 28));
  ASSERT_EQ(map.type(), CV_32F);
  for (int r = 0; r < 28; ++r)
    for (int c = 0; c < 28; ++c) ASSERT_EQ(map.at<float>(r, c), static_cast<float>(r * 28 + c));
  // The call rewrites the record: the blob has 3 channels, but the entry now describes the single
  // map handed out.
  EXPECT_EQ(d.mapChannels[0], 1);
  // The map owns its values: later writes into the network do not reach it.
  blob->mutable_cpu_data()[0] = 99.0f;
  EXPECT_EQ(map.at<float>(0, 0), 0.0f);

  // Other shapes take the first h x w values, row by row.
  const cv::Mat wide = d.cumulatedMap(0, 14, 2);
  // The second argument is the width, so with 14 columns row 1 starts at flat index 14.
  EXPECT_EQ(wide.at<float>(1, 0), 14.0f);
  EXPECT_EQ(d.mapWidths[0], 14);
  EXPECT_EQ(d.mapHeights[0], 2);
}

TEST(CumulatedMap, NothingUsableRecordedGivesNoMap) {
  // The blob holds 25 values, far fewer than the 784 that a 28 x 28 map needs.
  auto small = countingBlob(1, 1, 5, 5);
  CObjectDetection d(32);
  EXPECT_TRUE(d.cumulatedMap(0, 28, 28).empty()) << "before any init";
  d.init({{small.get()}}, {0}, 1);
  EXPECT_TRUE(d.cumulatedMap(0, 28, 28).empty()) << "more values than the blob holds";
  EXPECT_TRUE(d.cumulatedMap(1, 5, 5).empty());
  EXPECT_TRUE(d.cumulatedMap(0, 0, 5).empty());
  // Exactly 25 values are enough, and the refused requests before this one have not spoiled the
  // record.
  EXPECT_EQ(d.cumulatedMap(0, 5, 5).size(), cv::Size(5, 5));
}

}  // namespace
