// The parametric rectifier: y = x for x >= 0, a * x for x <= 0, with one
// slope a for all channels or one per channel.
#pragma once

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class PReLULayer;

template <>
class PReLULayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;

  // Reads channel_shared and, when the description gave no slopes, makes a
  // zero 1 x 1 x 1 x n slope blob (n = 1 when shared, else the channels).
  void LayerSetUp(const std::vector<Blob<float>*>& bottom,
                  const std::vector<Blob<float>*>& top) override;
  // Safe in place: each element is read before it is written.
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  // The runtime keeps its own copy of the slopes.
  LayerCost Cost(const std::vector<Blob<float>*>& top) const override;
  int type() const override { return LayerParameter_LayerType_PRELU; }

  bool channel_shared() const { return channel_shared_; }

 private:
  bool channel_shared_ = true;
};

// The kernel the layer and the runtime's own PReLU layer share. slopes holds
// 1 value when shared, else channels values. in may equal out.
void preluForward(const float* in, float* out, int num, int channels, int spatial,
                  const float* slopes, bool shared);

}  // namespace caffe
