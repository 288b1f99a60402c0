#include "jni/flat_requests.h"

#include <cstdint>
#include <opencv2/core.hpp>

#include "engine/cadrix_app.h"
#include "engine/feature_map.h"
#include "jni/boundary.h"
#include "platform/log.h"

namespace {

constexpr int kOk = 0;
constexpr int kNoOutput = -1;
constexpr int kNoEngine = -4;
constexpr int kNoImage = -5;

// x + width and y + height in wrapping 32-bit arithmetic, as the interface
// defines them.
int edge(int origin, int extent) {
  return static_cast<int>(static_cast<uint32_t>(origin) + static_cast<uint32_t>(extent));
}

void writeRect(const cv::Rect& r, int* rect) {
  rect[0] = r.x;
  rect[1] = r.y;
  rect[2] = edge(r.x, r.width);
  rect[3] = edge(r.y, r.height);
}

// The object and map requests share their checks: engine, image, output
// place, then detection while no map is held.
int prepareSaliency(CadrixAPP* engine, const void* output) {
  if (!engine) return kNoEngine;
  if (engine->procImg.empty()) return kNoImage;
  if (!output) return kNoOutput;
  if (engine->featureMap.empty() && !engine->detectSaliencyMap()) {
    if (!engine->net) {
      cadrix::logInfo("caffe model of cadrix init failed\n");
      return kNoEngine;
    }
    return kNoImage;
  }
  return kOk;
}

}  // namespace

extern "C" int vorx_Cadrix_findObjectRect(CadrixAPP* engine, int* rect) {
  return cadrix::guarded(kNoImage, [&] {
    const int code = prepareSaliency(engine, rect);
    if (code != kOk) return code;
    writeRect(engine->findObjectRect(), rect);
    cadrix::logInfo("object rect: %d, %d, %d, %d", rect[0], rect[1], rect[2], rect[3]);
    return kOk;
  });
}

extern "C" int vorx_Cadrix_makeFeatureMap(CadrixAPP* engine, unsigned char* map) {
  return cadrix::guarded(kNoImage, [&] {
    const int code = prepareSaliency(engine, map);
    if (code != kOk) return code;
    // Straight into the caller's memory, which it sized by the image size.
    cv::Mat out(engine->orgHeight, engine->orgWidth, CV_8UC1, map);
    if (!cadrix::featureMapInto(*engine, out)) return kNoImage;
    return kOk;
  });
}

extern "C" int vorx_Cadrix_getCrop(CadrixAPP* engine, int aspectW, int aspectH, int* rect) {
  return cadrix::guarded(kNoImage, [&] {
    if (!engine) return kNoEngine;
    if (!rect) return kNoOutput;
    cv::Rect r;
    if (!engine->procImg.empty()) {
      r = engine->cadrix(aspectW, aspectH);
    } else if (engine->orgHeight < 1 || engine->orgWidth < 1) {
      return kNoImage;
    } else {
      // The engine refused the last image for its short side but kept its size.
      r = engine->maxCenterCrop(aspectW, aspectH);
    }
    writeRect(r, rect);
    cadrix::logInfo("crop rect: %d, %d, %d, %d", rect[0], rect[1], rect[2], rect[3]);
    return kOk;
  });
}
