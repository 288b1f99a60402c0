// A layer of the network as Caffe defines it: its parameters, its parameter
// blobs, its blob-count rules and its output shapes. The arithmetic runs in
// the runtime underneath (see net.cpp); our own layers also compute here.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/blob.h"
#include "model/caffe.pb.h"

namespace caffe {

template <typename Dtype>
class Layer;

template <>
class Layer<float> {
 public:
  explicit Layer(const LayerParameter& param);
  virtual ~Layer() = default;
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Checks the blob counts, records the input shapes, then LayerSetUp, then
  // Reshape. Throws std::runtime_error when the layer does not fit its inputs.
  void SetUp(const std::vector<Blob<float>*>& bottom, const std::vector<Blob<float>*>& top);

  virtual void LayerSetUp(const std::vector<Blob<float>*>& bottom,
                          const std::vector<Blob<float>*>& top);
  // Shapes the outputs from the inputs.
  virtual void Reshape(const std::vector<Blob<float>*>& bottom,
                       const std::vector<Blob<float>*>& top) = 0;
  // Computes the outputs; only our own layers implement it (the runtime
  // underneath computes the rest).
  virtual void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                           const std::vector<Blob<float>*>& top);

  // The LayerParameter::LayerType number.
  virtual int type() const = 0;
  virtual int ExactNumBottomBlobs() const { return -1; }
  virtual int MinBottomBlobs() const { return -1; }
  virtual int MaxBottomBlobs() const { return -1; }
  virtual int ExactNumTopBlobs() const { return -1; }
  virtual int MinTopBlobs() const { return -1; }
  virtual int MaxTopBlobs() const { return -1; }
  virtual bool EqualNumBottomTopBlobs() const { return false; }

  const LayerParameter& layer_param() const { return layer_param_; }
  std::vector<std::shared_ptr<Blob<float>>>& blobs() { return blobs_; }
  const std::vector<std::shared_ptr<Blob<float>>>& blobs() const { return blobs_; }
  // Value counts the computation reads from each parameter blob, known after
  // SetUp; a blob copied in later must hold at least that many values.
  const std::vector<int>& required_counts() const { return required_counts_; }
  // The inputs' shapes as SetUp found them: an output computed in place
  // takes its input's blob, which set-up then reshapes.
  const std::vector<BlobShape>& bottom_shapes() const { return bottom_shapes_; }

 protected:
  void CheckBlobCounts(const std::vector<Blob<float>*>& bottom,
                       const std::vector<Blob<float>*>& top) const;

  LayerParameter layer_param_;
  std::vector<std::shared_ptr<Blob<float>>> blobs_;
  std::vector<int> required_counts_;
  std::vector<BlobShape> bottom_shapes_;
  std::vector<bool> param_propagate_down_;
};

// One input, one output of the input's shape.
template <typename Dtype>
class NeuronLayer;

template <>
class NeuronLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void Reshape(const std::vector<Blob<float>*>& bottom,
               const std::vector<Blob<float>*>& top) override;
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }
};

}  // namespace caffe
