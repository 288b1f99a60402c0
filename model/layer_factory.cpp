#include "model/layer_factory.h"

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

// Copies the one parameter message a layer type reads, if the description
// gives it.
using OwnParameter = void (*)(const LayerParameter& from, LayerParameter* to);

// Through the generated accessors, not reflection: reflection builds
// protobuf's own descriptors at its first use, and memory that ran out there
// would leave them half built for every later start-up.
#define CADRIX_OWN_PARAMETER(field)                                \
  [](const LayerParameter& from, LayerParameter* to) {             \
    if (from.has_##field()) *to->mutable_##field() = from.field(); \
  }

// What a layer keeps of its description for the network's lifetime: its
// name, its type and the one parameter message its type reads. A
// description may carry any other field, known to the schema or not, and of
// any size (a packed field is a single entry on the wire); the layer holds
// none of it.
LayerParameter kept(const LayerParameter& param, OwnParameter own = nullptr) {
  LayerParameter layer;
  layer.set_name(param.name());
  layer.set_type(param.type());
  if (own != nullptr) own(param, &layer);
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
      return new ConcatLayer<float>(kept(param, CADRIX_OWN_PARAMETER(concat_param)));
    case LayerParameter_LayerType_CONVOLUTION:
      return new ConvolutionLayer<float>(kept(param, CADRIX_OWN_PARAMETER(convolution_param)));
    case LayerParameter_LayerType_FLATTEN:
      return new FlattenLayer<float>(kept(param));
    case LayerParameter_LayerType_INNER_PRODUCT:
      return new InnerProductLayer<float>(kept(param, CADRIX_OWN_PARAMETER(inner_product_param)));
    case LayerParameter_LayerType_LRN:
      return new LRNLayer<float>(kept(param, CADRIX_OWN_PARAMETER(lrn_param)));
    case LayerParameter_LayerType_POOLING:
      return new PoolingLayer<float>(kept(param, CADRIX_OWN_PARAMETER(pooling_param)));
    case LayerParameter_LayerType_RELU:
      return new ReLULayer<float>(kept(param, CADRIX_OWN_PARAMETER(relu_param)));
    case LayerParameter_LayerType_SIGMOID:
      return new SigmoidLayer<float>(kept(param));
    case LayerParameter_LayerType_SOFTMAX:
      return new SoftmaxLayer<float>(kept(param));
    case LayerParameter_LayerType_SPLIT:
      return new SplitLayer<float>(kept(param));
    case LayerParameter_LayerType_TANH:
      return new TanHLayer<float>(kept(param));
    case LayerParameter_LayerType_ELTWISE:
      return new EltwiseLayer<float>(kept(param, CADRIX_OWN_PARAMETER(eltwise_param)));
    case LayerParameter_LayerType_POWER:
      return new PowerLayer<float>(kept(param, CADRIX_OWN_PARAMETER(power_param)));
    case LayerParameter_LayerType_ARGMAX:
      return new ArgMaxLayer<float>(kept(param, CADRIX_OWN_PARAMETER(argmax_param)));
    case LayerParameter_LayerType_THRESHOLD:
      return new ThresholdLayer<float>(kept(param, CADRIX_OWN_PARAMETER(threshold_param)));
    case LayerParameter_LayerType_SLICE:
      return new SliceLayer<float>(kept(param, CADRIX_OWN_PARAMETER(slice_param)));
    case LayerParameter_LayerType_MVN:
      return new MVNLayer<float>(kept(param, CADRIX_OWN_PARAMETER(mvn_param)));
    case LayerParameter_LayerType_ABSVAL:
      return new AbsValLayer<float>(kept(param));
    case LayerParameter_LayerType_PRELU:
      return new PReLULayer<float>(kept(param, CADRIX_OWN_PARAMETER(prelu_param)));
    default:  // NONE, DATA, and numbers the parser kept aside as unknown
      return nullptr;
  }
}

}  // namespace caffe
