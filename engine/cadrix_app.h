// The engine object: the network, the working image, the faces and all that
// the requests derive from the current image.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "engine/bnd_box.h"
#include "engine/object_detection.h"
#include "platform/export.h"

namespace caffe {
template <typename Dtype>
class Net;
}

class CADRIX_EXPORT CadrixAPP {
 public:
  CadrixAPP();
  ~CadrixAPP();
  CadrixAPP(const CadrixAPP&) = delete;
  CadrixAPP& operator=(const CadrixAPP&) = delete;

  // Image and faces.
  bool setImage(cv::Mat& image);
  bool releaseImage();
  bool addFaceRoi(const cv::Rect& face);
  bool addFaceBndBoxs(const std::vector<BndBox>& faces);

  // Where saliency detection stores its results.
  bool setFeaturemap(cv::Mat& map);
  bool setSaliencyBox(const std::vector<BndBox>& boxes, const std::vector<BndBox>& lineBoxes);

  // Requests.
  bool detectSaliencyMap();
  cv::Rect findObjectRect();
  cv::Mat getFeatureMap();
  cv::Mat getObjectImage(int width, int height);
  cv::Rect cadrix(int aspectW, int aspectH);
  cv::Rect maxCenterCrop(int aspectW, int aspectH);

  float cropAreaThreshold;
  CObjectDetection detector;
  caffe::Net<float>* net;
  char* trainBuf;
  int trainBufLen;
  char* deployBuf;
  int deployBufLen;
  cv::Scalar meanPixel;
  cv::Mat procImg;
  int orgWidth;
  int orgHeight;
  cv::Mat featureMap;
  cv::Rect objectRect;
  std::vector<BndBox> faceBoxes;
  std::vector<BndBox> saliencyBoxes;
  std::vector<BndBox> lineSaliencyBoxes;
  std::vector<BndBox> cropCandidates;
};
