// Caffe's ArgMax: per item, the indices of the top_k largest values over
// channels x height x width, and with out_max_val those values too.
#pragma once

#include <cstdint>

#include "model/layer.h"

namespace caffe {

template <typename Dtype>
class ArgMaxLayer;

// Output num x 1 x top_k x 1, or num x 2 x top_k x 1 with the values in
// channel 1. Of equal values the larger index ranks first; NaN ranks last.
template <>
class ArgMaxLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const std::vector<Blob<float>*>& bottom,
                  const std::vector<Blob<float>*>& top) override;
  void Reshape(const std::vector<Blob<float>*>& bottom,
               const std::vector<Blob<float>*>& top) override;
  void Forward_cpu(const std::vector<Blob<float>*>& bottom,
                   const std::vector<Blob<float>*>& top) override;
  // Each item's top k found as argmaxForward finds them.
  LayerCost Cost(const std::vector<Blob<float>*>& top) const override;
  int type() const override { return LayerParameter_LayerType_ARGMAX; }
  int ExactNumBottomBlobs() const override { return 1; }
  int ExactNumTopBlobs() const override { return 1; }

 private:
  bool outMaxVal_ = false;
  int topK_ = 1;
};

// The kernel shared with the runtime's layer. out holds num x (1 or 2) x topK.
// Up to kArgmaxHeapTopK it keeps a heap of the best values of an item; past
// it, where a heap would outgrow the cache and its every step miss, it
// selects and sorts by radix, in passes whose cost does not depend on the
// order of the values.
void argmaxForward(const float* in, float* out, int num, int dim, int topK, bool outMaxVal);
constexpr int kArgmaxHeapTopK = 64;
// The memory argmaxForward works in, for one item at a time.
int64_t argmaxScratchBytes(int topK);

}  // namespace caffe
