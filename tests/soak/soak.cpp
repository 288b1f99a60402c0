// Leak and soak check of the host interface: many cycles of start-up from a
// model folder, one request of each kind and release, then many cycles of a
// start-up that fails on a truncated model. Run it under LeakSanitizer (the
// sanitizer build) or valgrind's memcheck, which report what was lost. The
// program itself fails when a cycle's result is not the documented one, and
// when the heap in use has grown between the end of the warm-up and the end
// of the cycles by more than a little: memory that stays reachable but grows
// with every cycle is a leak too.
//   cadrix_soak --model <folder> --scratch <folder> [--cycles N]
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"

#if defined(__SANITIZE_ADDRESS__)
#define CADRIX_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CADRIX_SOAK_ASAN 1
#endif
#endif
#ifdef CADRIX_SOAK_ASAN
// From the sanitizer runtime (declared here: g++ ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

namespace fs = std::filesystem;

// Heap growth allowed after the warm-up: allocator and runtime bookkeeping
// that settles late, far below what one lost cycle a few hundred times over
// would leave.
constexpr int64_t kAllowedGrowth = 256 * 1024;

int64_t heapInUse() {
#ifdef CADRIX_SOAK_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

[[noreturn]] void fail(const std::string& what, int cycle) {
  std::fprintf(stdout, "soak failed at cycle %d: %s\n", cycle, what.c_str());
  std::exit(1);
}

// A picture with a bright disc, as Android colour ints and as BGR bytes.
std::vector<int> discArgb(int w, int h, int cx, int cy, int r) {
  std::vector<int> p(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool in = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
      p[static_cast<size_t>(y) * w + x] =
          static_cast<int>(in ? 0xFFF02818u : 0xFF30404Au + static_cast<uint32_t>(x % 16));
    }
  return p;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const char* kDeploy = "cadrix_saliency_deploy.prototxt";
const char* kTrain = "cadrix_saliency_train";

// A folder holding the model with one of its files cut to half its length.
std::string truncatedModel(const fs::path& model, const fs::path& scratch, const char* cut) {
  const fs::path dir = scratch / (std::string("truncated-") + cut);
  fs::create_directories(dir);
  for (const char* name : {kDeploy, kTrain}) {
    std::string bytes = readFile(model / name);
    if (bytes.empty()) fail(std::string("cannot read ") + (model / name).string(), 0);
    if (std::strcmp(name, cut) == 0) bytes.resize(bytes.size() / 2);
    writeFile(dir / name, bytes);
  }
  return dir.string();
}

CadrixAPP* engineOf(int64_t handle) {
  return reinterpret_cast<CadrixAPP*>(static_cast<intptr_t>(handle));
}

// Start-up, an image in one of the formats, a face, each request, release.
void wholeCycle(const std::string& model, int cycle, const std::vector<int>& argb,
                const std::vector<unsigned char>& bgr, int w, int h) {
  const int64_t handle = cadrix::startUpFrom(model.c_str());
  if (handle == 0 || handle == -2 || handle == -3)
    fail("start-up gave " + std::to_string(handle), cycle);
  CadrixAPP* engine = engineOf(handle);
  const long held = (cycle % 2 == 0) ? vorx_Cadrix_SetIntImage(engine, argb.data(), w, h, 4096)
                                     : vorx_Cadrix_SetByteImage(engine, bgr.data(), w, h, 32);
  if (held == 0) fail("image not held", cycle);
  if (cycle % 3 == 0 && vorx_Cadrix_addFaceRoi(engine, 10, 8, 30, 32) != 0) fail("face", cycle);
  int rect[4];
  if (vorx_Cadrix_findObjectRect(engine, rect) != 0) fail("object rectangle", cycle);
  std::vector<unsigned char> map(static_cast<size_t>(w) * h);
  if (vorx_Cadrix_makeFeatureMap(engine, map.data()) != 0) fail("feature map", cycle);
  if (vorx_Cadrix_getCrop(engine, 16, 9, rect) != 0) fail("crop", cycle);
  if (vorx_Cadrix_releaseImage(engine) != 0) fail("release image", cycle);
  vorx_Cadrix_Release(engine);
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string model, scratch;
  int cycles = 10000;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    if (key == "--model") model = argv[i + 1];
    if (key == "--scratch") scratch = argv[i + 1];
    if (key == "--cycles") cycles = std::atoi(argv[i + 1]);
  }
  if (model.empty() || scratch.empty() || cycles < 1) {
    std::fprintf(stderr, "usage: %s --model <folder> --scratch <folder> [--cycles N]\n", argv[0]);
    return 2;
  }
  fs::create_directories(scratch);
  const std::string cutDeploy = truncatedModel(model, scratch, kDeploy);
  const std::string cutTrain = truncatedModel(model, scratch, kTrain);

  const int w = 96, h = 64;
  const std::vector<int> argb = discArgb(w, h, 60, 24, 12);
  std::vector<unsigned char> bgr(static_cast<size_t>(w) * h * 3);
  for (size_t i = 0; i < argb.size(); ++i) {
    const uint32_t p = static_cast<uint32_t>(argb[i]);
    bgr[3 * i] = static_cast<unsigned char>(p);
    bgr[3 * i + 1] = static_cast<unsigned char>(p >> 8);
    bgr[3 * i + 2] = static_cast<unsigned char>(p >> 16);
  }

  const int warmUp = std::max(1, std::min(cycles / 10, 100));
  struct Phase {
    const char* name;
    int64_t settled = 0;
    double secs = 0.0;
  };
  Phase whole{"start-up, requests, release"}, failing{"failing start-up"};

  auto start = std::chrono::steady_clock::now();
  for (int c = 0; c < cycles; ++c) {
    if (c == warmUp) whole.settled = heapInUse();
    wholeCycle(model, c, argb, bgr, w, h);
  }
  whole.secs = seconds(start);
  const int64_t afterWhole = heapInUse();

  start = std::chrono::steady_clock::now();
  for (int c = 0; c < cycles; ++c) {
    if (c == warmUp) failing.settled = heapInUse();
    const int64_t r = cadrix::startUpFrom((c % 2 == 0 ? cutDeploy : cutTrain).c_str());
    if (r != -2) fail("truncated model: start-up gave " + std::to_string(r), c);
  }
  failing.secs = seconds(start);
  const int64_t afterFailing = heapInUse();

  bool ok = true;
  for (const auto& [phase, after] :
       {std::make_pair(&whole, afterWhole), std::make_pair(&failing, afterFailing)}) {
    const int64_t growth = cycles > warmUp ? after - phase->settled : 0;
    std::printf("%-30s %6d cycles  %8.2f s  %7.3f ms/cycle  heap growth after warm-up %lld bytes\n",
                phase->name, cycles, phase->secs, 1000.0 * phase->secs / cycles,
                static_cast<long long>(growth));
    if (growth > kAllowedGrowth) ok = false;
  }
  if (!ok) {
    std::printf("soak failed: the heap grows with the cycles\n");
    return 1;
  }
  std::printf("soak passed\n");
  return 0;
}
