// Deleting the saliency network, kept apart so that the host interface does
// not need the network's definition.
#pragma once

namespace caffe {
template <typename Dtype>
class Net;
}

namespace cadrix {

// Deletes the network through its virtual destructor; null is allowed.
void destroyNetwork(caffe::Net<float>* net);

}  // namespace cadrix
