// A convolution of several inputs with one set of filters, as Caffe's
// convolution with several bottom/top pairs computes it: the runtime's own
// convolution takes one input, so this layer runs one of it per pair.
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <stdexcept>

#include "model/runtime_layers.h"

namespace caffe {

namespace {

class RuntimePairedConvolution : public cv::dnn::Layer {
 public:
  explicit RuntimePairedConvolution(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params) {
    // The copy leaves the caller's parameters untouched while its type is changed; the filters
    // travel with it, so the inner layer holds the one set that each pair uses.
    cv::dnn::LayerParams inner = params;
    inner.type = "Convolution";
    convolution_ = cv::dnn::ConvolutionLayer::create(inner);
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimePairedConvolution>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>& internals) const override {
    // Equal shapes are a precondition for the rest of the class: sizes, scratch memory and setup
    // are all worked out from the first input alone.
    for (const cv::dnn::MatShape& in : inputs)
      if (in != inputs.at(0)) throw std::runtime_error("paired convolution inputs differ in shape");
    std::vector<cv::dnn::MatShape> one;
    // The scratch buffers are asked for once, sized for a single run, and forward hands the same
    // ones to each run.
    convolution_->getMemoryShapes({inputs[0]}, 1, one, internals);
    outputs.assign(inputs.size(), one.at(0));
    // False tells the runtime that outputs may not share memory with inputs.
    return false;
  }

  void finalize(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr) override {
    std::vector<cv::Mat> inputs, outputs;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    // The inner layer is prepared for the first pair only, which holds for the others because
    // getMemoryShapes rejected differing shapes.
    std::vector<cv::Mat> in{inputs.at(0)}, out{outputs.at(0)};
    convolution_->finalize(cv::InputArrayOfArrays(in), cv::OutputArrayOfArrays(out));
  }

  void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
               cv::OutputArrayOfArrays internalsArr) override {
    std::vector<cv::Mat> inputs, outputs, internals;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    internalsArr.getMatVector(internals);
    // The runs must stay sequential, since they share one inner layer and its scratch buffers.
    // Input i goes to output i.
    for (size_t i = 0; i < inputs.size(); ++i) {
      std::vector<cv::Mat> in{inputs[i]}, out{outputs[i]};
      convolution_->forward(cv::InputArrayOfArrays(in), cv::OutputArrayOfArrays(out),
                            cv::OutputArrayOfArrays(internals));
    }
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>& outputs) const override {
    // Three inputs cost three times the first pair's count.
    return static_cast<int64>(inputs.size()) *
           convolution_->getFLOPS({inputs.at(0)}, {outputs.at(0)});
  }

 private:
  cv::Ptr<cv::dnn::BaseConvolutionLayer> convolution_;
};

}  // namespace

void registerRuntimePairedConvolution() {
  cv::dnn::LayerFactory::registerLayer(kRuntimePairedConvolution, RuntimePairedConvolution::create);
}

}  // namespace caffe
