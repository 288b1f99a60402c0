// Fuzz target: the pure box, map and crop operations of the engine with
// fuzzed boxes, faces, maps, images and sizes. The first byte picks the
// operation; the rest fills its arguments. Boxes lie in the image, as
// detection makes them; faces as the face setter keeps them (in the image by
// their left and top edges, sides maybe negative); sizes, aspects,
// thresholds and map values range over all that a caller or a model can hand
// in. An
// operation must return on every input, without reading or writing outside
// its matrices and without undefined behaviour.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/border_trim.h"
#include "engine/box_features.h"
#include "engine/crop_energy.h"
#include "engine/crop_post_process.h"
#include "engine/earlier_crops.h"
#include "engine/edge_refined_crop.h"
#include "engine/face_margin.h"
#include "engine/fallback_crop.h"
#include "engine/fixed_aspect_crop.h"
#include "engine/free_aspect_crop.h"
#include "engine/line_saliency.h"
#include "engine/object_detection.h"
#include "engine/square_crops.h"
#include "fuzz_reader.h"

namespace {

using cadrix::fuzz::Reader;

struct Args {
  explicit Args(Reader& r) : in(r) {}
  Reader& in;
  int W = 1;
  int H = 1;

  // Image sizes as the engine can hold them: up to 8192 a side mostly, now
  // and then a long strip (the setters take up to 2^31 bytes, so a side can
  // reach tens of millions) or a tiny size.
  void imageSize() {
    const uint8_t mode = in.u8();
    if (mode < 200) {
      W = 1 + in.u16() % 8192;
      H = 1 + in.u16() % 8192;
    } else if (mode < 240) {
      const int longSide = 16 + static_cast<int>(in.u32() % (1 << 26));
      const int shortSide = 16 + static_cast<int>(in.u32() % std::max(1, (1 << 29) / longSide));
      W = (mode & 1) ? longSide : shortSide;
      H = (mode & 1) ? shortSide : longSide;
    } else {
      W = 1 + in.u8() % 40;
      H = 1 + in.u8() % 40;
    }
  }

  // The searches that try a grid of rectangles take strides of a twentieth
  // of the short side, so their work grows with the square (free aspect: the
  // fourth power) of the image's proportions; they are kept to proportions
  // where a run stays short.
  void boundProportions(int maxRatio) {
    if (W <= 0 || H <= 0) return;
    if (W / maxRatio > H) W = H * maxRatio;
    if (H / maxRatio > W) H = W * maxRatio;
  }

  int small(int lo, int hi) { return lo + static_cast<int>(in.u32() % (hi - lo + 1)); }

  // A coordinate in [0, side].
  int coord(int side) {
    return static_cast<int>(in.u32() % (static_cast<uint32_t>(std::max(side, 0)) + 1));
  }

  // A rectangle inside the image, as every box and face the library makes.
  cv::Rect rect() {
    const int x = coord(W), y = coord(H);
    return cv::Rect(x, y, coord(W - x), coord(H - y));
  }

  BndBox box() {
    BndBox b;
    const cv::Rect r = rect();
    b.x = r.x;
    b.y = r.y;
    b.width = r.width;
    b.height = r.height;
    const uint8_t extra = in.u8();
    if (extra & 1) {
      b.centerX = coord(W);
      b.centerY = coord(H);
      b.salientCount = static_cast<int>(in.u32() % (uint32_t{1} << 30));
      b.weight = (extra & 2) ? in.f32() : static_cast<float>(in.u16()) / 16.0f;
    }
    b.label = (extra & 4) ? small(0, 2) : 0;
    if (extra & 8) b.name = "saliency";
    return b;
  }

  // A face as the face setter keeps it: left and top edges in the image,
  // right and bottom edges not past it, so a side may be negative (corners
  // given in the wrong order).
  BndBox face() {
    BndBox f;
    const cv::Rect r = rect();
    f.x = r.x;
    f.y = r.y;
    const uint8_t mode = in.u8();
    f.width = (mode & 1) ? -static_cast<int>(in.u32() % (uint32_t{1} << 30)) : r.width;
    f.height = (mode & 2) ? -static_cast<int>(in.u32() % (uint32_t{1} << 30)) : r.height;
    return f;
  }

  std::vector<BndBox> faces(int most) {
    std::vector<BndBox> out(in.u8() % (most + 1));
    for (BndBox& f : out) f = face();
    return out;
  }

  // Region and line boxes, and now and then a face turned candidate (the
  // crop request's candidate list holds the faces that lie in no box).
  std::vector<BndBox> boxes(int most) {
    std::vector<BndBox> out(in.u8() % (most + 1));
    for (BndBox& b : out) {
      if (in.u8() < 24) {
        b = face();
        b.centerX = static_cast<int>((int64_t{b.x} + b.width / 2));
        b.centerY = static_cast<int>((int64_t{b.y} + b.height / 2));
        b.salientCount =
            static_cast<int>(static_cast<uint32_t>(b.width) * static_cast<uint32_t>(b.height));
        b.weight = 0.7f * static_cast<float>(b.salientCount);
      } else {
        b = box();
      }
    }
    return out;
  }

  // rows x cols single-channel float, mostly 28 x 28 with values in [0, 1];
  // now and then any float (a model's output may hold anything) or a map
  // of another size or type.
  cv::Mat map() {
    const uint8_t mode = in.u8();
    int rows = 28, cols = 28;
    if (mode & 1) {
      rows = small(0, 40);
      cols = small(0, 40);
    }
    int type = CV_32FC1;
    if ((mode & 0xF0) == 0xF0) type = (mode & 2) ? CV_8UC1 : CV_32FC3;
    cv::Mat m(rows, cols, type);
    const bool raw = mode & 4;
    const size_t values = m.total() * m.channels();
    for (size_t i = 0; i < values; ++i) {
      if (type == CV_8UC1) {
        m.data[i] = in.u8();
      } else {
        reinterpret_cast<float*>(m.data)[i] = raw ? in.f32() : static_cast<float>(in.u8()) / 255.0f;
      }
    }
    return m;
  }

  // A small image, 8-bit BGR mostly.
  cv::Mat image() {
    const uint8_t mode = in.u8();
    const int rows = small(0, 96), cols = small(0, 96);
    static const int kTypes[] = {CV_8UC3, CV_8UC3, CV_8UC3,  CV_8UC3,
                                 CV_8UC1, CV_8UC4, CV_32FC3, CV_16UC3};
    cv::Mat m(rows, cols, kTypes[mode % 8]);
    const std::string pixels = in.bytes(std::min<size_t>(in.remaining(), 512));
    const size_t n = m.total() * m.elemSize();
    for (size_t i = 0; i < n; ++i)
      m.data[i] = pixels.empty() ? static_cast<uint8_t>(i * 31) : pixels[i % pixels.size()];
    if (m.depth() == CV_32F) cv::patchNaNs(m, 0.0);
    return m;
  }

  int aspect() {
    const uint8_t mode = in.u8();
    if (mode < 180) return 1 + in.u8() % 32;
    if (mode < 230) return 1 + static_cast<int>(in.u16() % 1000);
    return in.i32();
  }

  float ratio() {
    const uint8_t mode = in.u8();
    if (mode < 230) return static_cast<float>(mode) / 229.0f;
    return in.f32();
  }

  std::vector<float> values() {
    std::vector<float> v(in.u8() % 64);
    for (float& x : v) x = static_cast<float>(in.u8()) / 16.0f;
    return v;
  }
};

// Reads every byte of a matrix, so that a header pointing outside memory
// shows itself here rather than going unnoticed.
volatile uint8_t touched;
void touch(const cv::Mat& m) {
  if (m.empty()) return;
  uint8_t sum = 0;
  for (int r = 0; r < m.rows; ++r) {
    const uint8_t* row = m.ptr(r);
    for (size_t i = 0; i < static_cast<size_t>(m.cols) * m.elemSize(); ++i) sum ^= row[i];
  }
  touched = sum;
}

void detectorFor(CObjectDetection& d, const std::vector<cv::Mat>& maps, bool record) {
  if (!record) return;
  for (const cv::Mat& m : maps) {
    d.mapChannels.push_back(1);
    d.mapWidths.push_back(m.cols);
    d.mapHeights.push_back(m.rows);
    d.blobData.push_back(nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  Args a(in);
  const uint8_t op = in.u8();
  CObjectDetection detector(0);
  switch (op % 36) {
    case 0: {
      std::vector<int> labels;
      const cv::Mat m = a.map();
      touch(detector.extractBndBoxContour(m, labels, a.ratio(), a.ratio()));
      break;
    }
    case 1: {
      std::vector<int> labels;
      const cv::Mat labelled = detector.extractBndBoxContour(a.map(), labels, a.ratio(), 0.5f);
      detector.getContoursBox(labelled);
      detector.getContoursBox(a.map());
      break;
    }
    case 2:
    case 3: {
      a.imageSize();
      std::vector<cv::Mat> maps(1 + in.u8() % 2);
      for (cv::Mat& m : maps) m = a.map();
      detectorFor(detector, maps, in.u8() < 224);
      const int first = a.small(-1, 2), end = a.small(-1, 3);
      // Detection passes 112 for both; a caller any side a network could have.
      const int side = (in.u8() < 224) ? 112 : a.small(0, 1024);
      const int frame = (in.u8() < 224) ? 112 : a.small(0, 1024);
      if (op % 36 == 2) {
        detector.extractBndBoxContour(maps, side, frame, first, end, a.W, a.H, a.ratio(),
                                      a.ratio());
      } else {
        detector.extractBndBoxContour(maps, side, frame, first, end, a.W, a.H, a.ratio(), a.ratio(),
                                      {"saliency", "other"});
      }
      break;
    }
    case 4: {
      a.imageSize();
      std::vector<cv::Mat> maps(1 + in.u8() % 2);
      for (cv::Mat& m : maps) m = a.map();
      detectorFor(detector, maps, in.u8() < 224);
      detector.extractBndBox(maps, 112, 112, a.small(-1, 2), a.small(-1, 3), a.W, a.H);
      break;
    }
    case 5: {
      a.imageSize();
      std::vector<BndBox> boxes = a.boxes(16);
      detector.mergeOverlapBox(boxes, a.ratio());
      break;
    }
    case 6: {
      a.imageSize();
      std::vector<BndBox> boxes = a.boxes(16);
      detector.mergeCoveredBox(boxes, a.ratio());
      break;
    }
    case 7: {
      a.imageSize();
      const BndBox x = a.box(), y = a.box();
      detector.overlapRatio(x, y);
      compareArea(x, y);
      break;
    }
    case 8: {
      const cv::Mat image = a.image();
      const int w = a.small(-2, 64), h = a.small(-2, 64);
      touch(detector.getFeaturemapbyGradient(image, w, h));
      break;
    }
    case 9: {
      const cv::Mat image = a.image();
      touch(getGradient(image));
      touch(removeNoise(a.map()));
      break;
    }
    case 10:
      touch(getGassianMatrix(a.small(-2, 64), a.small(-2, 64),
                             in.u8() < 128 ? static_cast<double>(in.u8()) : in.f32()));
      break;
    case 11: {
      const cv::Mat image = a.image();
      getLineSaliency(image);
      a.imageSize();
      extractLineSaliency(image, a.W, a.H);
      break;
    }
    case 12: {
      a.imageSize();
      const cv::Mat m = a.map();
      std::vector<BndBox> faces = a.faces(4), boxes = a.boxes(8);
      calculateBoxFeatures(m, a.W, a.H, faces, boxes);
      getWeightCenter(a.map());
      break;
    }
    case 13: {
      // The crop request's search over the candidates it builds: region
      // boxes with their features from the map, and the faces in no box.
      a.imageSize();
      std::vector<BndBox> boxes = a.boxes(10);
      const std::vector<BndBox> faces = a.faces(3);
      calculateBoxFeatures(a.map(), a.W, a.H, faces, boxes);
      const int x = a.aspect(), y = a.aspect();
      const float minArea = a.ratio();
      // A non-positive term hands the call to the free-aspect search.
      if (x <= 0 || y <= 0) a.boundProportions(2);
      smartAestheticCropping_AP(cv::Mat(), boxes, a.W, a.H, x, y, minArea, a.small(0, 5));
      break;
    }
    case 14: {
      const cv::Mat image = a.image();
      a.imageSize();
      a.boundProportions(2);
      const std::vector<BndBox> boxes = a.boxes(8);
      const float minArea = a.ratio();
      smartAestheticCropping2(image, boxes, a.W, a.H, minArea, a.small(0, 5));
      break;
    }
    case 15: {
      const cv::Mat image = a.image();
      cv::Mat rowTable, colTable;
      if (getSumofGrad(image, rowTable, colTable)) {
        a.imageSize();
        const cv::Rect r = a.rect();
        finetuningRect(rowTable, colTable, a.W, a.H, r, a.small(-2, 40), 1.0f + a.ratio());
      }
      break;
    }
    case 16: {
      a.imageSize();
      std::vector<BndBox> boxes = a.boxes(8);
      const std::vector<BndBox> faces = a.faces(4);
      const cv::Mat m = a.map();
      if (in.u8() & 1) calculateBoxFeatures(m, a.W, a.H, faces, boxes);
      const int x = in.u8() < 32 ? 0 : a.aspect(), y = a.aspect();
      autoCrop_AP_BigSalinecy(boxes, faces, a.W, a.H, m, x, y);
      break;
    }
    case 17: {
      a.imageSize();
      const cv::Rect r = a.rect();
      cropinBigSaliency(r, a.W, a.H, a.map());
      break;
    }
    case 18: {
      const std::vector<float> v = a.values();
      getMaxSubsuminArray(v, a.small(-2, 70));
      break;
    }
    case 19: {
      a.imageSize();
      std::vector<BndBox> boxes = a.boxes(8);
      const std::vector<BndBox> faces = a.faces(5);
      if (in.u8() & 1) calculateBoxFeatures(a.map(), a.W, a.H, faces, boxes);
      const cv::Rect r = a.rect();
      postProcess(boxes, faces, r, a.W, a.H);
      break;
    }
    case 20: {
      a.imageSize();
      const std::vector<BndBox> faces = a.faces(6);
      const cv::Rect r = a.rect();
      checkAndconverFace(faces, r, a.W, a.H);
      break;
    }
    case 21: {
      a.imageSize();
      std::vector<BndBox> one = {a.box()};
      if (in.u8() & 1) calculateBoxFeatures(a.map(), a.W, a.H, {}, one);
      const cv::Rect r = a.rect();
      moveCroponCenter(one[0], r, a.W, a.H);
      moveCropRect_BigSaliency(one[0], r, a.W, a.H);
      break;
    }
    case 22: {
      a.imageSize();
      const BndBox f = a.face();
      const cv::Rect face(f.x, f.y, f.width, f.height);
      int mx = 0, my = 0;
      getFacemargin(face, a.W, a.H, mx, my);
      extendFace(face, a.W, a.H, a.small(-4, 300), a.small(-4, 300), a.small(-4, 300),
                 a.small(-4, 300));
      extendFace(face, a.W, a.H, mx, 2 * my, mx, my);
      break;
    }
    case 23: {
      a.imageSize();
      const cv::Rect r = a.rect();
      std::vector<BndBox> boxes = a.boxes(10);
      if (in.u8() & 1) calculateBoxFeatures(a.map(), a.W, a.H, a.faces(3), boxes);
      getAestheticEenergy(r, boxes);
      break;
    }
    case 24:
      cutImagebyGradient(a.image());
      break;
    case 25: {
      const cv::Mat image = a.image();
      a.imageSize();
      // A negative count keeps every square, each placed by one pass over
      // the list: only on images where the squares are few.
      const int n = a.small(-2, 5);
      a.boundProportions(n < 0 ? 2 : 16);
      const std::vector<BndBox> boxes = a.boxes(8);
      const float minArea = a.ratio();
      smartAestheticCropping(image, boxes, a.W, a.H, minArea, n);
      break;
    }
    case 26: {
      const cv::Mat image = a.image();
      a.W = std::max(image.cols, 1);
      a.H = std::max(image.rows, 1);
      const cv::Rect r = a.rect();
      finetuningRect(image, r, a.small(-2, 40), 1.0f + a.ratio());
      break;
    }
    case 27: {
      a.imageSize();
      const std::vector<BndBox> boxes = a.boxes(8), faces = a.faces(4);
      autoCrop(boxes, faces, a.W, a.H, a.map());
      break;
    }
    case 28: {
      a.imageSize();
      const std::vector<BndBox> boxes = a.boxes(8), faces = a.faces(4);
      const cv::Mat m = a.map();
      autoCrop_Center(boxes, faces, a.W, a.H, m, a.ratio());
      break;
    }
    case 29: {
      a.imageSize();
      const cv::Rect focus = a.rect();
      const int px = a.coord(a.W), py = a.coord(a.H);
      getAutoCroppingBox(focus, a.W, a.H, cv::Point(px, py));
      break;
    }
    case 30:
      a.imageSize();
      maxSqure(a.W, a.H);
      getCombinedSaliencyRect(a.boxes(10));
      break;
    case 31: {
      a.imageSize();
      const std::vector<BndBox> boxes = a.boxes(8);
      getFixedCropBox(boxes, a.W, a.H, in.u8() < 200 ? a.ratio() * 2.0f : in.f32());
      getMaxCropBox(boxes, a.W, a.H);
      break;
    }
    case 32: {
      a.imageSize();
      const cv::Rect r = a.rect();
      const float sx = in.u8() < 200 ? a.ratio() * 3.0f : in.f32();
      const float sy = in.u8() < 200 ? a.ratio() * 3.0f : in.f32();
      extendRect(r, a.W, a.H, sx, sy);
      break;
    }
    case 33: {
      const cv::Mat m = a.map();
      std::vector<float> hist;
      float maxValue = 0.0f;
      int peak = 0, start = 0, end = 0;
      const int margin = a.small(-2, 30);
      if (in.u8() & 1) {
        detector.getVerHist(m, hist, maxValue, peak, margin);
      } else {
        detector.getHorHist(m, hist, maxValue, peak, margin);
      }
      detector.getStartEndIdx(hist, maxValue, a.ratio(), peak, start, end);
      break;
    }
    case 34: {
      // The box export appends to the file its caller names; here nowhere.
      a.imageSize();
      detector.exportBndBox("image.jpg", a.boxes(6), "/dev/null");
      break;
    }
    default: {
      a.imageSize();
      std::vector<BndBox> boxes = a.boxes(8);
      keptRects({});
      std::vector<KeptCrop> kept;
      for (const BndBox& b : boxes)
        keepCrop(kept, cv::Rect(b.x, b.y, b.width, b.height), b.weight, 3);
      sortKeptCrops(kept);
      break;
    }
  }
  return 0;
}
