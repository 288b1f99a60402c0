// Caffe's Power: y = (shift + scale * x) ^ power, each step in single
// precision; with scale or power 0 the input is not read at all.
#pragma once

#include <cstddef>

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class PowerLayer;

// Our own, because the runtime's Power reads the input even when scale is
// 0, so NaN or infinite inputs would not give Caffe's constant.
template <>
class PowerLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  // A pow per value unless the power is 1.
  LayerCost Cost(const std::vector<Blob<float>*>& top) const override {
    return ElementwiseCost(top,
                           layer_param_.power_param().power() == 1.0f ? 0 : kFunctionOperations);
  }
  int type() const override { return LayerParameter_LayerType_POWER; }
};

// scale * power == 0 fills 1 (power 0) or shift ^ power. Safe in place.
void powerForward(const float* in, float* out, std::size_t count, float power, float scale,
                  float shift);

}  // namespace caffe
