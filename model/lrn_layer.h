// Caffe's local response normalisation. Across channels:
//   y = x * (k + alpha / n * sum of x^2 over the n channels around x) ^ -beta;
// within a channel (k unused):
//   y = x * (1 + alpha / n^2 * sum of x^2 over the n x n window) ^ -beta,
// the windows clipped to the input.
#pragma once

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class LRNLayer;

// Our own, because with the runtime's LRN one NaN in the input spoils every
// output. Each output here reads only its own window.
template <>
class LRNLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const std::vector<Blob<float>*>& bottom,
                  const std::vector<Blob<float>*>& top) override;
  void Reshape(const std::vector<Blob<float>*>& bottom,
               const std::vector<Blob<float>*>& top) override;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  // Each output sums the squares of its window, clipped to the input, and
  // takes one pow.
  LayerCost Cost(const std::vector<Blob<float>*>& top) const override;
  int type() const override { return LayerParameter_LayerType_LRN; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }
};

struct LrnSettings {
  int size = 5;
  float alpha = 1.0f;
  float beta = 0.75f;
  float k = 1.0f;
  bool withinChannel = false;
};

// in and out must not overlap.
void lrnForward(const float* in, float* out, int num, int channels, int height, int width,
                const LrnSettings& s);

}  // namespace caffe
