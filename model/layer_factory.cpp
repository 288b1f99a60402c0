#include "model/layer_factory.h"

namespace caffe {

template <>
Layer<float>* GetLayer<float>(const LayerParameter&) {
  return nullptr;  // The table lands with the layers.
}

}  // namespace caffe
