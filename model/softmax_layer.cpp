/*
 * Computes softmax over the channels in one free function that two layers share. The blob layer's
 * Forward_cpu hands it raw buffers and the shape of its first bottom; RuntimeSoftmax does the same
 * with the matrices of the network runtime. registerRuntimeSoftmax must run before a network that
 * names kRuntimeSoftmax is built, since the layer factory finds the class through it.
 */
#include "model/softmax_layer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <vector>

#include "model/runtime_layers.h"

namespace caffe {

void SoftmaxLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                      const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  softmaxForward(in.cpu_data(), top[0]->mutable_cpu_data(), in.num(), in.channels(),
                 in.height() * in.width());
}

void softmaxForward(const float* in, float* out, int num, int channels, int spatial) {
  // Both vectors hold one value per position and are reused from item to item. Inputs 1 and 3 in
  // the two channels of a position give the maximum 3, exponentials 0.135 and 1, the sum 1.135 and
  // outputs 0.119 and 0.881.
  std::vector<float> top(static_cast<std::size_t>(spatial)), sum(top.size());
  for (int n = 0; n < num; ++n) {
    const float* x = in + static_cast<std::size_t>(n) * channels * spatial;
    float* y = out + static_cast<std::size_t>(n) * channels * spatial;
    // std::max keeps its first argument against a NaN, as in Caffe: a NaN
    // in channel 0 is the maximum, elsewhere it is passed over; either way
    // the sum below turns NaN.
    std::copy(x, x + spatial, top.begin());
    for (int c = 1; c < channels; ++c)
      for (int i = 0; i < spatial; ++i) top[i] = std::max(top[i], x[c * spatial + i]);
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < spatial; ++i) {
        // For finite inputs the exponent is at most 0, so exp cannot overflow. The maxima are
        // already taken and x is read before y is written, so in and out may be one buffer.
        y[c * spatial + i] = std::exp(x[c * spatial + i] - top[i]);
        sum[i] += y[c * spatial + i];
      }
    for (int c = 0; c < channels; ++c)
      for (int i = 0; i < spatial; ++i) y[c * spatial + i] /= sum[i];
  }
}

namespace {

class RuntimeSoftmax : public RuntimeInPlaceLayer {
 public:
  explicit RuntimeSoftmax(const cv::dnn::LayerParams& params) : RuntimeInPlaceLayer(params) {}

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimeSoftmax>(params);
  }

  void run(const cv::Mat& in, cv::Mat& out) override {
    const Nchw s = nchwOf(in);
    softmaxForward(in.ptr<float>(), out.ptr<float>(), s.num, s.channels, s.spatial);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>&) const override {
    return 4 * static_cast<int64>(cv::dnn::total(inputs.at(0)));
  }
};

}  // namespace

void registerRuntimeSoftmax() {
  cv::dnn::LayerFactory::registerLayer(kRuntimeSoftmax, RuntimeSoftmax::create);
}

}  // namespace caffe
