#include "model/eltwise_layer.h"

#include <algorithm>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>

#include "model/layer_checks.h"
#include "model/runtime_layers.h"

namespace caffe {

namespace {

// Gives one weight per input: all 1 unless a sum brings its own, so a sum without coefficients is
// a plain one.
std::vector<float> coefficients(const EltwiseParameter& p, std::size_t inputs) {
  std::vector<float> c(inputs, 1.0f);
  if (p.operation() == EltwiseParameter::SUM && p.coeff_size() > 0)
    c.assign(p.coeff().begin(), p.coeff().end());
  return c;
}

}  // namespace

void EltwiseLayer<float>::LayerSetUp(const std::vector<Blob<float>*>& bottom,
                                     const std::vector<Blob<float>*>&) {
  const EltwiseParameter& p = layer_param_.eltwise_param();
  // The sum indexes the coefficients by input number, so a shorter list would be read past its
  // end.
  require(p.coeff_size() == 0 || p.coeff_size() == static_cast<int>(bottom.size()), *this,
          "one coefficient per input");
  require(!(p.operation() == EltwiseParameter::PROD && p.coeff_size() > 0), *this,
          "coefficients only for summation");
}

void EltwiseLayer<float>::Reshape(const std::vector<Blob<float>*>& bottom,
                                  const std::vector<Blob<float>*>& top) {
  // The kernel walks all inputs with the output's count, so a smaller input would be overrun.
  for (size_t i = 1; i < bottom.size(); ++i)
    require(sameShape(*bottom[i], *bottom[0]), *this, "inputs differ in shape");
  const Blob<float>& in = *bottom[0];
  reshapeOutput(top[0], in.num(), in.channels(), in.height(), in.width(), *this);
}

void EltwiseLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                      const std::vector<Blob<float>*>& top) {
  std::vector<const float*> in;
  for (const Blob<float>* b : bottom) in.push_back(b->cpu_data());
  const EltwiseParameter& p = layer_param_.eltwise_param();
  eltwiseForward(in, top[0]->mutable_cpu_data(), static_cast<std::size_t>(top[0]->count()),
                 p.operation(), coefficients(p, bottom.size()));
}

// PROD and MAX read in[0] and in[1] at once and need at least two inputs; SUM works with one. The
// output must not share memory with in[2] or later, nor with in[1] for SUM, because the first pass
// would overwrite values still to be read.
void eltwiseForward(const std::vector<const float*>& in, float* out, std::size_t count,
                    EltwiseParameter::EltwiseOp op, const std::vector<float>& coeffs) {
  switch (op) {
    case EltwiseParameter::PROD:
      for (std::size_t i = 0; i < count; ++i) out[i] = in[0][i] * in[1][i];
      for (std::size_t k = 2; k < in.size(); ++k)
        for (std::size_t i = 0; i < count; ++i) out[i] *= in[k][i];
      return;
    case EltwiseParameter::SUM:
      // The first input sets the output, so its old contents don't matter. Coefficients 1 and -1
      // on values 5 and 3 give 5, then 2.
      for (std::size_t i = 0; i < count; ++i) out[i] = coeffs[0] * in[0][i];
      for (std::size_t k = 1; k < in.size(); ++k)
        for (std::size_t i = 0; i < count; ++i) out[i] += coeffs[k] * in[k][i];
      return;
    case EltwiseParameter::MAX:
      // The first of a pair wins only when greater, so a NaN there loses;
      // later inputs replace the maximum only when greater.
      for (std::size_t i = 0; i < count; ++i) out[i] = in[0][i] > in[1][i] ? in[0][i] : in[1][i];
      // A NaN taken from the second input stays, since no comparison with it is true: NaN, 2, 3
      // gives 3, but 2, NaN, 3 gives NaN.
      for (std::size_t k = 2; k < in.size(); ++k)
        for (std::size_t i = 0; i < count; ++i)
          if (in[k][i] > out[i]) out[i] = in[k][i];
      return;
  }
}

namespace {

class RuntimeEltwise : public cv::dnn::Layer {
 public:
  explicit RuntimeEltwise(const cv::dnn::LayerParams& params)
      : cv::dnn::Layer(params),
        op_(static_cast<EltwiseParameter::EltwiseOp>(params.get<int>("operation"))) {
    if (params.has("coeff")) {
      const cv::dnn::DictValue& c = params.get("coeff");
      for (int i = 0; i < c.size(); ++i) coeffs_.push_back(static_cast<float>(c.get<double>(i)));
    }
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimeEltwise>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    for (const cv::dnn::MatShape& in : inputs)
      if (in != inputs.at(0)) throw std::runtime_error("eltwise inputs differ in shape");
    // An empty list is allowed and means a weight of 1 for each input, filled in by forward.
    if (!coeffs_.empty() && coeffs_.size() != inputs.size())
      throw std::runtime_error("eltwise needs one coefficient per input");
    outputs.assign(1, inputs[0]);
    return false;
  }

  void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    std::vector<const float*> in;
    for (const cv::Mat& m : inputs) in.push_back(m.ptr<float>());
    // Built per call because the number of inputs is known only here.
    const std::vector<float> coeffs =
        coeffs_.empty() ? std::vector<float>(in.size(), 1.0f) : coeffs_;
    eltwiseForward(in, outputs[0].ptr<float>(), outputs[0].total(), op_, coeffs);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>&) const override {
    // Widened first: size_t is 32 bits on 32-bit targets.
    return 2 * static_cast<int64>(cv::dnn::total(inputs.at(0))) * static_cast<int64>(inputs.size());
  }

 private:
  EltwiseParameter::EltwiseOp op_;
  std::vector<float> coeffs_;
};

}  // namespace

// Has to be called before OpenCV creates a layer of this type.
void registerRuntimeEltwise() {
  cv::dnn::LayerFactory::registerLayer(kRuntimeEltwise, RuntimeEltwise::create);
}

}  // namespace caffe
