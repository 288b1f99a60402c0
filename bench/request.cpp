// A whole request through the flat interface on a 12-megapixel ARGB image:
// the image setter, the object rectangle (saliency detection with its one
// forward pass) and the crops for 1:1, 16:9 and 9:16, each stage on its own
// and all together; the feature map at the input size; the setter for YUV
// 4:2:0. The setters' ConvertThenScale cases beside them convert the whole
// image, then scale it, for comparison, and report the heap peak of one
// call (peak_bytes) against the working image (working_bytes). The
// reference model is read from the build tree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "convert/image_converter.h"
#include "engine/cadrix_app.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "memory/peak_allocation.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
constexpr int kArgb32 = 4096;
constexpr int kYuv420sp = 1024;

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

// The same picture as semi-planar YUV 4:2:0: luma, then V, U pairs.
const std::vector<unsigned char>& yuvPicture() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> b(
        static_cast<size_t>(ImageConverter::imageDataSize(kYuv420sp, kWidth, kHeight)));
    const std::vector<int>& argb = picture();
    unsigned char* chroma = b.data() + static_cast<size_t>(kWidth) * kHeight;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const unsigned p = static_cast<unsigned>(argb[static_cast<size_t>(y) * kWidth + x]);
        const int r = (p >> 16) & 255, g = (p >> 8) & 255, bl = p & 255;
        b[static_cast<size_t>(y) * kWidth + x] =
            static_cast<unsigned char>((77 * r + 150 * g + 29 * bl) >> 8);
        if (x % 2 == 0 && y % 2 == 0) {
          unsigned char* pair = chroma + static_cast<size_t>(y / 2) * kWidth + x;
          pair[0] = static_cast<unsigned char>(128 + ((128 * r - 107 * g - 21 * bl) >> 8));
          pair[1] = static_cast<unsigned char>(128 + ((-43 * r - 85 * g + 128 * bl) >> 8));
        }
      }
    }
    return b;
  }();
  return bytes;
}

void setImage(CadrixAPP* e) {
  if (vorx_Cadrix_SetIntImage(e, picture().data(), kWidth, kHeight, kArgb32) == 0) std::abort();
}

// The convert-then-scale road the setters are compared with: the whole
// image converted into a BGR copy, which setImage then scales.
void convertThenScale(CadrixAPP* e, int format) {
  e->releaseImage();
  cv::Mat bgr(kHeight, kWidth, CV_8UC3);
  if (format == kArgb32) {
    ImageConverter::convert_ARGB32_to_BGR24(picture().data(), bgr.data, kWidth, kHeight);
  } else {
    ImageConverter::convert_wideYUV420SP_to_BGR24(yuvPicture().data(), bgr.data, kWidth, kHeight);
  }
  if (!e->setImage(bgr)) std::abort();
}

// The heap peak of one call on an engine that holds no image before it.
void reportPeak(benchmark::State& state, CadrixAPP* e, const std::function<void()>& set) {
  e->releaseImage();
  state.counters["peak_bytes"] = static_cast<double>(bench::peakBytesDuring(set));
  state.counters["working_bytes"] = static_cast<double>(e->procImg.total() * e->procImg.elemSize());
}

void BM_SetIntImage(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  for (auto _ : state) setImage(e);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
  reportPeak(state, e, [e] { setImage(e); });
}

void BM_SetIntImage_ConvertThenScale(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  for (auto _ : state) convertThenScale(e, kArgb32);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
  reportPeak(state, e, [e] { convertThenScale(e, kArgb32); });
}

void setYuvImage(CadrixAPP* e) {
  if (vorx_Cadrix_SetByteImage(e, yuvPicture().data(), kWidth, kHeight, kYuv420sp) == 0) {
    std::abort();
  }
}

void BM_SetByteImage_Yuv420sp(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  for (auto _ : state) setYuvImage(e);
  reportPeak(state, e, [e] { setYuvImage(e); });
}

void BM_SetByteImage_Yuv420sp_ConvertThenScale(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  for (auto _ : state) convertThenScale(e, kYuv420sp);
  reportPeak(state, e, [e] { convertThenScale(e, kYuv420sp); });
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

void request(CadrixAPP* e, const std::function<void()>& set) {
  int rect[4];
  set();
  benchmark::DoNotOptimize(vorx_Cadrix_findObjectRect(e, rect));
  benchmark::DoNotOptimize(vorx_Cadrix_getCrop(e, 1, 1, rect));
  benchmark::DoNotOptimize(vorx_Cadrix_getCrop(e, 16, 9, rect));
  benchmark::DoNotOptimize(vorx_Cadrix_getCrop(e, 9, 16, rect));
}

void BM_WholeRequest(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  for (auto _ : state) request(e, [e] { setImage(e); });
}

void BM_WholeRequest_ConvertThenScale(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  for (auto _ : state) request(e, [e] { convertThenScale(e, kArgb32); });
}

// The 8-bit map at the input size into the caller's 12 MB, on an image whose
// saliency map is held.
void BM_MakeFeatureMap(benchmark::State& state) {
  CadrixAPP* e = engine(state);
  if (!e) return;
  setImage(e);
  int rect[4];
  vorx_Cadrix_findObjectRect(e, rect);
  std::vector<unsigned char> map(static_cast<size_t>(kWidth) * kHeight, 1);
  for (auto _ : state) {
    if (vorx_Cadrix_makeFeatureMap(e, map.data()) != 0) std::abort();
    benchmark::ClobberMemory();
  }
  state.counters["peak_bytes"] = static_cast<double>(
      bench::peakBytesDuring([&] { vorx_Cadrix_makeFeatureMap(e, map.data()); }));
}

BENCHMARK(BM_SetIntImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetIntImage_ConvertThenScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetByteImage_Yuv420sp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetByteImage_Yuv420sp_ConvertThenScale)->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_WholeRequest_ConvertThenScale)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeFeatureMap)->Unit(benchmark::kMillisecond);

}  // namespace
