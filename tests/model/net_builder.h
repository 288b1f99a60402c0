// Builds small networks in the model schema for tests: a few helpers to add
// layers and blobs, and a ready-made network whose layer 48 outputs a map the
// test chooses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/caffe.pb.h"
#include "model/common.h"
#include "model/net.h"

namespace cadrix::testnet {

using LayerType = caffe::LayerParameter::LayerType;

inline caffe::LayerParameter* addLayer(caffe::NetParameter* net, const std::string& name,
                                       LayerType type, const std::vector<std::string>& bottoms,
                                       const std::vector<std::string>& tops) {
  caffe::LayerParameter* layer = net->add_layers();
  layer->set_name(name);
  layer->set_type(type);
  for (const std::string& b : bottoms) layer->add_bottom(b);
  for (const std::string& t : tops) layer->add_top(t);
  return layer;
}

inline void addInput(caffe::NetParameter* net, const std::string& name, int num, int channels,
                     int height, int width) {
  net->add_input(name);
  net->add_input_dim(num);
  net->add_input_dim(channels);
  net->add_input_dim(height);
  net->add_input_dim(width);
}

inline caffe::BlobProto* addBlob(caffe::LayerParameter* layer, int num, int channels, int height,
                                 int width, const std::vector<float>& data) {
  caffe::BlobProto* blob = layer->add_blobs();
  blob->set_num(num);
  blob->set_channels(channels);
  blob->set_height(height);
  blob->set_width(width);
  for (float v : data) blob->add_data(v);
  return blob;
}

// An identity layer (Power 1, scale 1, shift 0) from bottom to top.
inline caffe::LayerParameter* addIdentity(caffe::NetParameter* net, const std::string& name,
                                          const std::string& bottom, const std::string& top) {
  return addLayer(net, name, caffe::LayerParameter::POWER, {bottom}, {top});
}

inline std::string serialize(const caffe::NetParameter& net) {
  std::string out;
  net.SerializeToString(&out);
  return out;
}

// Builds a network the way start-up does (CPU, TEST, description, then
// weights) from serialized buffers. Check loaded() on the result.
inline std::unique_ptr<caffe::Net<float>> loadNet(std::string deploy, std::string train) {
  caffe::Caffe::set_mode(caffe::Caffe::CPU);
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  auto net = std::make_unique<caffe::Net<float>>(deploy.data(), static_cast<int>(deploy.size()));
  net->CopyTrainedLayersFrom(train.data(), static_cast<int>(train.size()));
  return net;
}

inline std::unique_ptr<caffe::Net<float>> loadNet(const caffe::NetParameter& deploy,
                                                  const caffe::NetParameter& train = {}) {
  return loadNet(serialize(deploy), serialize(train));
}

struct MapNetOptions {
  int layers = 49;   // layers as built (no split layers are made)
  int num = 1;       // num of the input blob, and so of every output
  int channels = 1;  // channels of the map layers; the map is channel 0
  int mapSize = 28;  // the map is mapSize x mapSize
};

struct ModelBuffers {
  caffe::NetParameter deploy;
  caffe::NetParameter train;
  std::string deployBytes;
  std::string trainBytes;
};

// A network on the 1 x 3 x 112 x 112 input "data" whose layers 2 onwards all
// output num x channels x mapSize x mapSize, channel 0 equal to map
// (mapSize * mapSize values, row-major) and the other channels 0, whatever
// the input holds:
//   layer 0 "pool": AVE pooling over the whole image, num x 3 x 1 x 1;
//   layer 1 "ones": Power with scale 0 and shift 1, so every value is 1;
//   layer 2 "paint": convolution with a mapSize kernel and padding mapSize-1
//     over the single 1, whose weights are map flipped in both directions;
//   layers 3 .. layers-1 "copy<i>": identity Power layers.
// With options.layers below 3 only the first layers are made. Layer 48 is
// the one saliency detection reads. The weights of "paint" are in train;
// deploy carries none. Typical use:
//   std::vector<float> map(28 * 28, 0.0f);  // ... draw the map ...
//   cadrix::testnet::ModelBuffers m = cadrix::testnet::mapNet(map);
//   // hand m.deployBytes / m.trainBytes to the engine as the two model
//   // buffers, or: auto net = cadrix::testnet::loadNet(m.deployBytes, m.trainBytes);
inline ModelBuffers mapNet(const std::vector<float>& map, const MapNetOptions& options = {}) {
  ModelBuffers model;
  caffe::NetParameter& net = model.deploy;
  addInput(&net, "data", options.num, 3, 112, 112);
  const int n = options.mapSize;
  if (options.layers > 0) {
    caffe::LayerParameter* pool =
        addLayer(&net, "pool", caffe::LayerParameter::POOLING, {"data"}, {"pool"});
    pool->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
    pool->mutable_pooling_param()->set_kernel_size(112);
    pool->mutable_pooling_param()->set_stride(112);
  }
  if (options.layers > 1) {
    caffe::LayerParameter* ones =
        addLayer(&net, "ones", caffe::LayerParameter::POWER, {"pool"}, {"ones"});
    ones->mutable_power_param()->set_scale(0.0f);
    ones->mutable_power_param()->set_shift(1.0f);
  }
  std::string last = "ones";
  if (options.layers > 2) {
    caffe::LayerParameter* paint =
        addLayer(&net, "paint", caffe::LayerParameter::CONVOLUTION, {"ones"}, {"paint"});
    caffe::ConvolutionParameter* conv = paint->mutable_convolution_param();
    conv->set_num_output(options.channels);
    conv->set_kernel_size(n);
    conv->set_pad(n - 1);
    last = "paint";

    caffe::LayerParameter* weights = model.train.add_layers();
    weights->set_name("paint");
    std::vector<float> w(static_cast<size_t>(options.channels) * 3 * n * n, 0.0f);
    for (int y = 0; y < n; ++y) {
      for (int x = 0; x < n; ++x) {
        const size_t src = static_cast<size_t>(y) * n + x;
        const size_t dst = static_cast<size_t>(n - 1 - y) * n + (n - 1 - x);
        if (src < map.size()) w[dst] = map[src];
      }
    }
    addBlob(weights, options.channels, 3, n, n, w);
    addBlob(weights, 1, 1, 1, options.channels, std::vector<float>(options.channels, 0.0f));
  }
  for (int i = 3; i < options.layers; ++i) {
    const std::string name = "copy" + std::to_string(i);
    addIdentity(&net, name, last, name);
    last = name;
  }
  model.deployBytes = serialize(model.deploy);
  model.trainBytes = serialize(model.train);
  return model;
}

}  // namespace cadrix::testnet
