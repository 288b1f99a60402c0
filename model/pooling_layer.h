// Caffe's pooling: MAX or AVE over windows that Caffe places and clips its
// own way, with MAX's optional second output, the index of each maximum.
#pragma once

#include "model/layers.h"

namespace caffe {

template <typename Dtype>
class PoolingLayer;

// Output num x channels x pooled height x pooled width. The runtime's own
// pooling refuses kernels larger than the input, clips the last window only
// in a padded direction and has no mask of Caffe's kind, so this layer
// computes every pooling.
template <>
class PoolingLayer<float> : public Layer<float> {
 public:
  using Layer<float>::Layer;
  void LayerSetUp(const BlobVec& bottom, const BlobVec& top) override;
  void Reshape(const BlobVec& bottom, const BlobVec& top) override;
  void Forward_cpu(const BlobVec& bottom, const BlobVec& top) override;
  // Each output visits its window clipped to the input.
  LayerCost Cost(const BlobVec& top) const override;
  int type() const override { return LayerParameter_LayerType_POOLING; }
  int ExactNumBottomBlobs() const override { return 1; }
  int MinTopBlobs() const override { return 1; }
  // MAX may also output the mask.
  int MaxTopBlobs() const override {
    return layer_param_.pooling_param().pool() == PoolingParameter::MAX ? 2 : 1;
  }

  const WindowGeometry& geometry() const { return geometry_; }

 private:
  WindowGeometry geometry_;
};

// Caffe's output size in one direction: rounded up in single precision; with
// padding in either direction, a last window that would start in the far
// padding is dropped, in both directions. May come out below 1.
int64_t pooledSize(int64_t size, int pad, int kernel, int stride, bool padded);

// planes runs of height x width values each pooled into pooledH x pooledW.
// MAX windows start at -FLT_MAX and take a value only when it is greater, so
// a window outside the input gives -FLT_MAX and mask -1; mask, when given,
// receives the index within the plane as a float. AVE divides by the
// window's area clipped to the padded input, as Caffe does even where that
// is not positive.
void poolingForward(const float* in, float* out, float* mask, int planes, int height, int width,
                    int pooledH, int pooledW, const WindowGeometry& g, bool max);

}  // namespace caffe
