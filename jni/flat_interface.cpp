// The flat interface over the engine: creation and release, the crop area
// threshold, image and face intake. No exception leaves these functions.
#include "jni/flat_interface.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <type_traits>

#include "convert/image_converter.h"
#include "convert/yuv420_scaling.h"
#include "engine/cadrix_app.h"
#include "engine/image_intake.h"
#include "jni/network_release.h"
#include "platform/log.h"

namespace {

// Results of the flat functions.
constexpr int kOk = 0;
constexpr int kRefused = -1;
constexpr int kNoEngine = -4;

// Images with a side below this are refused before any conversion.
constexpr int kMinProcSide = 16;

// The input and the BGR copy made from it are both addressed with 32-bit
// sizes by the conversions and by the buffer-size function, which answers
// INT_MAX for a count that does not fit. Sides are at least 16 here.
bool fitsInt(int format, int width, int height) {
  // Past INT_MAX pixels the BGR count below could pass even 64 bits.
  const int64_t pixels = static_cast<int64_t>(width) * height;
  if (pixels > INT_MAX) return false;
  return pixels * 3 <= INT_MAX && ImageConverter::imageDataSize(format, width, height) < INT_MAX;
}

bool intFormatAccepted(int format) {
  return format == FORMAT_RGBA32 || format == FORMAT_BGRA32 || format == FORMAT_ARGB32;
}

bool byteFormatAccepted(int format) {
  return intFormatAccepted(format) || format == FORMAT_BGR24 || format == FORMAT_WIDE_YUV420P ||
         format == FORMAT_WIDE_YUV420SP;
}

void convertInts(const int* pixels, unsigned char* dst, int width, int height, int format) {
  switch (format) {
    case FORMAT_RGBA32:
      ImageConverter::convert_RGBA32_to_BGR24(pixels, dst, width, height);
      break;
    case FORMAT_BGRA32:
      ImageConverter::convert_BGRA32_to_BGR24(pixels, dst, width, height);
      break;
    case FORMAT_ARGB32:
      ImageConverter::convert_ARGB32_to_BGR24(pixels, dst, width, height);
      break;
  }
}

void convertBytes(const unsigned char* pixels, unsigned char* dst, int width, int height,
                  int format) {
  switch (format) {
    case FORMAT_RGBA32:
      ImageConverter::convert_RGBA32_to_BGR24(pixels, dst, width, height);
      break;
    case FORMAT_BGRA32:
      ImageConverter::convert_BGRA32_to_BGR24(pixels, dst, width, height);
      break;
    case FORMAT_ARGB32:
      ImageConverter::convert_ARGB32_to_BGR24(pixels, dst, width, height);
      break;
    case FORMAT_BGR24:
      std::memcpy(dst, pixels, static_cast<size_t>(width) * height * 3);
      break;
    case FORMAT_WIDE_YUV420P:
      ImageConverter::convert_wideYUV420P_to_BGR24(pixels, dst, width, height);
      break;
    case FORMAT_WIDE_YUV420SP:
      ImageConverter::convert_wideYUV420SP_to_BGR24(pixels, dst, width, height);
      break;
  }
}

long workingImageAddress(const CadrixAPP& engine) {
  return engine.procImg.empty() ? 0 : reinterpret_cast<long>(engine.procImg.data);
}

// The caller's pixels as a matrix, only read.
cv::Mat callerPixels(const void* pixels, int width, int height, int type) {
  return cv::Mat(height, width, type, const_cast<void*>(pixels));
}

// The working image of a scaled image, straight from the caller's pixels.
// 32-bit formats: the conversion only picks three of the four bytes, and
// OpenCV scales each channel alike, so scaling the four channels first and
// converting the small result gives the same bytes (the conversion's log line
// included). BGR24 is scaled as it is, YUV converted only where the scaling
// reads it.
template <typename Pixel, typename Convert>
cv::Mat scaledWorkingImage(const Pixel* pixels, int width, int height, int format,
                           const cadrix::WorkingSize& size, Convert convert) {
  const cv::Size working(size.width, size.height);
  cv::Mat bgr(working, CV_8UC3);
  switch (format) {
    case FORMAT_BGR24:
      cv::resize(callerPixels(pixels, width, height, CV_8UC3), bgr, working, 0, 0,
                 cv::INTER_LINEAR);
      break;
    case FORMAT_WIDE_YUV420P:
    case FORMAT_WIDE_YUV420SP:
      cadrix::scaleWideYUV420ToBGR24(reinterpret_cast<const unsigned char*>(pixels),
                                     format == FORMAT_WIDE_YUV420SP, width, height, bgr.data,
                                     size.width, size.height);
      break;
    default: {
      cv::Mat four;
      cv::resize(callerPixels(pixels, width, height, CV_8UC4), four, working, 0, 0,
                 cv::INTER_LINEAR);
      convert(reinterpret_cast<const Pixel*>(four.data), bgr.data, size.width, size.height, format);
    }
  }
  return bgr;
}

// The frame both setters share; `convert` fills a BGR matrix from pixels of
// the format.
template <typename Pixel, typename Accepted, typename Convert>
long takeImage(CadrixAPP* engine, const Pixel* pixels, int width, int height, int format,
               Accepted accepted, Convert convert) {
  if (engine == nullptr) return 0;
  engine->releaseImage();

  if (pixels == nullptr || width < kMinProcSide || height < kMinProcSide) {
    cadrix::logError("invalid input image, data address:%ld\n", reinterpret_cast<long>(pixels));
    cadrix::logError("invalid input image, width: %d, height: %d, min proc size: %d \n", width,
                     height, kMinProcSide);
    return 0;
  }

  cadrix::logInfo(std::is_same_v<Pixel, int> ? "vorx_format_input_int:%d, size: %d*%d"
                                             : "vorx_format_input_byte:%d, size: %d*%d",
                  format, width, height);
  if (!accepted(format)) {
    cadrix::logInfo("not support format %d", format);
    return 0;
  }
  if (!fitsInt(format, width, height)) {
    cadrix::logInfo("image too large: %d*%d", width, height);
    return 0;
  }

  try {
    const cadrix::WorkingSize size = cadrix::workingSize(width, height);
    if (!size.scaled) {
      // The converted copy is the working image itself.
      cv::Mat bgr(height, width, CV_8UC3);
      convert(pixels, bgr.data, width, height, format);
      engine->setImage(bgr);
    } else if (size.refused) {
      // Nothing to convert; zero rows keep the conversion's log line.
      unsigned char none = 0;
      convert(pixels, &none, width, 0, format);
      cadrix::holdScaledImage(*engine, cv::Mat(), width, height);
    } else {
      cadrix::holdScaledImage(
          *engine, scaledWorkingImage(pixels, width, height, format, size, convert), width, height);
    }
  } catch (const std::exception& e) {
    // Out of memory for the BGR copy or its scaled working image.
    engine->releaseImage();
    cadrix::logInfo("image not held: %s", e.what());
    return 0;
  } catch (...) {
    engine->releaseImage();
    cadrix::logInfo("image not held");
    return 0;
  }
  return workingImageAddress(*engine);
}

}  // namespace

extern "C" {

CadrixAPP* vorx_Cadrix_Init(void) {
  try {
    return new CadrixAPP();
  } catch (...) {
    return nullptr;
  }
}

int vorx_Cadrix_Release(CadrixAPP* engine) {
  if (engine == nullptr) return 1;
  if (engine->net != nullptr) {
    cadrix::destroyNetwork(engine->net);
    engine->net = nullptr;
  }
  delete engine;
  return 1;
}

int vorx_Cadrix_SetCropAreaThreshold(CadrixAPP* engine, float threshold) {
  if (engine == nullptr) {
    cadrix::logInfo("Cadrix Init failed\n");
    return kNoEngine;
  }
  engine->cropAreaThreshold = threshold;
  return kOk;
}

long vorx_Cadrix_SetIntImage(CadrixAPP* engine, const int* pixels, int width, int height,
                             int format) {
  return takeImage(engine, pixels, width, height, format, intFormatAccepted, convertInts);
}

long vorx_Cadrix_SetByteImage(CadrixAPP* engine, const unsigned char* pixels, int width, int height,
                              int format) {
  return takeImage(engine, pixels, width, height, format, byteFormatAccepted, convertBytes);
}

int vorx_Cadrix_getWidth(CadrixAPP* engine) {
  if (engine == nullptr) return kNoEngine;
  return engine->orgWidth;
}

int vorx_Cadrix_getHeight(CadrixAPP* engine) {
  if (engine == nullptr) return kNoEngine;
  return engine->orgHeight;
}

int vorx_Cadrix_addFaceRoi(CadrixAPP* engine, int x1, int y1, int x2, int y2) {
  if (engine == nullptr) return kNoEngine;
  // Corners to width and height as 32-bit differences; they wrap rather than
  // overflow, and a left or top edge below 0 is refused whatever the width.
  const int width = static_cast<int>(static_cast<uint32_t>(x2) - static_cast<uint32_t>(x1));
  const int height = static_cast<int>(static_cast<uint32_t>(y2) - static_cast<uint32_t>(y1));
  try {
    return engine->addFaceRoi(cv::Rect(x1, y1, width, height)) ? kOk : kRefused;
  } catch (...) {
    return kRefused;  // no memory for one more face: nothing stored
  }
}

int vorx_Cadrix_releaseImage(CadrixAPP* engine) {
  if (engine == nullptr) return kNoEngine;
  engine->releaseImage();
  return kOk;
}

int vorx_Cadrix_imageBufferSize(int format, int width, int height) {
  return ImageConverter::imageDataSize(format, width, height);
}

}  // extern "C"
