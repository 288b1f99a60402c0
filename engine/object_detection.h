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

  // ---- Other box cutters and the box export (box_cutters.cpp, box_export.cpp) ----
  void getVerHist(cv::Mat map, std::vector<float>& hist, float& maxValue, int& peak, int margin);
  void getHorHist(cv::Mat map, std::vector<float>& hist, float& maxValue, int& peak, int margin);
  void getStartEndIdx(std::vector<float> hist, float maxValue, float ratio, int peak, int& start,
                      int& end);
  std::vector<BndBox> extractBndBox(std::vector<cv::Mat> maps, int inputSide, int frameSide,
                                    int firstMap, int endMap, int imageWidth, int imageHeight);
  std::vector<BndBox> extractBndBoxContour(std::vector<cv::Mat> maps, int inputSide, int frameSide,
                                           int firstMap, int endMap, int imageWidth,
                                           int imageHeight, float ratio, float minPeak,
                                           std::vector<std::string> names);
  std::vector<BndBox> mergeCoveredBox(std::vector<BndBox> boxes, float threshold);
  void exportBndBox(std::string imageName, std::vector<BndBox> boxes, std::string fileName);
  // ---- end of the other box cutters ----
};
