/*
 * Records where the network's output blobs keep their values and cuts single-channel float maps
 * from them. init stores a borrowed pointer and a shape per map index; cumulatedMap copies from
 * that pointer later, so init must come first and the blobs must still be alive. The maps returned
 * own their data.
 */
#include "engine/object_detection.h"

#include <cstdint>
#include <cstring>

#include "model/blob.h"
#include "platform/log.h"

std::string classes[1] = {"saliency"};

CObjectDetection::CObjectDetection(int /*unused*/) {}
CObjectDetection::~CObjectDetection() {}

bool CObjectDetection::init(std::vector<std::vector<caffe::Blob<float>*>> topVecs,
                            std::vector<int> indices, int mapCount) {
  // A negative count becomes zero entries here and fails the size check below. A repeated call
  // with fewer indices than maps leaves the older trailing entries as they were.
  const size_t n = mapCount > 0 ? static_cast<size_t>(mapCount) : 0;
  blobData.resize(n, nullptr);
  mapChannels.resize(n, 0);
  mapWidths.resize(n, 0);
  mapHeights.resize(n, 0);
  cadrix::logInfo("CObjectDetection_init:index_size%d,top_vects_size:%d,_index_size:%d",
                  static_cast<int>(indices.size()), static_cast<int>(topVecs.size()), mapCount);

  bool ok = mapCount >= 0 && indices.size() == n;
  // Indices beyond the map count have no entry to record into.
  for (size_t k = 0; k < indices.size() && k < n; ++k) {
    const int layer = indices[k];
    const caffe::Blob<float>* blob = nullptr;
    if (layer >= 0 && static_cast<size_t>(layer) < topVecs.size() && !topVecs[layer].empty())
      blob = topVecs[layer][0];
    if (blob == nullptr) {
      blobData[k] = nullptr;
      mapChannels[k] = mapWidths[k] = mapHeights[k] = 0;
      ok = false;
      continue;
    }
    mapChannels[k] = blob->channels();
    mapWidths[k] = blob->width();
    mapHeights[k] = blob->height();
    const int64_t values =
        static_cast<int64_t>(blob->num()) * blob->channels() * blob->height() * blob->width();
    // A blob without values has no data to point at.
    blobData[k] = values > 0 ? blob->cpu_data() : nullptr;
    // A batch of several images fails the result but keeps its pointer, so cumulatedMap can still
    // read the first image.
    if (blob->num() != 1 ||
        blob->channels() * static_cast<int64_t>(blob->height()) * blob->width() == 0)
      ok = false;
  }
  return ok;
}

cv::Mat CObjectDetection::cumulatedMap(int mapIndex, int mapWidth, int mapHeight) {
  if (mapIndex < 0 || static_cast<size_t>(mapIndex) >= blobData.size() || mapWidth <= 0 ||
      mapHeight <= 0)
    return cv::Mat();
  const float* data = blobData[mapIndex];
  // The recorded shape bounds what may be read: one image's worth of values.
  const int64_t recorded =
      static_cast<int64_t>(mapChannels[mapIndex]) * mapWidths[mapIndex] * mapHeights[mapIndex];
  const int64_t wanted = static_cast<int64_t>(mapWidth) * mapHeight;
  if (data == nullptr || recorded < wanted) return cv::Mat();

  cv::Mat map = cv::Mat::zeros(mapHeight, mapWidth, CV_32F);
  // Rows are taken as packed at mapWidth, whatever the blob's own width: in a 28 x 28 map, row 2
  // starts at value 56.
  for (int r = 0; r < mapHeight; ++r)
    std::memcpy(map.ptr<float>(r), data + static_cast<int64_t>(r) * mapWidth,
                sizeof(float) * static_cast<size_t>(mapWidth));
  // The entry now describes the cut map, so after 28 x 28 a request for more than 784 values comes
  // back empty until init runs again.
  mapHeights[mapIndex] = mapHeight;
  mapWidths[mapIndex] = mapWidth;
  mapChannels[mapIndex] = 1;
  return map;
}
