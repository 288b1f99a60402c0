/*
 * Raises scaled and shifted floats to a power through one kernel, powerForward, which both
 * PowerLayer and RuntimePower call so that their arithmetic is the same. The layer reads its three
 * numbers from its own parameters on each pass, while the runtime class stores them when it is
 * built.
 */
#include "model/power_layer.h"

#include <algorithm>
#include <cmath>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include "model/runtime_layers.h"

namespace caffe {

void PowerLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                    const std::vector<Blob<float>*>& top) {
  const PowerParameter& p = layer_param_.power_param();
  powerForward(bottom[0]->cpu_data(), top[0]->mutable_cpu_data(),
               static_cast<std::size_t>(bottom[0]->count()), p.power(), p.scale(), p.shift());
}

void powerForward(const float* in, float* out, std::size_t count, float power, float scale,
                  float shift) {
  // Scale 0, shift 3 and power 2 fill the output with 9 whatever the input holds, NaN included.
  if (power * scale == 0.0f) {
    const float value = power == 0.0f ? 1.0f : std::pow(shift, power);
    std::fill(out, out + count, value);
    return;
  }
  // Caffe skips the steps that change nothing; so does this, which keeps
  // the sign of a zero as Caffe does.
  for (std::size_t i = 0; i < count; ++i) {
    float v = in[i];
    if (scale != 1.0f) v *= scale;
    // Adding a shift of 0 would turn -0 into +0, hence the test.
    if (shift != 0.0f) v += shift;
    if (power != 1.0f) v = std::pow(v, power);
    out[i] = v;
  }
}

namespace {

class RuntimePower : public RuntimeInPlaceLayer {
 public:
  explicit RuntimePower(const cv::dnn::LayerParams& params)
      : RuntimeInPlaceLayer(params),
        power_(params.get<float>("power", 1.0f)),
        scale_(params.get<float>("scale", 1.0f)),
        shift_(params.get<float>("shift", 0.0f)) {}

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimePower>(params);
  }

  void run(const cv::Mat& in, cv::Mat& out) override {
    powerForward(in.ptr<float>(), out.ptr<float>(), in.total(), power_, scale_, shift_);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>&) const override {
    // Counts three operations per element, even when steps are skipped.
    return 3 * static_cast<int64>(cv::dnn::total(inputs.at(0)));
  }

 private:
  float power_, scale_, shift_;
};

}  // namespace

void registerRuntimePower() {
  cv::dnn::LayerFactory::registerLayer(kRuntimePower, RuntimePower::create);
}

}  // namespace caffe
