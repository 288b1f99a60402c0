// Caffe's Eltwise: the product, the (weighted) sum or the maximum of inputs
// of one shape, value by value.
#pragma once

#include <cstddef>

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class EltwiseLayer;

// Our own, because the runtime's maximum keeps a NaN of the first input
// where Caffe's takes the second (and refuses coefficients, which Caffe
// ignores for MAX).
template <>
class EltwiseLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const std::vector<Blob<float>*>& bottom,
                  const std::vector<Blob<float>*>& top) override;
  void Reshape(const std::vector<Blob<float>*>& bottom,
               const std::vector<Blob<float>*>& top) override;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  int type() const override { return LayerParameter_LayerType_ELTWISE; }
  int MinBottomBlobs() const override { return 2; }
  int ExactNumTopBlobs() const override { return 1; }
};

// coeffs holds one value per input (SUM only). out may be one of the inputs
// except the first, which every operation reads after writing out once.
void eltwiseForward(const std::vector<const float*>& in, float* out, std::size_t count,
                    EltwiseParameter::EltwiseOp op, const std::vector<float>& coeffs);

}  // namespace caffe
