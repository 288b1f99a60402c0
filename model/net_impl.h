// The network's insides: the layers as built, their blobs, and the runtime
// network that computes them. Internal to model/ (and its benchmarks).
#pragma once

#include <memory>
#include <opencv2/dnn.hpp>
#include <string>
#include <utility>
#include <vector>

#include "model/layer.h"
#include "model/net.h"

namespace caffe {

struct Net<float>::Impl {
  bool loaded = false;
  std::string error;

  // Layers as built, split layers included; index i is runtime layer id i+1.
  std::vector<std::shared_ptr<Layer<float>>> layers;
  std::vector<std::string> layerNames;
  std::vector<int> layerTypes;
  std::vector<std::vector<Blob<float>*>> bottomVecs, topVecs;
  std::vector<std::vector<int>> bottomIds, topIds;
  std::vector<std::vector<float>> lossWeights;  // per layer, per top

  // Blobs by id; an in-place output reuses its input's id.
  std::vector<std::shared_ptr<Blob<float>>> blobs;
  std::vector<std::string> blobNames;
  std::vector<int> inputIds;
  std::vector<Blob<float>*> inputs;
  std::vector<Blob<float>*> outputs;

  // The runtime network and the outputs one forward pass asks it for: the
  // last writer of every blob, so that each blob of top_vecs() is filled.
  bool hasRuntime = false;
  // A pass that failed may leave the runtime without its inputs or half
  // allocated: it is built again before the next pass.
  bool runtimeBroken = false;
  // Null until built: an empty network holds no memory of the runtime's.
  std::unique_ptr<cv::dnn::Net> runtime;
  std::vector<int> runtimeInputs;  // which inputs the runtime reads, in its order
  std::vector<cv::String> runtimeInputNames;
  std::vector<cv::String> requested;
  std::vector<int> requestedBlob;
  std::vector<cv::Mat> results;
  cv::String lastRuntimeLayer;  // the last layer's runtime name

  std::vector<std::shared_ptr<Blob<float>>> noBlobs;

  // Builds from param, which it filters and splits in place.
  void init(NetParameter& param);
  void copyTrainedLayers(const NetParameter& param);
  void forward(const std::vector<Blob<float>*>& bottom, float* loss);
  // Records a failed pass: error() tells why, and the runtime is built again
  // before the next pass.
  void passFailed(const char* why) noexcept;
  // Builds runtime from the layers and their current parameter blobs.
  void buildRuntime();
  // What one pass costs, as counted against the budgets of net_limits.h.
  struct PassCost {
    double operations = 0;
    double bytes = 0;
    size_t costliest = 0, largest = 0;  // the layers of most operations and most bytes
    double costliestOperations = 0, largestBytes = 0;
  };
  PassCost passCost() const;
  // Refuses a network whose pass passes a budget.
  void checkBudgets() const;
  // Drops everything, leaving a network that is not loaded.
  void fail(const char* why) noexcept;
};

}  // namespace caffe
