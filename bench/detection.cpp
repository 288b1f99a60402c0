// One saliency detection on a 480 x 360 working image, whole and in its
// parts: resize and forward pass, map to merged boxes, and the fallback path
// (gradient map, its boxes and the line boxes).
//
// The network is the reference model when its files are found in
// model-files/ beside the benchmark's folder (or in CADRIX_MODEL_DIR), and
// otherwise a small network built in code whose layer 48 outputs a fixed map.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "engine/cadrix_app.h"
#include "engine/line_saliency.h"
#include "model/blob.h"
#include "model/net.h"
#include "tests/model/net_builder.h"
#include "tests/support/model_files.h"

namespace {

std::string modelDir() {
  if (const char* dir = std::getenv("CADRIX_MODEL_DIR")) return dir;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  std::string path(exe, static_cast<size_t>(n));
  path = path.substr(0, path.rfind('/'));  // bench/
  return path.substr(0, path.rfind('/')) + "/model-files";
}

struct Network {
  std::string deploy, train;
  std::unique_ptr<caffe::Net<float>> net;
  const char* kind = "";
};

Network& network() {
  static Network n = [] {
    Network made;
    const std::string dir = modelDir();
    if (readFile(dir + "/cadrix_saliency_deploy.prototxt", made.deploy) &&
        readFile(dir + "/cadrix_saliency_train", made.train)) {
      made.kind = "reference model";
    } else {
      std::vector<float> map(28 * 28, 0.05f);
      for (int y = 8; y < 16; ++y)
        for (int x = 10; x < 18; ++x) map[y * 28 + x] = 0.9f;
      auto model = cadrix::testnet::mapNet(map);
      made.deploy = model.deployBytes;
      made.train = model.trainBytes;
      made.kind = "network built in code";
    }
    made.net = std::make_unique<caffe::Net<float>>(made.deploy.data(),
                                                   static_cast<int>(made.deploy.size()));
    made.net->CopyTrainedLayersFrom(made.train.data(), static_cast<int>(made.train.size()));
    if (!made.net->loaded()) {
      std::fprintf(stderr, "the %s did not load\n", made.kind);
      std::abort();
    }
    std::fprintf(stderr, "network: %s\n", made.kind);
    return made;
  }();
  return n;
}

// A coloured, textured object on a textured background with a horizon.
cv::Mat photo() {
  cv::Mat img(360, 480, CV_8UC3);
  cv::RNG rng(3);
  rng.fill(img, cv::RNG::NORMAL, cv::Scalar(110, 120, 100), cv::Scalar(12, 12, 12));
  img(cv::Rect(40, 250, 400, 110)) -= cv::Scalar(50, 30, 60);
  cv::circle(img, cv::Point(220, 150), 60, cv::Scalar(30, 60, 220), cv::FILLED);
  return img;
}

class Engine {
 public:
  Engine() : image_(photo()) {
    engine_.net = network().net.get();
    engine_.setImage(image_);
  }
  ~Engine() { engine_.net = nullptr; }
  CadrixAPP& get() { return engine_; }

 private:
  cv::Mat image_;
  CadrixAPP engine_;
};

void BM_Detection(benchmark::State& state) {
  Engine engine;
  for (auto _ : state) benchmark::DoNotOptimize(engine.get().detectSaliencyMap());
  state.SetLabel(network().kind);
}
BENCHMARK(BM_Detection)->Unit(benchmark::kMillisecond);

// The network's share: the 112 x 112 input made from the working image, then
// one forward pass.
void BM_ResizeAndForward(benchmark::State& state) {
  Engine engine;
  caffe::Net<float>& net = *network().net;
  const cv::Mat& work = engine.get().procImg;
  for (auto _ : state) {
    cv::Mat small, floats, input;
    cv::resize(work, small, cv::Size(112, 112), 0, 0, cv::INTER_LINEAR);
    small.convertTo(floats, CV_32F, 1, 0);
    cv::subtract(floats, engine.get().meanPixel, input);
    std::vector<cv::Mat> planes;
    cv::split(input, planes);
    float* dst = net.input_blobs()[0]->mutable_cpu_data();
    for (const cv::Mat& p : planes) {
      std::memcpy(dst, p.ptr<float>(), sizeof(float) * 112 * 112);
      dst += 112 * 112;
    }
    net.Forward(net.input_blobs());
    benchmark::DoNotOptimize(net.top_vecs()[48][0]->cpu_data());
  }
  state.SetLabel(network().kind);
}
BENCHMARK(BM_ResizeAndForward)->Unit(benchmark::kMillisecond);

// Reading the map out of layer 48 and cutting and merging its boxes.
void BM_MapToBoxes(benchmark::State& state) {
  Engine engine;
  caffe::Net<float>& net = *network().net;
  engine.get().detectSaliencyMap();  // leaves the network's outputs in place
  CObjectDetection& detector = engine.get().detector;
  size_t boxes = 0;
  for (auto _ : state) {
    detector.init(net.top_vecs(), {48}, 1);
    std::vector<cv::Mat> maps = {detector.cumulatedMap(0, 28, 28)};
    auto cut = detector.extractBndBoxContour(maps, 112, 112, 0, 1, 480, 360, 0.2f, 0.5f);
    cut = detector.mergeOverlapBox(cut, 0.5f);
    boxes = cut.size();
    benchmark::DoNotOptimize(cut.data());
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(BM_MapToBoxes)->Unit(benchmark::kMicrosecond);

// What detection adds when the network finds nothing and there is no face.
void BM_Fallback(benchmark::State& state) {
  Engine engine;
  CObjectDetection& detector = engine.get().detector;
  detector.mapWidths = {28};
  detector.mapHeights = {28};
  const cv::Mat& work = engine.get().procImg;
  size_t boxes = 0, lines = 0;
  for (auto _ : state) {
    std::vector<cv::Mat> maps = {detector.getFeaturemapbyGradient(work, 28, 28)};
    auto cut = detector.extractBndBoxContour(maps, 112, 112, 0, 1, 480, 360, 0.2f, 0.5f);
    cut = detector.mergeOverlapBox(cut, 0.5f);
    const auto lineBoxes = extractLineSaliency(work, 480, 360);
    boxes = cut.size();
    lines = lineBoxes.size();
    benchmark::DoNotOptimize(lineBoxes.data());
  }
  state.counters["boxes"] = static_cast<double>(boxes);
  state.counters["lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_Fallback)->Unit(benchmark::kMillisecond);

}  // namespace
