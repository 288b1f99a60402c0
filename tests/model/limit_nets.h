// Networks at the loader's budgets, for the tests of its limits and for the
// benchmarks that time the costliest networks it admits. The parameters
// named here are the largest that the budgets admit; one more is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net_builder.h"

namespace cadrix::testnet {

// AVE or MAX pooling of this kernel on 1000 x 1000: 919^2 outputs x 82 x
// (82 + 4) operations and the values, 5.96e9.
constexpr int kPoolingAtBudget = 82;
// AVE or MAX pooling down one column, kernel 2048 x 1 on 4096 x 8192, every
// this-th column: 2049 x 283 outputs x 2048 x (1 + 4) operations and the
// values, 5.99e9.
constexpr int kColumnPoolingAtBudget = 29;
// A convolution of this kernel to one output on 500 x 500: 342^2 outputs x
// (159^2 multiply-adds + 25288 row values + 4 x 159 row runs + 2), 5.99e9.
constexpr int kConvolutionAtBudget = 159;
// A convolution down one column, kernel 2048 x 1 over this many rows of
// 8192, every 35th column, to one output: 180 x 235 positions x 2048 runs x
// (a multiply-add, a row value, 4 for the run and 63 for the cache line it
// fetches alone) and the values, 6.0e9.
constexpr int kColumnConvolutionAtBudget = 2227;
// Two convolutions in place over this many items of one value, one filter
// each: 2 x (a pass of the runtime's own per item, 128, and 19 more for the
// value), 6e9.
constexpr int kItemConvolutionsAtBudget = 20408163;
// LRN within a 512 x 512 channel (local sizes are odd): 512^2 outputs x
// (149 x (149 + 4) + 8) and the values, 5.98e9.
constexpr int kLrnWithinAtBudget = 149;
// LRN across 65536 channels of one value: 65536 x (18307 x (1 + 4) + 8) and
// the values, 5.9994e9.
constexpr int kLrnAcrossAtBudget = 18307;
// ReLU layers in place on 2^24 values: 2 x 2^24 each, 5.97e9.
constexpr int kReluChainAtBudget = 178;
// ArgMax of every value of 1 x this x 1 x 8, scrambled (see scrambledArgmax):
// 4 bytes x 8 x this x (the input twice, the two writes in place, the output
// twice, the sort's four) and the slopes twice, 1.0737e9.
constexpr int kArgmaxAtBudget = 2982616;
// A convolution of this kernel to one output over 16 channels of 672 x 703:
// 4 bytes x 16 x 672^2 x (32 rows of the row buffer, the offset table, the
// weights and the runtime's copy of them) and the input twice, 1.072e9.
constexpr int kRowBufferAtBudget = 672;

// A chain of n ReLU layers from a 1 x 1 x 1 x 1 input, each with its own top.
inline void chain(caffe::NetParameter* net, int n) {
  addInput(net, "in", 1, 1, 1, 1);
  std::string last = "in";
  for (int i = 0; i < n; ++i) {
    const std::string name = "r" + std::to_string(i);
    addLayer(net, name, caffe::LayerParameter::RELU, {last}, {name});
    last = name;
  }
}

// The input read by n layers, which takes a split layer of n outputs.
inline void fanOut(caffe::NetParameter* net, int n) {
  addInput(net, "in", 1, 1, 1, 1);
  for (int i = 0; i < n; ++i) {
    const std::string name = "r" + std::to_string(i);
    addLayer(net, name, caffe::LayerParameter::RELU, {"in"}, {name});
  }
}

// A split of the input into n outputs.
inline void split(caffe::NetParameter* net, int n) {
  addInput(net, "in", 1, 1, 1, 1);
  caffe::LayerParameter* s = addLayer(net, "s", caffe::LayerParameter::SPLIT, {"in"}, {});
  for (int i = 0; i < n; ++i) s->add_top("t" + std::to_string(i));
}

// One layer "x" on an input of the given shape.
inline caffe::LayerParameter* single(caffe::NetParameter* net, const std::vector<int>& in,
                                     LayerType type) {
  addInput(net, "in", in[0], in[1], in[2], in[3]);
  return addLayer(net, "x", type, {"in"}, {"out"});
}

inline caffe::LayerParameter* pooling(caffe::NetParameter* net, const std::vector<int>& in,
                                      int kernel, caffe::PoolingParameter::PoolMethod pool) {
  caffe::LayerParameter* l = single(net, in, caffe::LayerParameter::POOLING);
  l->mutable_pooling_param()->set_pool(pool);
  l->mutable_pooling_param()->set_kernel_size(kernel);
  return l;
}

inline caffe::LayerParameter* columnPooling(caffe::NetParameter* net, int strideW,
                                            caffe::PoolingParameter::PoolMethod pool) {
  caffe::LayerParameter* l = single(net, {1, 1, 4096, 8192}, caffe::LayerParameter::POOLING);
  caffe::PoolingParameter* p = l->mutable_pooling_param();
  p->set_pool(pool);
  p->set_kernel_h(2048);
  p->set_kernel_w(1);
  p->set_stride_h(1);
  p->set_stride_w(strideW);
  return l;
}

inline caffe::LayerParameter* convolution(caffe::NetParameter* net, const std::vector<int>& in,
                                          int kernel, int outputs) {
  caffe::LayerParameter* l = single(net, in, caffe::LayerParameter::CONVOLUTION);
  l->mutable_convolution_param()->set_num_output(outputs);
  l->mutable_convolution_param()->set_kernel_size(kernel);
  return l;
}

inline caffe::LayerParameter* columnConvolution(caffe::NetParameter* net, int height) {
  caffe::LayerParameter* l = single(net, {1, 1, height, 8192}, caffe::LayerParameter::CONVOLUTION);
  caffe::ConvolutionParameter* c = l->mutable_convolution_param();
  c->set_num_output(1);
  c->set_kernel_h(2048);
  c->set_kernel_w(1);
  c->set_stride_h(1);
  c->set_stride_w(35);
  return l;
}

inline void itemConvolutions(caffe::NetParameter* net, int items) {
  addInput(net, "in", items, 1, 1, 1);
  for (const char* name : {"c0", "c1"}) {
    caffe::ConvolutionParameter* c =
        addLayer(net, name, caffe::LayerParameter::CONVOLUTION, {"in"}, {"in"})
            ->mutable_convolution_param();
    c->set_num_output(1);
    c->set_kernel_size(1);
  }
}

inline caffe::LayerParameter* lrn(caffe::NetParameter* net, const std::vector<int>& in,
                                  uint32_t size, bool within) {
  caffe::LayerParameter* l = single(net, in, caffe::LayerParameter::LRN);
  l->mutable_lrn_param()->set_local_size(size);
  if (within) l->mutable_lrn_param()->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
  return l;
}

// n ReLU layers in place on the input, the cheapest values to write.
inline void reluChain(caffe::NetParameter* net, const std::vector<int>& in, int n) {
  addInput(net, "in", in[0], in[1], in[2], in[3]);
  for (int i = 0; i < n; ++i)
    addLayer(net, "relu" + std::to_string(i), caffe::LayerParameter::RELU, {"in"}, {"in"});
}

// ArgMax of all values of 1 x channels x 1 x 8 in a scrambled order: a
// Power layer (shift -2) and a PReLU of one random slope per channel, both in
// place, make every value minus twice its channel's slope.
inline void scrambledArgmax(caffe::NetParameter* deploy, caffe::NetParameter* train, int channels) {
  addInput(deploy, "in", 1, channels, 1, 8);
  addLayer(deploy, "shift", caffe::LayerParameter::POWER, {"in"}, {"in"})
      ->mutable_power_param()
      ->set_shift(-2.0f);
  addLayer(deploy, "prelu", caffe::LayerParameter::PRELU, {"in"}, {"in"})
      ->mutable_prelu_param()
      ->set_channel_shared(false);
  addLayer(deploy, "x", caffe::LayerParameter::ARGMAX, {"in"}, {"out"})
      ->mutable_argmax_param()
      ->set_top_k(static_cast<uint32_t>(channels) * 8);
  caffe::LayerParameter* slopes = train->add_layers();
  slopes->set_name("prelu");
  std::vector<float> data(static_cast<size_t>(channels));
  uint32_t seed = 26;
  for (float& v : data) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<float>(seed >> 8) / 16777216.0f;
  }
  addBlob(slopes, 1, 1, 1, channels, data);
}

// VGG-16's convolutions and pooling on the engine's 112 x 112 input.
inline void vgg16(caffe::NetParameter* net) {
  addInput(net, "data", 1, 3, 112, 112);
  const std::vector<std::vector<int>> stages = {
      {64, 64}, {128, 128}, {256, 256, 256}, {512, 512, 512}, {512, 512, 512}};
  std::string last = "data";
  for (size_t s = 0; s < stages.size(); ++s) {
    for (size_t c = 0; c < stages[s].size(); ++c) {
      const std::string name = "conv" + std::to_string(s + 1) + "_" + std::to_string(c + 1);
      caffe::LayerParameter* l =
          addLayer(net, name, caffe::LayerParameter::CONVOLUTION, {last}, {name});
      l->mutable_convolution_param()->set_num_output(stages[s][c]);
      l->mutable_convolution_param()->set_kernel_size(3);
      l->mutable_convolution_param()->set_pad(1);
      addLayer(net, "relu" + name.substr(4), caffe::LayerParameter::RELU, {name}, {name});
      last = name;
    }
    const std::string pool = "pool" + std::to_string(s + 1);
    caffe::LayerParameter* p = addLayer(net, pool, caffe::LayerParameter::POOLING, {last}, {pool});
    p->mutable_pooling_param()->set_kernel_size(2);
    p->mutable_pooling_param()->set_stride(2);
    last = pool;
  }
}

}  // namespace cadrix::testnet
