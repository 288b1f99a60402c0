// Reading the model files that the build writes, for tests and benchmarks.
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "model/net.h"

inline bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The network of the model files in `dir`, or null when they are missing or
// do not load.
inline std::unique_ptr<caffe::Net<float>> loadModelFrom(const std::string& dir) {
  std::string deploy, train;
  if (!readFile(dir + "/cadrix_saliency_deploy.prototxt", deploy) ||
      !readFile(dir + "/cadrix_saliency_train", train)) {
    return nullptr;
  }
  auto net = std::make_unique<caffe::Net<float>>(deploy.data(), static_cast<int>(deploy.size()));
  net->CopyTrainedLayersFrom(train.data(), static_cast<int>(train.size()));
  if (!net->loaded()) return nullptr;
  return net;
}
