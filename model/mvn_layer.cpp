#include "model/mvn_layer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include "model/runtime_layers.h"

namespace caffe {

void MVNLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                  const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  const MVNParameter& p = layer_param_.mvn_param();
  const int groups = p.across_channels() ? in.num() : in.num() * in.channels();
  mvnForward(in.cpu_data(), top[0]->mutable_cpu_data(), groups,
             groups > 0 ? in.count() / groups : 0, p.normalize_variance());
}

void mvnForward(const float* in, float* out, int groups, int dim, bool normalizeVariance) {
  if (dim <= 0) return;
  for (int g = 0; g < groups; ++g) {
    const float* x = in + static_cast<std::size_t>(g) * dim;
    float* y = out + static_cast<std::size_t>(g) * dim;
    // Sums in double: the variance E(x^2) - E(x)^2 cancels badly in single
    // precision.
    double sum = 0.0, sumSq = 0.0;
    for (int i = 0; i < dim; ++i) {
      sum += x[i];
      sumSq += static_cast<double>(x[i]) * x[i];
    }
    const double mean = sum / dim;
    const float meanF = static_cast<float>(mean);
    if (!normalizeVariance) {
      for (int i = 0; i < dim; ++i) y[i] = x[i] - meanF;
      continue;
    }
    // Rounding can leave a constant run a variance just below zero, whose
    // square root would be NaN; such a run normalises to zeros.
    const double variance = std::max(0.0, sumSq / dim - mean * mean);
    // The root is taken in double too: squares of large values overflow
    // single precision though their root does not.
    const float scale = static_cast<float>(std::sqrt(variance)) + kMvnEps;
    for (int i = 0; i < dim; ++i) y[i] = (x[i] - meanF) / scale;
  }
}

namespace {

class RuntimeMVN : public RuntimeInPlaceLayer {
 public:
  explicit RuntimeMVN(const cv::dnn::LayerParams& params)
      : RuntimeInPlaceLayer(params),
        normalizeVariance_(params.get<bool>("normalize_variance", true)),
        acrossChannels_(params.get<bool>("across_channels", false)) {}

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimeMVN>(params);
  }

  void run(const cv::Mat& in, cv::Mat& out) override {
    const Nchw s = nchwOf(in);
    const int groups = acrossChannels_ ? s.num : s.num * s.channels;
    const int dim = acrossChannels_ ? s.channels * s.spatial : s.spatial;
    mvnForward(in.ptr<float>(), out.ptr<float>(), groups, dim, normalizeVariance_);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>&) const override {
    return 6 * static_cast<int64>(cv::dnn::total(inputs.at(0)));
  }

 private:
  bool normalizeVariance_;
  bool acrossChannels_;
};

}  // namespace

void registerRuntimeMVN() { cv::dnn::LayerFactory::registerLayer(kRuntimeMVN, RuntimeMVN::create); }

}  // namespace caffe
