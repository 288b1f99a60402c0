// Caffe's softmax over channels, at each item and position: the channels'
// maximum is subtracted before the exponentials are summed.
#pragma once

#include <cstdint>

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class SoftmaxLayer;

// Our own, because the runtime's softmax lets a NaN or infinite input pass
// over the other channels of its position, where Caffe's sum turns them all
// NaN.
template <>
class SoftmaxLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  // A maximum, an exp, a sum and a division per value, and the loops of
  // each item, with the maxima and sums of an item's positions held while
  // it runs.
  LayerCost Cost(const std::vector<Blob<float>*>& top) const override {
    const BlobShape& in = bottom_shapes()[0];
    LayerCost cost = ElementwiseCost(top, kFunctionOperations + 3);
    cost.operations += static_cast<double>(in.num) * kPlaneOperations;
    cost.scratchBytes = 2 * 4 * int64_t{in.height} * in.width;
    return cost;
  }
  int type() const override { return LayerParameter_LayerType_SOFTMAX; }
};

// Safe in place.
void softmaxForward(const float* in, float* out, int num, int channels, int spatial);

}  // namespace caffe
