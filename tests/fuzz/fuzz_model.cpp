// Fuzz target: model loading through the start-up functions. The input is a
// 4-byte little-endian length, that many bytes of network description and
// the rest as weights. Each buffer is copied into a block of exactly its size,
// so that a read past either is reported. A network that loads and is small
// enough also answers one request of each kind on a small image, since a
// loaded model of any shape must not break the requests either.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/cadrix_app.h"
#include "fuzz_reader.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "model/net.h"
#include "model/net_impl.h"

namespace {

// Forward passes over larger networks are not what this target is about:
// the loader admits passes of seconds, and minutes under the sanitizers.
constexpr int64_t kMaxValuesForRequest = int64_t{1} << 20;
constexpr double kMaxOperationsForRequest = double{1 << 24};

int64_t totalValues(caffe::Net<float>& net) {
  int64_t total = 0;
  for (const caffe::Blob<float>* b : net.input_blobs()) total += b->count();
  for (const auto& tops : net.top_vecs())
    for (const caffe::Blob<float>* b : tops) total += b->count();
  return total;
}

void requests(CadrixAPP* engine) {
  const int w = 40, h = 30;
  std::vector<unsigned char> bgr(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = static_cast<unsigned char>((i * 37) % 251);
  if (vorx_Cadrix_SetByteImage(engine, bgr.data(), w, h, 32) == 0) std::abort();
  int rect[4];
  const int object = vorx_Cadrix_findObjectRect(engine, rect);
  if (object != 0 && object != -4 && object != -5) std::abort();
  std::vector<unsigned char> map(static_cast<size_t>(w) * h);
  const int code = vorx_Cadrix_makeFeatureMap(engine, map.data());
  if (code != 0 && code != -4 && code != -5) std::abort();
  if (vorx_Cadrix_getCrop(engine, 16, 9, rect) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cadrix::fuzz::Reader in(data, size);
  size_t deployLen = in.u32();
  if (deployLen > in.remaining()) deployLen = in.remaining();
  auto deploy = std::make_unique<cadrix::fuzz::ExactBuffer>(deployLen);
  if (deployLen > 0) std::memcpy(deploy->data(), in.rest(), deployLen);
  in.bytes(deployLen);
  auto train = std::make_unique<cadrix::fuzz::ExactBuffer>(in.remaining());
  if (in.remaining() > 0) std::memcpy(train->data(), in.rest(), in.remaining());

  CadrixAPP* engine = vorx_Cadrix_Init();
  if (engine == nullptr) std::abort();
  loadDeployBuffer(engine, reinterpret_cast<char*>(deploy->data()),
                   static_cast<int>(deploy->size()));
  loadTrainBuffer(engine, reinterpret_cast<char*>(train->data()), static_cast<int>(train->size()));
  const int built = sysInit(engine);
  if (built != 0 && built != 1) std::abort();
  // A network that is not loaded must hold nothing a request could use.
  if (built == 0 && engine->net != nullptr && engine->net->loaded()) std::abort();
  // Start-up frees the model buffers once the network is built; the network
  // must not need them any more.
  engine->deployBuf = nullptr;
  engine->trainBuf = nullptr;
  deploy.reset();
  train.reset();
  if (built == 1 && totalValues(*engine->net) <= kMaxValuesForRequest &&
      engine->net->impl()->passCost().operations <= kMaxOperationsForRequest)
    requests(engine);
  vorx_Cadrix_Release(engine);
  return 0;
}
