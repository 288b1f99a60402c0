/*
 * Turns a layer description into an object of the matching class by switching on its type number.
 * The result is a plain base pointer, and the base class's virtual destructor lets the caller
 * delete it as such. The layer is not ready yet: SetUp must run with its blobs before its shapes
 * and required counts mean anything.
 */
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

template <>
Layer<float>* GetLayer<float>(const LayerParameter& param) {
  // Each class shown here returns the same number from type() as the case that creates it, so a
  // new type needs its case and its type() to agree.
  switch (param.type()) {
    case LayerParameter_LayerType_BNLL:
      return new BNLLLayer<float>(param);
    case LayerParameter_LayerType_CONCAT:
      return new ConcatLayer<float>(param);
    case LayerParameter_LayerType_CONVOLUTION:
      return new ConvolutionLayer<float>(param);
    case LayerParameter_LayerType_FLATTEN:
      return new FlattenLayer<float>(param);
    case LayerParameter_LayerType_INNER_PRODUCT:
      return new InnerProductLayer<float>(param);
    // Unlike the classes from layers.h, LRN implements Forward_cpu, so the object made here can
    // also compute.
    case LayerParameter_LayerType_LRN:
      return new LRNLayer<float>(param);
    case LayerParameter_LayerType_POOLING:
      return new PoolingLayer<float>(param);
    case LayerParameter_LayerType_RELU:
      return new ReLULayer<float>(param);
    case LayerParameter_LayerType_SIGMOID:
      return new SigmoidLayer<float>(param);
    case LayerParameter_LayerType_SOFTMAX:
      return new SoftmaxLayer<float>(param);
    case LayerParameter_LayerType_SPLIT:
      return new SplitLayer<float>(param);
    case LayerParameter_LayerType_TANH:
      return new TanHLayer<float>(param);
    case LayerParameter_LayerType_ELTWISE:
      return new EltwiseLayer<float>(param);
    case LayerParameter_LayerType_POWER:
      return new PowerLayer<float>(param);
    case LayerParameter_LayerType_ARGMAX:
      return new ArgMaxLayer<float>(param);
    case LayerParameter_LayerType_THRESHOLD:
      return new ThresholdLayer<float>(param);
    case LayerParameter_LayerType_SLICE:
      return new SliceLayer<float>(param);
    case LayerParameter_LayerType_MVN:
      return new MVNLayer<float>(param);
    case LayerParameter_LayerType_ABSVAL:
      return new AbsValLayer<float>(param);
    case LayerParameter_LayerType_PRELU:
      return new PReLULayer<float>(param);
    // The caller has to test for nullptr before calling SetUp, since an unaccepted type does not
    // throw.
    default:  // NONE, DATA, and numbers the parser kept aside as unknown
      return nullptr;
  }
}

}  // namespace caffe
