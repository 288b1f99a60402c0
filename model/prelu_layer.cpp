/*
 * Applies the parametric rectifier on two paths that share one kernel, preluForward, so both
 * follow the same arithmetic. The Caffe-side layer must be set up before its forward pass, which
 * reads the slope blob that set-up creates when none was given. The runtime-side layer takes its
 * slopes from the layer parameters, compares their count with the channels when shapes are worked
 * out, and calls the kernel from run.
 */
#include "model/prelu_layer.h"

#include <cstddef>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <stdexcept>

#include "model/runtime_layers.h"

namespace caffe {

void PReLULayer<float>::LayerSetUp(const std::vector<Blob<float>*>& bottom,
                                   const std::vector<Blob<float>*>&) {
  channel_shared_ = layer_param_.prelu_param().channel_shared();
  const int n = channel_shared_ ? 1 : bottom[0]->channels();
  if (blobs_.empty()) blobs_.push_back(std::make_shared<Blob<float>>(1, 1, 1, n));
  required_counts_.assign(1, n);
  // Comes after the push above, so that a slope blob made here is counted too.
  param_propagate_down_.assign(blobs_.size(), true);
}

LayerCost PReLULayer<float>::Cost(const std::vector<Blob<float>*>& top) const {
  LayerCost cost = ElementwiseCost(top, 0);
  cost.keptBytes = 4 * int64_t{channel_shared_ ? 1 : bottom_shapes()[0].channels};
  return cost;
}

void PReLULayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                    const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  preluForward(in.cpu_data(), top[0]->mutable_cpu_data(), in.num(), in.channels(),
               in.height() * in.width(), blobs_[0]->cpu_data(), channel_shared_);
}

namespace {
// (x > 0 ? x : 0) + a * (x <= 0 ? x : 0) written as two selects so that NaN
// fails both comparisons and gives 0, and x is read before out is written.
inline float preluOne(float x, float a) {
  // At zero both selects hold, and a finite slope still gives 0. With a = 0.25, -2 gives -0.5 + 0
  // and 3 gives 0 + 3.
  const float pos = x >= 0.0f ? x : 0.0f;
  const float neg = x <= 0.0f ? a * x : 0.0f;
  return neg + pos;
}
}  // namespace

void preluForward(const float* in, float* out, int num, int channels, int spatial,
                  const float* slopes, bool shared) {
  if (shared) {
    const std::size_t n = static_cast<std::size_t>(num) * channels * spatial;
    const float a = slopes[0];
    for (std::size_t i = 0; i < n; ++i) out[i] = preluOne(in[i], a);
    return;
  }
  for (int b = 0; b < num; ++b) {
    for (int c = 0; c < channels; ++c) {
      const float a = slopes[c];
      // Start of one channel's run: with 3 channels of 4 values, b = 1 and c = 2 give (1 * 3 + 2)
      // * 4 = 20. The cast comes first so that the products are not computed in int.
      const std::size_t base = (static_cast<std::size_t>(b) * channels + c) * spatial;
      for (int i = 0; i < spatial; ++i) out[base + i] = preluOne(in[base + i], a);
    }
  }
}

namespace {

class RuntimePReLU : public RuntimeInPlaceLayer {
 public:
  explicit RuntimePReLU(const cv::dnn::LayerParams& params)
      : RuntimeInPlaceLayer(params), shared_(params.get<bool>("channel_shared", true)) {
    // run reads the slopes through a float pointer, so another element type must stop here.
    if (blobs.size() != 1 || blobs[0].type() != CV_32F)
      throw std::runtime_error("PReLU needs one slope blob");
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimePReLU>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int requiredOutputs,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>& internals) const override {
    // preluForward indexes slopes by channel without a bound, so too few are refused here; surplus
    // slopes are accepted and ignored.
    const int needed = shared_ ? 1 : nchwOf(inputs.at(0)).channels;
    if (static_cast<int>(blobs[0].total()) < needed)
      throw std::runtime_error("PReLU has fewer slopes than channels");
    return RuntimeInPlaceLayer::getMemoryShapes(inputs, requiredOutputs, outputs, internals);
  }

  void run(const cv::Mat& in, cv::Mat& out) override {
    const Nchw s = nchwOf(in);
    preluForward(in.ptr<float>(), out.ptr<float>(), s.num, s.channels, s.spatial,
                 blobs[0].ptr<float>(), shared_);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>&) const override {
    // Counts two operations per input value: 1 x 3 x 4 x 5 gives 120.
    return 2 * static_cast<int64>(cv::dnn::total(inputs.at(0)));
  }

 private:
  bool shared_;
};

}  // namespace

void registerRuntimePReLU() {
  cv::dnn::LayerFactory::registerLayer(kRuntimePReLU, RuntimePReLU::create);
}

}  // namespace caffe
