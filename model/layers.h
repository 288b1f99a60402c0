// The runtime's own layer types: their parameters, blob-count rules, output
// shapes and parameter blobs, as Caffe sets them up. Their arithmetic runs in
// the network runtime underneath (net_runtime.cpp translates them). Eltwise,
// LRN, Pooling, Power and Softmax compute in our own layers (eltwise_layer.h
// and so on), whose rules the runtime's layers do not all follow.
#pragma once

#include "model/layer.h"

namespace caffe {

using BlobVec = std::vector<Blob<float>*>;

// Kernel, padding and stride of a convolution or pooling window, resolved
// from the single and the per-direction fields.
struct WindowGeometry {
  int kernelH = 0, kernelW = 0;
  int padH = 0, padW = 0;
  int strideH = 1, strideW = 1;
};

// Caffe's rules for kernel_size / kernel_h+kernel_w, pad / pad_h+pad_w and
// stride / stride_h+stride_w; a global pooling takes no kernel here.
WindowGeometry resolveWindow(const ConvolutionParameter& p, const Layer<float>& layer);
WindowGeometry resolveWindow(const PoolingParameter& p, const Layer<float>& layer, bool global);

template <typename Dtype>
class AbsValLayer;
template <>
class AbsValLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  // The runtime computes it a plane at a time, as ReLU, BNLL, Sigmoid and TanH.
  LayerCost Cost(const BlobVec& top) const override { return PlanewiseCost(top, 0); }
  int type() const override { return LayerParameter_LayerType_ABSVAL; }
};

template <typename Dtype>
class BNLLLayer;
template <>
class BNLLLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  // log(1 + exp(x)): two functions per value.
  LayerCost Cost(const BlobVec& top) const override {
    return PlanewiseCost(top, 2 * kFunctionOperations);
  }
  int type() const override { return LayerParameter_LayerType_BNLL; }
};

template <typename Dtype>
class ReLULayer;
template <>
class ReLULayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  // The runtime computes x for positive x whatever the slope, where Caffe's
  // max(x, 0) + slope * min(x, 0) turns NaN with an infinite one.
  void LayerSetUp(const BlobVec& bottom, const BlobVec& top) override;
  LayerCost Cost(const BlobVec& top) const override { return PlanewiseCost(top, 0); }
  int type() const override { return LayerParameter_LayerType_RELU; }
};

template <typename Dtype>
class SigmoidLayer;
template <>
class SigmoidLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  LayerCost Cost(const BlobVec& top) const override {
    return PlanewiseCost(top, kFunctionOperations);
  }
  int type() const override { return LayerParameter_LayerType_SIGMOID; }
};

template <typename Dtype>
class TanHLayer;
template <>
class TanHLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  LayerCost Cost(const BlobVec& top) const override {
    return PlanewiseCost(top, kFunctionOperations);
  }
  int type() const override { return LayerParameter_LayerType_TANH; }
};

template <typename Dtype>
class ConcatLayer;
template <>
class ConcatLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_CONCAT; }
  int MinBottomBlobs() const override { return 2; }
  int ExactNumTopBlobs() const override { return 1; }
};

template <typename Dtype>
class ConvolutionLayer;
template <>
class ConvolutionLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const BlobVec& bottom, const BlobVec& top) override;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  // The runtime's own work: see convolution_plan.h.
  LayerCost Cost(const BlobVec& top) const override;
  int type() const override { return LayerParameter_LayerType_CONVOLUTION; }
  // Several inputs of one shape, each convolved with the same filters into
  // the output of the same index.
  int MinBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 1; }
  bool EqualNumBottomTopBlobs() const override { return true; }

  const WindowGeometry& geometry() const { return geometry_; }

 private:
  WindowGeometry geometry_;
};

template <typename Dtype>
class FlattenLayer;
template <>
class FlattenLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_FLATTEN; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }
};

template <typename Dtype>
class InnerProductLayer;
template <>
class InnerProductLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const BlobVec& bottom, const BlobVec& top) override;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  // Computed as a convolution whose kernel is the whole input.
  LayerCost Cost(const BlobVec& top) const override;
  int type() const override { return LayerParameter_LayerType_INNER_PRODUCT; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }
};

template <typename Dtype>
class SplitLayer;
template <>
class SplitLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_SPLIT; }
  int ExactNumBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 1; }
};

template <typename Dtype>
class SliceLayer;
template <>
class SliceLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_SLICE; }
  int ExactNumBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 2; }
};

}  // namespace caffe
