// Threshold: y = 1 where x > threshold, else 0 (NaN gives 0).
#pragma once

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class ThresholdLayer;

template <>
class ThresholdLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  int type() const override { return LayerParameter_LayerType_THRESHOLD; }
};

// Safe in place.
void thresholdForward(const float* in, float* out, std::size_t count, float threshold);

}  // namespace caffe
