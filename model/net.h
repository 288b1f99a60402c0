// The saliency network: built from a description buffer, weights copied in
// from a second buffer, run forward on the CPU.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/blob.h"

namespace caffe {

class NetParameter;

template <typename Dtype>
class Net;

template <>
class Net<float> {
 public:
  // Parses a NetParameter from buf and builds the network. Nothing throws:
  // when the description does not parse or does not build, loaded() is
  // false and the network has no layers, no inputs and no outputs.
  Net(char* buf, int len);
  explicit Net(const NetParameter& param);
  virtual ~Net();
  Net(const Net&) = delete;
  Net& operator=(const Net&) = delete;

  // Parses a NetParameter from buf and copies its parameter blobs into the
  // layers by layer name. When the buffer does not parse or the weights do
  // not fit the layers, loaded() turns false and the network is emptied.
  void CopyTrainedLayersFrom(char* buf, int len);
  void CopyTrainedLayersFrom(const NetParameter& param);

  // False once a build or a weight copy failed; a network that is not
  // loaded has no layers and must not be used.
  bool loaded() const;
  // Why the last build, copy or forward pass failed; empty when none did.
  const std::string& error() const;

  const std::vector<Blob<float>*>& input_blobs() const;
  // One entry per layer as built (split layers included), each that layer's
  // output blobs. An in-place layer's output is the same blob as its input.
  const std::vector<std::vector<Blob<float>*>>& top_vecs() const;
  const std::vector<std::vector<Blob<float>*>>& bottom_vecs() const;
  const std::vector<Blob<float>*>& output_blobs() const;

  // Copies bottom into the input blobs (unless they are the input blobs
  // themselves), runs one pass and returns the network's outputs. After it,
  // every blob of top_vecs() holds the value of the last layer that wrote it.
  // loss, when given, receives the sum over outputs with a loss_weight of
  // weight x sum of the output's values (0 for networks without one).
  // Nothing throws. A pass that fails (a bottom that does not fit the
  // inputs, memory that runs out) sets error(), which is empty after a pass
  // that succeeded; the outputs then hold nothing of use, and the next pass
  // computes afresh.
  const std::vector<Blob<float>*>& Forward(const std::vector<Blob<float>*>& bottom,
                                           float* loss = nullptr);

  int num_layers() const;
  const std::vector<std::string>& layer_names() const;
  // The LayerParameter type number of each layer as built.
  const std::vector<int>& layer_types() const;
  // The parameter blobs of layer i (weights, biases, slopes).
  const std::vector<std::shared_ptr<Blob<float>>>& layer_blobs(int i) const;

  struct Impl;
  // For benchmarks and tests that compare against the runtime underneath.
  Impl* impl() { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace caffe
