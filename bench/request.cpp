// A whole request through the flat interface on a 12-megapixel ARGB image:
// the image setter, the object rectangle (saliency detection with its one
// forward pass) and the crops for 1:1, 16:9 and 9:16, each stage on its own
// and all together. The reference model is read from the build tree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cadrix_app.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kArgb32 = 4096;

std::string modelDir() {
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
  return (exe.parent_path().parent_path() / "model-files").string();
}

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A photo-like picture: a graded background and a bright disc off centre.
const std::vector<int>& picture() {
  static const std::vector<int> pixels = [] {
    std::vector<int> p(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const double d = std::hypot(x - 2700.0, y - 1200.0);
        const unsigned r = d < 600 ? 235 : 40 + x * 40 / kWidth;
        const unsigned g = d < 600 ? 60 : 70 + y * 40 / kHeight;
        const unsigned b = d < 600 ? 40 : 90;
        p[static_cast<size_t>(y) * kWidth + x] =
            static_cast<int>(0xFF000000u | r << 16 | g << 8 | b);
      }
    }
    return p;
  }();
  return pixels;
}

// One engine with the reference network for every benchmark.
CadrixAPP* engine(benchmark::State& state) {
  static CadrixAPP* built = [] {
    const std::string dir = modelDir();
    std::vector<char> deploy = readFile(dir + "/cadrix_saliency_deploy.prototxt");
    std::vector<char> train = readFile(dir + "/cadrix_saliency_train");
    CadrixAPP* e = vorx_Cadrix_Init();
    loadDeployBuffer(e, deploy.data(), static_cast<int>(deploy.size()));
    loadTrainBuffer(e, train.data(), static_cast<int>(train.size()));
    if (deploy.empty() || sysInit(e) != 1) {
      vorx_Cadrix_Release(e);
      return static_cast<CadrixAPP*>(nullptr);
    }
    return e;
  }();
  if (!built) state.SkipWithError(("no reference model in " + modelDir()).c_str());
  return built;
}

void setImage(CadrixAPP* e) {
  if (vorx_Cadrix_SetIntImage(e, picture().data(), kWidth, kHeight, kArgb32) == 0) std::abort();
}

void BM_SetIntImage(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  for (auto _ : state) setImage(e);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
}

void BM_FindObjectRect(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  int rect[4];
  for (auto _ : state) {
    state.PauseTiming();
    setImage(e);  // a fresh image, so that detection runs
    state.ResumeTiming();
    benchmark::DoNotOptimize(vorx_Cadrix_findObjectRect(e, rect));
  }
}

// The crop of one aspect, on an image whose map and boxes are already held
// and whose candidates the first crop request builds.
void BM_GetCrop(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  const int aspectW = static_cast<int>(state.range(0));
  const int aspectH = static_cast<int>(state.range(1));
  int rect[4];
  for (auto _ : state) {
    state.PauseTiming();
    setImage(e);
    vorx_Cadrix_findObjectRect(e, rect);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vorx_Cadrix_getCrop(e, aspectW, aspectH, rect));
  }
}

void BM_WholeRequest(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  int rect[4];
  for (auto _ : state) {
    setImage(e);
    benchmark::DoNotOptimize(vorx_Cadrix_findObjectRect(e, rect));
    benchmark::DoNotOptimize(vorx_Cadrix_getCrop(e, 1, 1, rect));
    benchmark::DoNotOptimize(vorx_Cadrix_getCrop(e, 16, 9, rect));
    benchmark::DoNotOptimize(vorx_Cadrix_getCrop(e, 9, 16, rect));
  }
}

BENCHMARK(BM_SetIntImage)->Unit(benchmark::kMillisecond);
// Each of these iterations first sets a fresh image outside the timing, which
// costs far more than the stage timed: a fixed count keeps the run short.
constexpr int kStageIterations = 40;
BENCHMARK(BM_FindObjectRect)->Iterations(kStageIterations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCrop)
    ->Args({1, 1})
    ->Args({16, 9})
    ->Args({9, 16})
    ->ArgNames({"w", "h"})
    ->Iterations(kStageIterations)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholeRequest)->Unit(benchmark::kMillisecond);

}  // namespace
