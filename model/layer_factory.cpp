#include "model/layer_factory.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "model/argmax_layer.h"
#include "model/eltwise_layer.h"
#include "model/layers.h"
#include "model/lrn_layer.h"
#include "model/mvn_layer.h"
#include "model/pooling_layer.h"
#include "model/power_layer.h"
#include "model/prelu_layer.h"
#include "model/softmax_layer.h"
#include "model/threshold_layer.h"

namespace caffe {

namespace {

// What a layer keeps of its description for the network's lifetime: its
// name, its type and the one parameter message its type reads (field, a
// LayerParameter field number; none for 0). A description may carry any
// other field, known to the schema or not, and of any size (a packed field
// is a single entry on the wire); the layer holds none of it.
LayerParameter kept(const LayerParameter& param, int field = 0) {
  LayerParameter layer;
  layer.set_name(param.name());
  layer.set_type(param.type());
  if (field != 0) {
    const google::protobuf::Reflection& reflection = *param.GetReflection();
    const google::protobuf::FieldDescriptor* f = param.GetDescriptor()->FindFieldByNumber(field);
    if (reflection.HasField(param, f))
      reflection.MutableMessage(&layer, f)->CopyFrom(reflection.GetMessage(param, f));
  }
  layer.DiscardUnknownFields();
  return layer;
}

}  // namespace

template <>
Layer<float>* GetLayer<float>(const LayerParameter& param) {
  switch (param.type()) {
    case LayerParameter_LayerType_BNLL:
      return new BNLLLayer<float>(kept(param));
    case LayerParameter_LayerType_CONCAT:
      return new ConcatLayer<float>(kept(param, LayerParameter::kConcatParamFieldNumber));
    case LayerParameter_LayerType_CONVOLUTION:
      return new ConvolutionLayer<float>(kept(param, LayerParameter::kConvolutionParamFieldNumber));
    case LayerParameter_LayerType_FLATTEN:
      return new FlattenLayer<float>(kept(param));
    case LayerParameter_LayerType_INNER_PRODUCT:
      return new InnerProductLayer<float>(
          kept(param, LayerParameter::kInnerProductParamFieldNumber));
    case LayerParameter_LayerType_LRN:
      return new LRNLayer<float>(kept(param, LayerParameter::kLrnParamFieldNumber));
    case LayerParameter_LayerType_POOLING:
      return new PoolingLayer<float>(kept(param, LayerParameter::kPoolingParamFieldNumber));
    case LayerParameter_LayerType_RELU:
      return new ReLULayer<float>(kept(param, LayerParameter::kReluParamFieldNumber));
    case LayerParameter_LayerType_SIGMOID:
      return new SigmoidLayer<float>(kept(param));
    case LayerParameter_LayerType_SOFTMAX:
      return new SoftmaxLayer<float>(kept(param));
    case LayerParameter_LayerType_SPLIT:
      return new SplitLayer<float>(kept(param));
    case LayerParameter_LayerType_TANH:
      return new TanHLayer<float>(kept(param));
    case LayerParameter_LayerType_ELTWISE:
      return new EltwiseLayer<float>(kept(param, LayerParameter::kEltwiseParamFieldNumber));
    case LayerParameter_LayerType_POWER:
      return new PowerLayer<float>(kept(param, LayerParameter::kPowerParamFieldNumber));
    case LayerParameter_LayerType_ARGMAX:
      return new ArgMaxLayer<float>(kept(param, LayerParameter::kArgmaxParamFieldNumber));
    case LayerParameter_LayerType_THRESHOLD:
      return new ThresholdLayer<float>(kept(param, LayerParameter::kThresholdParamFieldNumber));
    case LayerParameter_LayerType_SLICE:
      return new SliceLayer<float>(kept(param, LayerParameter::kSliceParamFieldNumber));
    case LayerParameter_LayerType_MVN:
      return new MVNLayer<float>(kept(param, LayerParameter::kMvnParamFieldNumber));
    case LayerParameter_LayerType_ABSVAL:
      return new AbsValLayer<float>(kept(param));
    case LayerParameter_LayerType_PRELU:
      return new PReLULayer<float>(kept(param, LayerParameter::kPreluParamFieldNumber));
    default:  // NONE, DATA, and numbers the parser kept aside as unknown
      return nullptr;
  }
}

}  // namespace caffe
