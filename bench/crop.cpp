// The crop request on a 12-megapixel input (working image 480 x 360) with
// five saliency boxes, two faces, three line boxes and a 28 x 28 map, for
// four aspects: the first request of an image (candidates built) and a
// repeat (candidates reused).
#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>
#include <vector>

#include "engine/cadrix_app.h"
#include "tests/support/test_boxes.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// One engine for the whole program: the image intake is not what is measured.
CadrixAPP& engine() {
  static CadrixAPP* app = [] {
    auto* e = new CadrixAPP();
    cv::Mat image(kHeight, kWidth, CV_8UC3);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    e->setImage(image);
    cv::Mat map(28, 28, CV_32FC1);
    for (int r = 0; r < 28; ++r) {
      for (int c = 0; c < 28; ++c) {
        // Two blobs of saliency over a faint background.
        const float d1 = (r - 9.0f) * (r - 9.0f) + (c - 18.0f) * (c - 18.0f);
        const float d2 = (r - 19.0f) * (r - 19.0f) + (c - 7.0f) * (c - 7.0f);
        map.at<float>(r, c) = 0.05f + 0.9f / (1.0f + d1 / 6.0f) + 0.6f / (1.0f + d2 / 4.0f);
      }
    }
    e->setFeaturemap(map);
    e->setSaliencyBox(
        {makeBox(2100, 500, 1000, 1100), makeBox(600, 1700, 800, 700), makeBox(2400, 800, 300, 400),
         makeBox(3300, 2200, 400, 300), makeBox(200, 200, 250, 180)},
        {makeBox(0, 2050, 3900, 1), makeBox(100, 2600, 2500, 1), makeBox(1500, 100, 1, 2000)});
    e->addFaceRoi(cv::Rect(2450, 700, 260, 300));
    e->addFaceRoi(cv::Rect(800, 1850, 200, 230));
    return e;
  }();
  return *app;
}

void BM_CropFirstRequest(benchmark::State& state) {
  CadrixAPP& e = engine();
  const int a = static_cast<int>(state.range(0)), b = static_cast<int>(state.range(1));
  for (auto _ : state) {
    e.cropCandidates.clear();  // as after a new image: the request builds them
    benchmark::DoNotOptimize(e.cadrix(a, b));
  }
}

void BM_CropRepeatRequest(benchmark::State& state) {
  CadrixAPP& e = engine();
  const int a = static_cast<int>(state.range(0)), b = static_cast<int>(state.range(1));
  e.cadrix(a, b);
  for (auto _ : state) benchmark::DoNotOptimize(e.cadrix(a, b));
}

void aspects(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"})->Args({1, 1})->Args({16, 9})->Args({9, 16})->Args({4, 3});
}

BENCHMARK(BM_CropFirstRequest)->Apply(aspects);
BENCHMARK(BM_CropRepeatRequest)->Apply(aspects);

}  // namespace
