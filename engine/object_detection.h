// The box detector: holds, per map index, the network output it reads and
// the size of the map cut from it; cuts boxes from saliency maps, merges them
// and builds the gradient map that stands in for the network's.
#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

namespace caffe {
template <typename Dtype>
class Blob;
}

// Class names by map index; the boxes cut from map 0 are named by entry 0.
CADRIX_EXPORT extern std::string classes[1];

// Corners (top-left, bottom-right, both inclusive cells) of each label's cells,
// keyed by the negated label.
using ContourTable = std::map<int, std::pair<cv::Point, cv::Point>>;

class CADRIX_EXPORT CObjectDetection {
 public:
  explicit CObjectDetection(int unused);
  ~CObjectDetection();

  // Records, for each map index k, the first output blob of layer indices[k].
  // False when the index count differs from mapCount, a blob is not a single
  // image or holds nothing, or an index names no layer output.
  bool init(std::vector<std::vector<caffe::Blob<float>*>> topVecs, std::vector<int> indices,
            int mapCount);
  // A new mapHeight x mapWidth CV_32F map holding the first values of the
  // blob recorded for mapIndex, row-major; empty when nothing usable is
  // recorded for that index.
  cv::Mat cumulatedMap(int mapIndex, int mapWidth, int mapHeight);

  // Peak labelling of one CV_32F map: returns a labelled deep copy (region L
  // holds -L) and the negated labels in order of discovery. Arguments outside
  // ratio in [0, 1] and minPeak > 0 label nothing.
  cv::Mat extractBndBoxContour(cv::Mat map, std::vector<int>& labels, float ratio, float minPeak);
  // Flood fill of the 8-connected cells >= fillThreshold around (x, y).
  bool DFS(int x, int y, int label, cv::Mat map, float fillThreshold);
  bool check(int x, int y, cv::Mat map, float fillThreshold);
  ContourTable getContoursBox(cv::Mat labelledMap);
  // Map cells of map mapIndex to image pixels (a map of inputSide units
  // centred in a frameSide square spanning the image).
  void scaleBndBox(std::vector<BndBox>& boxes, int inputSide, int frameSide, int imageWidth,
                   int imageHeight, int mapIndex);
  std::vector<BndBox> extractBndBoxContour(std::vector<cv::Mat> maps, int inputSide, int frameSide,
                                           int firstMap, int endMap, int imageWidth,
                                           int imageHeight, float ratio, float minPeak);

  // Points shared by the two closed boxes, without the far edges of the pair.
  int overlapRatio(BndBox a, BndBox b);
  std::vector<BndBox> mergeOverlapBox(std::vector<BndBox> boxes, float threshold);

  // Saliency from clustered edges of an 8-bit BGR image, h x w CV_32F. Empty
  // when w or h is below 2 or the image is not 8-bit three-channel.
  cv::Mat getFeaturemapbyGradient(const cv::Mat& image, int w, int h);

  std::vector<const float*> blobData;
  std::vector<int> mapChannels;
  std::vector<int> mapWidths;
  std::vector<int> mapHeights;
};

// Larger area first; equal areas compare true both ways.
CADRIX_EXPORT bool compareArea(BndBox a, BndBox b);

// L1 gradient magnitude |dx| + |dy| of a 3x3-blurred 8-bit image, saturated.
CADRIX_EXPORT cv::Mat getGradient(const cv::Mat& image);

// Clears weak isolated cells of a single-channel 8-bit or float map. Maps
// under 2 x 2 or of another type come back as an unchanged copy.
CADRIX_EXPORT cv::Mat removeNoise(const cv::Mat& map);

// Centred Gaussian weights, rows x cols CV_32F; variance <= 0 selects the
// squared centre-to-corner distance.
CADRIX_EXPORT cv::Mat getGassianMatrix(int cols, int rows, double variance);
