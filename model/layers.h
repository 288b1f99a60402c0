// The runtime's own layer types: their parameters, blob-count rules, output
// shapes and parameter blobs, as Caffe sets them up. Their arithmetic runs in
// the network runtime underneath (net_runtime.cpp translates them).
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

template <typename Dtype>
class AbsValLayer;
template <>
class AbsValLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  int type() const override { return LayerParameter_LayerType_ABSVAL; }
};

template <typename Dtype>
class BNLLLayer;
template <>
class BNLLLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  int type() const override { return LayerParameter_LayerType_BNLL; }
};

template <typename Dtype>
class PowerLayer;
template <>
class PowerLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  int type() const override { return LayerParameter_LayerType_POWER; }
};

template <typename Dtype>
class ReLULayer;
template <>
class ReLULayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  int type() const override { return LayerParameter_LayerType_RELU; }
};

template <typename Dtype>
class SigmoidLayer;
template <>
class SigmoidLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  int type() const override { return LayerParameter_LayerType_SIGMOID; }
};

template <typename Dtype>
class TanHLayer;
template <>
class TanHLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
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
  int type() const override { return LayerParameter_LayerType_CONVOLUTION; }
  // The runtime underneath convolves one input per layer.
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

  const WindowGeometry& geometry() const { return geometry_; }

 private:
  WindowGeometry geometry_;
};

template <typename Dtype>
class EltwiseLayer;
template <>
class EltwiseLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const BlobVec& bottom, const BlobVec& top) override;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_ELTWISE; }
  int MinBottomBlobs() const override { return 2; }
  int ExactNumTopBlobs() const override { return 1; }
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
  int type() const override { return LayerParameter_LayerType_INNER_PRODUCT; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }
};

template <typename Dtype>
class LRNLayer;
template <>
class LRNLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const BlobVec& bottom, const BlobVec& top) override;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_LRN; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }
};

template <typename Dtype>
class PoolingLayer;
template <>
class PoolingLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const BlobVec& bottom, const BlobVec& top) override;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_POOLING; }
  // The runtime underneath gives no Caffe-style max mask, so one output.
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

  const WindowGeometry& geometry() const { return geometry_; }

 private:
  WindowGeometry geometry_;
};

template <typename Dtype>
class SoftmaxLayer;
template <>
class SoftmaxLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  int type() const override { return LayerParameter_LayerType_SOFTMAX; }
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
