/*
 * Keeps the settings in a function-local static, so concurrent first calls still construct one
 * object.
 */
#include "model/common.h"

namespace caffe {

Caffe& Caffe::Get() {
  static Caffe instance;
  return instance;
}

}  // namespace caffe
