// The box detector: holds, per map index, the network output it reads and
// the size of the map cut from it.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "engine/bnd_box.h"
#include "platform/export.h"

namespace caffe {
template <typename Dtype>
class Blob;
}

class CADRIX_EXPORT CObjectDetection {
 public:
  explicit CObjectDetection(int unused);
  ~CObjectDetection();

  std::vector<const float*> blobData;
  std::vector<int> mapChannels;
  std::vector<int> mapWidths;
  std::vector<int> mapHeights;
};
