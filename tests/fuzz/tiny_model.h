// A tiny saliency model whose map follows the image: layer 0 averages 4 x 4
// blocks of the 112 x 112 input, layer 1 mixes the three mean-subtracted
// planes into one, layer 2 takes the absolute value (bright and dark spots
// both stand out; with signedMap it is an identity, so that the map holds
// negative values as an untrained model's may), and identity layers carry the
// map on to layer 48. A forward pass takes well under a millisecond, so fuzz
// and soak runs stay fast.
#pragma once

#include <string>

#include "model/net_builder.h"

namespace cadrix::fuzz {

inline testnet::ModelBuffers tinyModel(bool signedMap = false) {
  using caffe::LayerParameter;
  testnet::ModelBuffers model;
  caffe::NetParameter& net = model.deploy;
  testnet::addInput(&net, "data", 1, 3, 112, 112);
  LayerParameter* pool =
      testnet::addLayer(&net, "pool", LayerParameter::POOLING, {"data"}, {"pool"});
  pool->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
  pool->mutable_pooling_param()->set_kernel_size(4);
  pool->mutable_pooling_param()->set_stride(4);
  LayerParameter* mix =
      testnet::addLayer(&net, "mix", LayerParameter::CONVOLUTION, {"pool"}, {"mix"});
  mix->mutable_convolution_param()->set_num_output(1);
  mix->mutable_convolution_param()->set_kernel_size(1);
  if (signedMap) {
    testnet::addIdentity(&net, "abs", "mix", "abs");
  } else {
    testnet::addLayer(&net, "abs", LayerParameter::ABSVAL, {"mix"}, {"abs"});
  }
  std::string last = "abs";
  for (int i = 3; i < 49; ++i) {
    const std::string name = "copy" + std::to_string(i);
    testnet::addIdentity(&net, name, last, name);
    last = name;
  }
  // A plane differing from the mean by 128 gives a map value of 1/3.
  caffe::LayerParameter* weights = model.train.add_layers();
  weights->set_name("mix");
  const float w = 1.0f / 128.0f;
  testnet::addBlob(weights, 1, 3, 1, 1, {w, w, w});
  testnet::addBlob(weights, 1, 1, 1, 1, {0.0f});
  model.deployBytes = testnet::serialize(model.deploy);
  model.trainBytes = testnet::serialize(model.train);
  return model;
}

}  // namespace cadrix::fuzz
