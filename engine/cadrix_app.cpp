// The engine object's state, construction, and image and face intake. The
// request operations live with their algorithms in other files.
#include "engine/cadrix_app.h"

#include <cstdint>
#include <opencv2/imgproc.hpp>

#include "engine/crop_geometry.h"
#include "engine/image_intake.h"
#include "platform/log.h"

namespace {

// The detector's construction value (ignored by it, kept for its signature).
constexpr int kDetectorArg = 32;

}  // namespace

CadrixAPP::CadrixAPP()
    : cropAreaThreshold(1.0f),
      detector(kDetectorArg),
      net(nullptr),
      trainBuf(nullptr),
      trainBufLen(0),
      deployBuf(nullptr),
      deployBufLen(0),
      meanPixel(104, 117, 123, 0),
      orgWidth(0),
      orgHeight(0),
      objectRect(0, 0, 0, 0) {}

// The network belongs to the release path, which deletes it before the engine.
CadrixAPP::~CadrixAPP() = default;

bool CadrixAPP::setImage(cv::Mat& image) {
  if (image.empty()) return false;
  releaseImage();
  orgWidth = image.cols;
  orgHeight = image.rows;

  const cadrix::WorkingSize size = cadrix::workingSize(image.cols, image.rows);
  if (!size.scaled) {
    procImg = image;  // shared with the caller, no copy
  } else {
    if (size.refused) return false;
    cv::Mat scaled;
    cv::resize(image, scaled, cv::Size(size.width, size.height), 0, 0, cv::INTER_LINEAR);
    procImg = scaled;
  }

  if (image.channels() == 1) {
    // Into a new buffer: a buffer shared with the caller is never written.
    cv::Mat bgr;
    cv::cvtColor(procImg, bgr, cv::COLOR_GRAY2BGR);
    procImg = bgr;
  }
  return true;
}

bool CadrixAPP::releaseImage() {
  const int lastWidth = procImg.cols;
  // The released header keeps the width (no rows, no data, so it is empty):
  // every release line reports the width of the working image last held.
  procImg = cv::Mat(0, lastWidth, CV_8UC3);
  orgWidth = 0;
  orgHeight = 0;
  cadrix::logInfo("procimg_released:%d, %d,%d", procImg.rows, procImg.cols,
                  static_cast<int>(procImg.total()));

  featureMap.release();
  objectRect = cv::Rect(0, 0, 0, 0);
  faceBoxes.clear();
  saliencyBoxes.clear();
  lineSaliencyBoxes.clear();
  cropCandidates.clear();
  return true;
}

bool CadrixAPP::addFaceRoi(const cv::Rect& face) {
  // Edges in 64 bits: a face whose right or bottom edge passes INT_MAX lies
  // outside every image.
  const int64_t right = static_cast<int64_t>(face.x) + face.width;
  const int64_t bottom = static_cast<int64_t>(face.y) + face.height;
  if (face.x < 0 || face.y < 0 || right > orgWidth || bottom > orgHeight) return false;
  // Corners given the wrong way round make negative sides, whose product is a
  // positive area: such a face would pass for the main face and put the
  // object rectangle outside the image. A side of 0 is kept (it names no area).
  if (face.width < 0 || face.height < 0) return false;

  BndBox box;
  box.x = face.x;
  box.y = face.y;
  box.width = face.width;
  box.height = face.height;
  faceBoxes.push_back(box);
  return true;
}

bool CadrixAPP::addFaceBndBoxs(const std::vector<BndBox>& faces) {
  faceBoxes = faces;
  return true;
}

bool CadrixAPP::setFeaturemap(cv::Mat& map) {
  featureMap = map;
  return true;
}

bool CadrixAPP::setSaliencyBox(const std::vector<BndBox>& boxes,
                               const std::vector<BndBox>& lineBoxes) {
  // Both copied before either is stored, so that a failed copy stores none.
  std::vector<BndBox> objects(boxes);
  std::vector<BndBox> lines(lineBoxes);
  saliencyBoxes.swap(objects);
  lineSaliencyBoxes.swap(lines);
  return true;
}

cv::Rect CadrixAPP::maxCenterCrop(int aspectW, int aspectH) {
  const int W = orgWidth;
  const int H = orgHeight;
  if (aspectW <= 0 || aspectH <= 0) return cv::Rect(0, 0, W, H);
  return largestCentredCrop(W, H, aspectW, aspectH);
}
