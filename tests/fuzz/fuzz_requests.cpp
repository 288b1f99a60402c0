// Fuzz target: image intake and the three requests through the flat
// interface, on an engine with the tiny model. The input chooses the model
// (its map with or without negative values, or a map of its own), the
// setter, the format code and the size, then up to 16 operations (faces,
// requests with their aspects, the threshold, release, a second image). A
// map of its own follows the operations (map_cells.h); the network paints
// it at layer 48 exactly, whatever the image, except that an infinite or
// NaN cell turns every other cell NaN. The bytes left over are the pixels,
// repeated to fill a buffer of exactly the size that
// vorx_Cadrix_imageBufferSize gives. Every result must be one of the codes
// the interface documents, and every crop of a positive aspect must lie in
// the image.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/cadrix_app.h"
#include "fuzz_reader.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "map_cells.h"
#include "model/net_builder.h"
#include "tiny_model.h"

namespace {

using cadrix::fuzz::ExactBuffer;
using cadrix::fuzz::Reader;

// Pixel counts above this make a run slow without reaching new code: the
// working copy is at most 480 pixels on its long side whatever comes in.
constexpr int64_t kMaxPixels = int64_t{1} << 17;

const cadrix::testnet::ModelBuffers& model(bool signedMap) {
  static const cadrix::testnet::ModelBuffers plain = cadrix::fuzz::tinyModel(false);
  static const cadrix::testnet::ModelBuffers withSign = cadrix::fuzz::tinyModel(true);
  return signedMap ? withSign : plain;
}

int formatOf(Reader& in) {
  static const int kCodes[] = {1, 2, 4096, 32, 512, 1024, 16, 0, 3, 64};
  const uint8_t pick = in.u8() % 11;
  return pick < 10 ? kCodes[pick] : in.i32();
}

// Sides up to 256 mostly, up to 2048 now and then, and 0 or a negative side
// once in a while.
int sideOf(Reader& in) {
  const uint16_t v = in.u16();
  if (v >= 0xFF00) return -static_cast<int>(v & 0xFF);
  return (v & 0x8000) ? (v & 0x7FFF) % 2049 : v % 257;
}

// Small positive aspect terms mostly, any int now and then.
int aspectOf(Reader& in) {
  const uint8_t mode = in.u8();
  if (mode < 200) return 1 + in.u8() % 32;
  if (mode < 230) return 1 + static_cast<int>(in.u16() % 1000);
  return in.i32();
}

// Corners inside or just beyond the image mostly, any int now and then.
int cornerOf(Reader& in, bool raw, int side) {
  if (raw) return in.i32();
  return static_cast<int>(in.u16() % (static_cast<uint32_t>(std::max(side, 0)) + 3)) - 1;
}

float thresholdOf(Reader& in) {
  static const float kValues[] = {1.0f, 0.0f, 0.25f, 0.5f, 0.9f, -1.0f, 2.0f, NAN, INFINITY};
  const uint8_t pick = in.u8() % 10;
  return pick < 9 ? kValues[pick] : in.f32();
}

void check(bool ok) {
  if (!ok) std::abort();
}

bool isRequestCode(int code) { return code == 0 || code == -1 || code == -4 || code == -5; }

struct Image {
  bool signedMap;
  bool chosenMap;
  bool ints;
  int format;
  int width;
  int height;
  bool null;
};

Image imageOf(Reader& in) {
  Image im;
  const uint8_t flags = in.u8();
  im.ints = flags & 1;
  im.signedMap = flags & 0x10;
  im.chosenMap = flags & 0x20;
  im.null = (flags & 0x0E) == 0x0E;
  im.format = formatOf(in);
  im.width = sideOf(in);
  im.height = sideOf(in);
  if (im.width > 0 && im.height > 0 && int64_t{im.width} * im.height > kMaxPixels)
    im.height = static_cast<int>(std::max<int64_t>(1, kMaxPixels / im.width));
  return im;
}

void setImage(CadrixAPP* engine, const Image& im, const std::string& pixels) {
  const int bytes = vorx_Cadrix_imageBufferSize(im.format, im.width, im.height);
  check(bytes >= 0);
  if (im.ints) {
    ExactBuffer buffer(static_cast<size_t>(bytes + 3) / 4 * 4);
    buffer.fill(pixels);
    const int* p = im.null ? nullptr : reinterpret_cast<const int*>(buffer.data());
    vorx_Cadrix_SetIntImage(engine, p, im.width, im.height, im.format);
  } else {
    ExactBuffer buffer(static_cast<size_t>(bytes));
    buffer.fill(pixels);
    vorx_Cadrix_SetByteImage(engine, im.null ? nullptr : buffer.data(), im.width, im.height,
                             im.format);
  }
  check(vorx_Cadrix_getWidth(engine) >= 0 && vorx_Cadrix_getHeight(engine) >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const Image first = imageOf(in);
  Image second = first;
  struct Op {
    uint8_t kind;
    int a, b, c, d;
    float threshold;
    bool null;
  };
  Op ops[16];
  const int count = in.u8() % 17;
  for (int i = 0; i < count; ++i) {
    Op& op = ops[i];
    op.kind = in.u8() % 8;
    op.null = in.u8() < 16;
    op.a = op.b = op.c = op.d = 0;
    op.threshold = 1.0f;
    switch (op.kind) {
      case 0: {  // face
        const bool raw = in.u8() >= 224;
        op.a = cornerOf(in, raw, first.width);
        op.b = cornerOf(in, raw, first.height);
        op.c = cornerOf(in, raw, first.width);
        op.d = cornerOf(in, raw, first.height);
        break;
      }
      case 3:  // crop
        op.a = aspectOf(in);
        op.b = aspectOf(in);
        if (in.u8() < 24) op.a = static_cast<int>(0u - static_cast<uint32_t>(op.a));
        break;
      case 4:
        op.threshold = thresholdOf(in);
        break;
      case 6:  // a second image in place of the first
        second = imageOf(in);
        break;
      default:
        break;
    }
  }
  cadrix::testnet::ModelBuffers m =
      first.chosenMap ? cadrix::testnet::mapNet(cadrix::fuzz::readMap(in)) : model(first.signedMap);
  const std::string pixels = in.bytes(in.remaining());

  CadrixAPP* engine = vorx_Cadrix_Init();
  check(engine != nullptr);
  loadDeployBuffer(engine, m.deployBytes.data(), static_cast<int>(m.deployBytes.size()));
  loadTrainBuffer(engine, m.trainBytes.data(), static_cast<int>(m.trainBytes.size()));
  check(sysInit(engine) == 1);
  engine->deployBuf = nullptr;
  engine->trainBuf = nullptr;

  setImage(engine, first, pixels);
  for (int i = 0; i < count; ++i) {
    const Op& op = ops[i];
    switch (op.kind) {
      case 0: {
        const int code = vorx_Cadrix_addFaceRoi(engine, op.a, op.b, op.c, op.d);
        check(code == 0 || code == -1);
        break;
      }
      case 1: {
        ExactBuffer rect(4 * sizeof(int));
        const int code = vorx_Cadrix_findObjectRect(
            engine, op.null ? nullptr : reinterpret_cast<int*>(rect.data()));
        check(isRequestCode(code));
        break;
      }
      case 2: {
        const int64_t n = int64_t{vorx_Cadrix_getWidth(engine)} * vorx_Cadrix_getHeight(engine);
        check(n >= 0 && n <= INT_MAX);
        ExactBuffer map(static_cast<size_t>(n));
        const int code = vorx_Cadrix_makeFeatureMap(engine, op.null ? nullptr : map.data());
        check(isRequestCode(code));
        break;
      }
      case 3: {
        ExactBuffer out(4 * sizeof(int));
        int* rect = op.null ? nullptr : reinterpret_cast<int*>(out.data());
        const int code = vorx_Cadrix_getCrop(engine, op.a, op.b, rect);
        check(isRequestCode(code));
        if (code == 0 && op.a > 0 && op.b > 0) {
          const int W = vorx_Cadrix_getWidth(engine), H = vorx_Cadrix_getHeight(engine);
          check(rect[0] >= 0 && rect[1] >= 0 && rect[0] <= rect[2] && rect[1] <= rect[3] &&
                rect[2] <= W && rect[3] <= H);
        }
        break;
      }
      case 4:
        check(vorx_Cadrix_SetCropAreaThreshold(engine, op.threshold) == 0);
        break;
      case 5:
        check(vorx_Cadrix_releaseImage(engine) == 0);
        break;
      case 6:
        setImage(engine, second, pixels);
        break;
      default:
        vorx_Cadrix_getWidth(engine);
        vorx_Cadrix_getHeight(engine);
        break;
    }
  }
  check(vorx_Cadrix_Release(engine) == 1);
  return 0;
}
