// A layer of the network as Caffe defines it: its parameters, its parameter
// blobs, its blob-count rules and its output shapes. The arithmetic runs in
// the runtime underneath (see net.cpp); our own layers also compute here.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/blob.h"
#include "model/caffe.pb.h"

namespace caffe {

// What one forward pass of a layer costs the runtime. An operation is a
// multiply-add, a comparison or a value read or written, all roughly alike
// in time; a function such as exp, log or pow counts kFunctionOperations.
struct LayerCost {
  double operations = 0;
  int64_t keptBytes = 0;     // held beside the network's blobs, such as copies of weights
  int64_t scratchBytes = 0;  // held only while the layer runs
};
constexpr double kFunctionOperations = 8;
// A loop over a row of a window, or over a plane, also costs a few
// operations of its own however short the row.
constexpr double kRowOperations = 4;
// The loops of a layer over each plane (or each item) it computes cost about
// this many operations however small the plane: 15 to 20 ns for a plane of
// one value, on the machines this is built on.
constexpr double kPlaneOperations = 16;

template <typename Dtype>
class Layer;

template <>
class Layer<float> {
 public:
  // Takes param over: moved in, a layer's parameters cost no allocation
  // that could fail half way.
  explicit Layer(LayerParameter param);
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

  // The cost of one forward pass, from the inputs' shapes as set-up found
  // them and the outputs as built. By default one operation per value read
  // or written.
  virtual LayerCost Cost(const std::vector<Blob<float>*>& top) const;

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
  // Values of the inputs as set-up found them, and of the outputs.
  double ValuesIn() const;
  static double ValuesOf(const std::vector<Blob<float>*>& top);
  // The default cost plus perValue more operations for each input value.
  LayerCost ElementwiseCost(const std::vector<Blob<float>*>& top, double perValue) const;
  // Planes of the inputs as set-up found them: items times channels.
  double PlanesIn() const;
  // ElementwiseCost for a layer computed a plane at a time, whose loops cost
  // kPlaneOperations a plane.
  LayerCost PlanewiseCost(const std::vector<Blob<float>*>& top, double perValue) const;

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
