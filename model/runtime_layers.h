// Our own layers' counterparts in the network runtime underneath, registered
// with its layer factory under type names no built-in uses.
#pragma once

#include <opencv2/dnn.hpp>
#include <vector>

namespace caffe {

inline constexpr const char* kRuntimePReLU = "CadrixPReLU";
inline constexpr const char* kRuntimeArgMax = "CadrixArgMax";
inline constexpr const char* kRuntimeThreshold = "CadrixThreshold";
inline constexpr const char* kRuntimeMVN = "CadrixMVN";
inline constexpr const char* kRuntimePooling = "CadrixPooling";
inline constexpr const char* kRuntimePower = "CadrixPower";
inline constexpr const char* kRuntimeLRN = "CadrixLRN";
inline constexpr const char* kRuntimeEltwise = "CadrixEltwise";
inline constexpr const char* kRuntimeSoftmax = "CadrixSoftmax";
inline constexpr const char* kRuntimePairedConvolution = "CadrixPairedConvolution";

// Registers all of them, once per process.
void registerRuntimeLayers();

void registerRuntimePReLU();
void registerRuntimeArgMax();
void registerRuntimeThreshold();
void registerRuntimeMVN();
void registerRuntimePooling();
void registerRuntimePower();
void registerRuntimeLRN();
void registerRuntimeEltwise();
void registerRuntimeSoftmax();
void registerRuntimePairedConvolution();

// Caffe's 4-D reading of a runtime shape: num, channels and the rest as one.
struct Nchw {
  int num = 1;
  int channels = 1;
  int spatial = 1;
};
Nchw nchwOf(const std::vector<int>& shape);
Nchw nchwOf(const cv::Mat& m);

// A runtime layer of one input and one output of the input's shape, which
// reads each value before writing it and so may compute in place.
class RuntimeInPlaceLayer : public cv::dnn::Layer {
 public:
  using cv::dnn::Layer::Layer;
  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int requiredOutputs,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>& internals) const override;
  void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
               cv::OutputArrayOfArrays internals) override;

 protected:
  virtual void run(const cv::Mat& in, cv::Mat& out) = 0;
};

}  // namespace caffe
