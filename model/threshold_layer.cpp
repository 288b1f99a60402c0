/*
 * Turns values into 1 or 0 by comparing them with a threshold, in one loop that a blob layer and a
 * runtime layer share. The blob layer reads the threshold from its layer parameter on each call,
 * while the runtime layer keeps the one it was constructed with.
 */
#include "model/threshold_layer.h"

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include "model/runtime_layers.h"

namespace caffe {

void ThresholdLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                        const std::vector<Blob<float>*>& top) {
  thresholdForward(bottom[0]->cpu_data(), top[0]->mutable_cpu_data(),
                   static_cast<std::size_t>(bottom[0]->count()),
                   layer_param_.threshold_param().threshold());
}

void thresholdForward(const float* in, float* out, std::size_t count, float threshold) {
  // The comparison is strict: with threshold 0.5 the inputs 0.25, 0.5 and 0.75 give 0, 0 and 1.
  for (std::size_t i = 0; i < count; ++i) out[i] = in[i] > threshold ? 1.0f : 0.0f;
}

namespace {

class RuntimeThreshold : public RuntimeInPlaceLayer {
 public:
  // Without a "threshold" entry the limit is 0, so positive values give 1.
  explicit RuntimeThreshold(const cv::dnn::LayerParams& params)
      : RuntimeInPlaceLayer(params), threshold_(params.get<float>("threshold", 0.0f)) {}

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimeThreshold>(params);
  }

  void run(const cv::Mat& in, cv::Mat& out) override {
    thresholdForward(in.ptr<float>(), out.ptr<float>(), in.total(), threshold_);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>&) const override {
    return static_cast<int64>(cv::dnn::total(inputs.at(0)));
  }

 private:
  float threshold_;
};

}  // namespace

void registerRuntimeThreshold() {
  cv::dnn::LayerFactory::registerLayer(kRuntimeThreshold, RuntimeThreshold::create);
}

}  // namespace caffe
