// The layer factory: the twenty accepted layer types and their classes.
#pragma once

#include "model/layer.h"

namespace caffe {

// A new layer for param's type, owned by the caller, or nullptr for a type
// that is not accepted (NONE, DATA, anything else outside the table). The
// layer keeps of param only its name, its type and its type's own parameter
// message.
template <typename Dtype>
Layer<Dtype>* GetLayer(const LayerParameter& param);

template <>
Layer<float>* GetLayer<float>(const LayerParameter& param);

}  // namespace caffe
