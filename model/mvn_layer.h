// Mean-variance normalisation as this model format defines it: per item and
// channel (or per item across channels), y = (x - mean) / (sqrt(var) + eps)
// with eps = 1e-10 and var = E(x^2) - E(x)^2, or y = x - mean without the
// variance.
#pragma once

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class MVNLayer;

template <>
class MVNLayer<float> : public NeuronLayer<float> {
 public:
  using NeuronLayer<float>::NeuronLayer;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  // Sums, squares and a division per value, and the loops of each run
  // normalised on its own.
  LayerCost Cost(const std::vector<Blob<float>*>& top) const override {
    LayerCost cost = ElementwiseCost(top, 3);
    const double runs =
        layer_param_.mvn_param().across_channels() ? bottom_shapes()[0].num : PlanesIn();
    cost.operations += runs * kPlaneOperations;
    return cost;
  }
  int type() const override { return LayerParameter_LayerType_MVN; }
};

constexpr float kMvnEps = 1e-10f;

// groups runs of dim consecutive values each normalised on their own. Safe
// in place.
void mvnForward(const float* in, float* out, int groups, int dim, bool normalizeVariance);

}  // namespace caffe
