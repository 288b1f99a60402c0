#include "jni/network_release.h"

#if __has_include("model/net.h")
#include "model/net.h"
#endif

namespace cadrix {

void destroyNetwork(caffe::Net<float>* net) {
#if __has_include("model/net.h")
  delete net;
#else
  // Without the network model no engine can hold a network.
  (void)net;
#endif
}

}  // namespace cadrix
