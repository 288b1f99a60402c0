#include "model/argmax_layer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <utility>

#include "model/layer_checks.h"
#include "model/runtime_layers.h"

namespace caffe {

void ArgMaxLayer<float>::LayerSetUp(const std::vector<Blob<float>*>& bottom,
                                    const std::vector<Blob<float>*>&) {
  const ArgMaxParameter& p = layer_param_.argmax_param();
  outMaxVal_ = p.out_max_val();
  const Blob<float>& in = *bottom[0];
  require(p.top_k() >= 1, *this, "top_k must be at least 1");
  require(in.num() > 0 && p.top_k() <= static_cast<uint32_t>(in.count() / in.num()), *this,
          "top_k must not exceed the values per item");
  topK_ = static_cast<int>(p.top_k());
}

void ArgMaxLayer<float>::Reshape(const std::vector<Blob<float>*>& bottom,
                                 const std::vector<Blob<float>*>& top) {
  reshapeOutput(top[0], bottom[0]->num(), outMaxVal_ ? 2 : 1, topK_, 1, *this);
}

LayerCost ArgMaxLayer<float>::Cost(const std::vector<Blob<float>*>& top) const {
  // A step of the sort compares (value, index) pairs with NaN put last.
  constexpr double kSortStep = 6;
  return ElementwiseCost(top, kSortStep * (1 + std::log2(topK_ + 1.0)));
}

void ArgMaxLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                     const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  argmaxForward(in.cpu_data(), top[0]->mutable_cpu_data(), in.num(), in.count() / in.num(), topK_,
                outMaxVal_);
}

void argmaxForward(const float* in, float* out, int num, int dim, int topK, bool outMaxVal) {
  std::vector<std::pair<float, int>> ranked(static_cast<std::size_t>(dim));
  // Caffe orders (value, index) pairs descending; NaN is put last so that
  // the order stays a strict weak ordering.
  auto before = [](const std::pair<float, int>& a, const std::pair<float, int>& b) {
    const bool an = std::isnan(a.first), bn = std::isnan(b.first);
    if (an != bn) return bn;
    if (!an && a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  };
  const std::size_t block = static_cast<std::size_t>(outMaxVal ? 2 : 1) * topK;
  for (int n = 0; n < num; ++n) {
    const float* x = in + static_cast<std::size_t>(n) * dim;
    for (int j = 0; j < dim; ++j) ranked[j] = {x[j], j};
    std::partial_sort(ranked.begin(), ranked.begin() + topK, ranked.end(), before);
    float* y = out + n * block;
    for (int k = 0; k < topK; ++k) {
      y[k] = static_cast<float>(ranked[k].second);
      if (outMaxVal) y[topK + k] = ranked[k].first;
    }
  }
}

namespace {

class RuntimeArgMax : public cv::dnn::Layer {
 public:
  explicit RuntimeArgMax(const cv::dnn::LayerParams& params)
      : cv::dnn::Layer(params),
        topK_(params.get<int>("top_k", 1)),
        outMaxVal_(params.get<bool>("out_max_val", false)) {}

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimeArgMax>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    const cv::dnn::MatShape& in = inputs.at(0);
    const int num = in.empty() ? 1 : in[0];
    if (num <= 0 || topK_ < 1 || topK_ > cv::dnn::total(in) / num)
      throw std::runtime_error("ArgMax top_k does not fit its input");
    outputs.assign(1, cv::dnn::MatShape{num, outMaxVal_ ? 2 : 1, topK_, 1});
    return false;
  }

  void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    const int num = inputs[0].dims > 0 ? inputs[0].size[0] : 1;
    argmaxForward(inputs[0].ptr<float>(), outputs[0].ptr<float>(), num,
                  static_cast<int>(inputs[0].total() / num), topK_, outMaxVal_);
  }

 private:
  int topK_;
  bool outMaxVal_;
};

}  // namespace

void registerRuntimeArgMax() {
  cv::dnn::LayerFactory::registerLayer(kRuntimeArgMax, RuntimeArgMax::create);
}

}  // namespace caffe
