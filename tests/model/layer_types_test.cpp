// Each accepted layer type, run through the network, against results
// computed by hand with Caffe's definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/layer_factory.h"
#include "net_builder.h"

namespace {

using cadrix::testnet::addBlob;
using caffe::LayerParameter;

// Runs small one-layer networks and compares shapes and values with a table of expected results,
// then checks which type numbers the layer factory accepts and what its layers retain. The table
// pairs input tensors with a function that configures the layer and with the expected outputs. The
// first test turns each entry into a network description, loads it, fills the inputs, runs it
// forward and records the type as covered. The factory tests need no network: they build layers
// straight from a LayerParameter and inspect the result. NaN inputs appear where a comparison
// decides the output.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The values run with width fastest, then height, channels and num, so {1, 2, 1, 2} holds both
// values of channel 0 before those of channel 1. The length of data must equal the product of the
// four sizes; the test asserts this for inputs and outputs alike.
struct Tensor {
  std::vector<int> shape;  // num, channels, height, width
  std::vector<float> data;
};

// One row of the table. The sizes of inputs and outputs also decide how many bottoms and tops the
// layer gets, so a slice or split case asks for its number of pieces simply by listing that many
// outputs.
struct TypeCase {
  // Serves both as the trace shown on a failure and as the layer's name in the network.
  const char* what;
  LayerParameter::LayerType type;
  std::vector<Tensor> inputs;
  // Called after the layer has its name, type, bottoms and tops, and before the network is loaded.
  // It sets parameters and, for types with weights, adds the blobs to the same layer.
  std::function<void(LayerParameter*)> configure;
  std::vector<Tensor> outputs;
};

// Counts up from the given start in steps of one: iota(6) is 1, 2, 3, 4, 5, 6.
std::vector<float> iota(int n, float from = 1.0f) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = from + i;
  return v;
}

// For cases that test a type with its parameters left at their defaults.
auto nothing = [](LayerParameter*) {};

std::vector<TypeCase> cases() {
  using L = LayerParameter;
  return {
      {"absval",
       L::ABSVAL,
       {{{1, 1, 1, 3}, {-2, 0, 3.5f}}},
       nothing,
       {{{1, 1, 1, 3}, {2, 0, 3.5f}}}},
      {"argmax top 2 with values",
       L::ARGMAX,
       {{{1, 1, 1, 5}, {1, 5, 3, 5, 2}}},
       [](L* l) {
         // The two largest values are the 5s at indices 1 and 3. The expected output puts the
         // higher index first on a tie, then the values after the indices: 3, 1, 5, 5.
         l->mutable_argmax_param()->set_top_k(2);
         l->mutable_argmax_param()->set_out_max_val(true);
       },
       {{{1, 2, 2, 1}, {3, 1, 5, 5}}}},
      {"argmax per item",
       L::ARGMAX,
       {{{2, 3, 1, 1}, {0, 9, 1, 7, 2, 7}}},
       nothing,
       {{{2, 1, 1, 1}, {1, 2}}}},
      {"bnll",
       L::BNLL,
       {{{1, 1, 1, 5}, {-1, 0, 2, 100, -100}}},
       nothing,
       {{{1, 1, 1, 5}, {0.31326169f, 0.69314718f, 2.12692801f, 100, 0}}}},
      {"concat channels",
       L::CONCAT,
       {{{1, 1, 1, 2}, {1, 2}}, {{1, 2, 1, 2}, {3, 4, 5, 6}}},
       nothing,
       {{{1, 3, 1, 2}, iota(6)}}},
      {"concat num",
       L::CONCAT,
       {{{1, 1, 1, 2}, {1, 2}}, {{2, 1, 1, 2}, {3, 4, 5, 6}}},
       [](L* l) { l->mutable_concat_param()->set_concat_dim(0); },
       {{{3, 1, 1, 2}, iota(6)}}},
      {"convolution",
       L::CONVOLUTION,
       {{{1, 1, 3, 3}, iota(9)}},
       [](L* l) {
         l->mutable_convolution_param()->set_num_output(1);
         l->mutable_convolution_param()->set_kernel_size(2);
         // The kernel adds the top left and bottom right of each window, and the bias adds 10: the
         // first output is 1 + 5 + 10 = 16, the last 5 + 9 + 10 = 24.
         addBlob(l, 1, 1, 2, 2, {1, 0, 0, 1});
         addBlob(l, 1, 1, 1, 1, {10});
       },
       {{{1, 1, 2, 2}, {16, 18, 22, 24}}}},
      {"convolution grouped, padded, strided",
       L::CONVOLUTION,
       {{{1, 2, 3, 3}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1}}},
       [](L* l) {
         caffe::ConvolutionParameter* c = l->mutable_convolution_param();
         c->set_num_output(2);
         c->set_kernel_size(3);
         c->set_pad(1);
         c->set_stride(2);
         c->set_group(2);
         // With two groups over two channels, each filter sees a single channel, so the weights
         // are 2 x 1 x 3 x 3, nine values per filter.
         std::vector<float> w(18, 0.0f);
         // The first filter sums its window. With padding 1 the first window covers only 1, 2, 4
         // and 5 of the input, giving 12; stride 2 moves the next to 2, 3, 5 and 6, giving 16.
         for (int i = 0; i < 9; ++i) w[i] = 1.0f;
         // The second filter has only its centre weight. The centres fall on the corners of a
         // channel of ones, so with the bias of 0.5 each output is 1.5.
         w[9 + 4] = 1.0f;
         addBlob(l, 2, 1, 3, 3, w);
         addBlob(l, 1, 1, 1, 2, {0, 0.5f});
       },
       {{{1, 2, 2, 2}, {12, 16, 24, 28, 1.5f, 1.5f, 1.5f, 1.5f}}}},
      {"convolution per-direction sizes, no bias",
       L::CONVOLUTION,
       {{{1, 1, 3, 3}, iota(9)}},
       [](L* l) {
         caffe::ConvolutionParameter* c = l->mutable_convolution_param();
         c->set_num_output(1);
         // A 1 x 3 window padded only sideways and stepping two rows down reads rows 0 and 2: 1 +
         // 2 = 3, 1 + 2 + 3 = 6, 2 + 3 = 5, then 15, 24, 17. Swapping height and width anywhere
         // would change the shape or the values.
         c->set_kernel_h(1);
         c->set_kernel_w(3);
         c->set_pad_h(0);
         c->set_pad_w(1);
         c->set_stride_h(2);
         c->set_stride_w(1);
         // Without a bias term the layer takes one blob, the weights alone.
         c->set_bias_term(false);
         addBlob(l, 1, 1, 1, 3, {1, 1, 1});
       },
       {{{1, 1, 2, 3}, {3, 6, 5, 15, 24, 17}}}},
      {"eltwise product",
       L::ELTWISE,
       {{{1, 1, 1, 2}, {1, 2}}, {{1, 1, 1, 2}, {3, 4}}},
       [](L* l) { l->mutable_eltwise_param()->set_operation(caffe::EltwiseParameter::PROD); },
       {{{1, 1, 1, 2}, {3, 8}}}},
      {"eltwise sum",
       L::ELTWISE,
       {{{1, 1, 1, 2}, {1, 2}}, {{1, 1, 1, 2}, {3, 4}}},
       nothing,
       {{{1, 1, 1, 2}, {4, 6}}}},
      {"eltwise sum with coefficients",
       L::ELTWISE,
       {{{1, 1, 1, 2}, {1, 2}}, {{1, 1, 1, 2}, {3, 4}}},
       [](L* l) {
         // One coefficient per input, in the order of the bottoms: 2 x 1 - 3 = -1 and 2 x 2 - 4 =
         // 0.
         l->mutable_eltwise_param()->add_coeff(2.0f);
         l->mutable_eltwise_param()->add_coeff(-1.0f);
       },
       {{{1, 1, 1, 2}, {-1, 0}}}},
      {"eltwise max",
       L::ELTWISE,
       {{{1, 1, 1, 2}, {1, 5}}, {{1, 1, 1, 2}, {3, 4}}},
       [](L* l) { l->mutable_eltwise_param()->set_operation(caffe::EltwiseParameter::MAX); },
       {{{1, 1, 1, 2}, {3, 5}}}},
      {"flatten", L::FLATTEN, {{{2, 2, 1, 2}, iota(8)}}, nothing, {{{2, 4, 1, 1}, iota(8)}}},
      {"inner product",
       L::INNER_PRODUCT,
       {{{2, 3, 1, 1}, iota(6)}},
       [](L* l) {
         l->mutable_inner_product_param()->set_num_output(2);
         // One row of three weights per output. For the item 4, 5, 6 the rows give 4 - 6 + 0.5 =
         // -1.5 and 8 + 5 - 1 = 12.
         addBlob(l, 1, 1, 2, 3, {1, 0, -1, 2, 1, 0});
         addBlob(l, 1, 1, 1, 2, {0.5f, -1});
       },
       {{{2, 2, 1, 1}, {-1.5f, 3, -1.5f, 12}}}},
      {"lrn across channels",
       L::LRN,
       {{{1, 3, 1, 1}, {1, 2, 3}}},
       [](L* l) {
         l->mutable_lrn_param()->set_local_size(3);
         // Alpha is divided by the local size, here 3 / 3 = 1, so each value is divided by k plus
         // the sum of squares around it: 1 / (2 + 1 + 4) = 1/7, 2 / (2 + 14) = 0.125, 3 / (2 + 13)
         // = 0.2.
         l->mutable_lrn_param()->set_alpha(3);
         l->mutable_lrn_param()->set_beta(1);
         l->mutable_lrn_param()->set_k(2);
       },
       {{{1, 3, 1, 1}, {1.0f / 7, 0.125f, 0.2f}}}},
      {"lrn within channel (k unused)",
       L::LRN,
       {{{1, 1, 2, 2}, {1, 2, 3, 4}}},
       [](L* l) {
         caffe::LRNParameter* p = l->mutable_lrn_param();
         p->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
         p->set_local_size(3);
         // Here alpha is divided by the window's area, 9 / 9 = 1. From each position the 3 x 3
         // window covers the whole 2 x 2 channel, whose squares sum to 30.
         p->set_alpha(9);
         p->set_beta(1);
         // A value other than 1 shows whether k is read: the expected divisor is 1 + 30 = 31,
         // where using k would make it 35.
         p->set_k(5);
       },
       {{{1, 1, 2, 2}, {1.0f / 31, 2.0f / 31, 3.0f / 31, 4.0f / 31}}}},
      {"mvn",
       L::MVN,
       {{{1, 1, 1, 4}, {1, 2, 3, 4}}},
       nothing,
       {{{1, 1, 1, 4}, {-1.34164079f, -0.4472136f, 0.4472136f, 1.34164079f}}}},
      {"mvn per channel",
       L::MVN,
       {{{1, 2, 1, 2}, {1, 2, 3, 4}}},
       nothing,
       {{{1, 2, 1, 2}, {-1, 1, -1, 1}}}},
      {"mvn across channels",
       L::MVN,
       {{{1, 2, 1, 2}, {1, 2, 3, 4}}},
       [](L* l) { l->mutable_mvn_param()->set_across_channels(true); },
       {{{1, 2, 1, 2}, {-1.34164079f, -0.4472136f, 0.4472136f, 1.34164079f}}}},
      {"mvn mean only",
       L::MVN,
       {{{1, 1, 1, 4}, {1, 2, 3, 4}}},
       [](L* l) { l->mutable_mvn_param()->set_normalize_variance(false); },
       {{{1, 1, 1, 4}, {-1.5f, -0.5f, 0.5f, 1.5f}}}},
      {"mvn constant",
       L::MVN,
       {{{1, 1, 1, 3}, {0.1f, 0.1f, 0.1f}}},
       nothing,
       {{{1, 1, 1, 3}, {0, 0, 0}}}},
      {"pooling max",
       L::POOLING,
       {{{1, 1, 3, 3}, iota(9)}},
       [](L* l) {
         // Kernel 2 and stride 2 on 3 x 3 still give 2 x 2 outputs, the last windows being cut off
         // at the edge: the maxima are 5, 6, 8 and, from a single cell, 9.
         l->mutable_pooling_param()->set_kernel_size(2);
         l->mutable_pooling_param()->set_stride(2);
       },
       {{{1, 1, 2, 2}, {5, 6, 8, 9}}}},
      {"pooling max rounds up",
       L::POOLING,
       {{{1, 1, 4, 4}, iota(16)}},
       [](L* l) {
         // (4 - 3) / 2 is rounded up to 1, which gives two positions per direction; rounding down
         // would give a single output of 11.
         l->mutable_pooling_param()->set_kernel_size(3);
         l->mutable_pooling_param()->set_stride(2);
       },
       {{{1, 1, 2, 2}, {11, 12, 15, 16}}}},
      {"pooling average of clipped windows",
       L::POOLING,
       {{{1, 1, 3, 3}, iota(9)}},
       [](L* l) {
         l->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
         // A window cut off at the edge is averaged over the cells it has: (1 + 2 + 4 + 5) / 4 =
         // 3, (3 + 6) / 2 = 4.5, and 9 alone.
         l->mutable_pooling_param()->set_kernel_size(2);
         l->mutable_pooling_param()->set_stride(2);
       },
       {{{1, 1, 2, 2}, {3, 4.5f, 7.5f, 9}}}},
      {"pooling average counts the padding",
       L::POOLING,
       {{{1, 1, 3, 3}, iota(9)}},
       [](L* l) {
         l->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
         l->mutable_pooling_param()->set_kernel_size(3);
         l->mutable_pooling_param()->set_stride(2);
         // Padded cells count in the divisor, unlike cells beyond the padding: the first window
         // holds 1, 2, 4 and 5 but is divided by 9.
         l->mutable_pooling_param()->set_pad(1);
       },
       {{{1, 1, 2, 2}, {12.0f / 9, 16.0f / 9, 24.0f / 9, 28.0f / 9}}}},
      {"pooling global average",
       L::POOLING,
       {{{1, 2, 2, 2}, iota(8)}},
       [](L* l) {
         l->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
         // The window is the whole channel, so no kernel size is set: 1 to 4 average 2.5, and 5 to
         // 8 average 6.5.
         l->mutable_pooling_param()->set_global_pooling(true);
       },
       {{{1, 2, 1, 1}, {2.5f, 6.5f}}}},
      {"power",
       L::POWER,
       {{{1, 1, 1, 3}, {2, -4, 6}}},
       [](L* l) {
         // The result is (shift + scale x value) ^ power: for -4 that is (1 - 2) ^ 2 = 1, for 6 it
         // is (1 + 3) ^ 2 = 16.
         l->mutable_power_param()->set_power(2);
         l->mutable_power_param()->set_scale(0.5f);
         l->mutable_power_param()->set_shift(1);
       },
       {{{1, 1, 1, 3}, {4, 1, 16}}}},
      {"power ignoring the input",
       L::POWER,
       {{{1, 1, 1, 2}, {2, -4}}},
       [](L* l) {
         l->mutable_power_param()->set_power(2);
         // A zero scale leaves shift ^ power = 9 whatever the input is.
         l->mutable_power_param()->set_scale(0);
         l->mutable_power_param()->set_shift(3);
       },
       {{{1, 1, 1, 2}, {9, 9}}}},
      {"prelu shared",
       L::PRELU,
       {{{1, 1, 1, 4}, {-4, 2, 0, kNaN}}},
       [](L* l) { addBlob(l, 1, 1, 1, 1, {0.25f}); },
       {{{1, 1, 1, 4}, {-1, 2, 0, 0}}}},
      {"prelu per channel",
       L::PRELU,
       {{{1, 2, 1, 2}, {-1, 1, -1, 1}}},
       [](L* l) {
         l->mutable_prelu_param()->set_channel_shared(false);
         // One slope per channel, applied to negative values only: -1 becomes -0.1 in the first
         // channel and -0.2 in the second.
         addBlob(l, 1, 1, 1, 2, {0.1f, 0.2f});
       },
       {{{1, 2, 1, 2}, {-0.1f, 1, -0.2f, 1}}}},
      {"relu", L::RELU, {{{1, 1, 1, 2}, {-2, 3}}}, nothing, {{{1, 1, 1, 2}, {0, 3}}}},
      {"relu leaky",
       L::RELU,
       {{{1, 1, 1, 2}, {-2, 3}}},
       [](L* l) { l->mutable_relu_param()->set_negative_slope(0.1f); },
       {{{1, 1, 1, 2}, {-0.2f, 3}}}},
      {"sigmoid",
       L::SIGMOID,
       {{{1, 1, 1, 3}, {0, 2, -2}}},
       nothing,
       {{{1, 1, 1, 3}, {0.5f, 0.88079708f, 0.11920292f}}}},
      {"softmax over channels",
       L::SOFTMAX,
       {{{1, 2, 1, 2}, {1, 2, 3, 5}}},
       nothing,
       {{{1, 2, 1, 2}, {0.11920292f, 0.04742587f, 0.88079708f, 0.95257413f}}}},
      {"split",
       L::SPLIT,
       {{{1, 1, 1, 2}, {1, 2}}},
       nothing,
       {{{1, 1, 1, 2}, {1, 2}}, {{1, 1, 1, 2}, {1, 2}}}},
      {"slice at points",
       L::SLICE,
       {{{1, 3, 1, 1}, {1, 2, 3}}},
       [](L* l) { l->mutable_slice_param()->add_slice_point(1); },
       {{{1, 1, 1, 1}, {1}}, {{1, 2, 1, 1}, {2, 3}}}},
      {"slice num evenly",
       L::SLICE,
       {{{2, 1, 1, 2}, {1, 2, 3, 4}}},
       [](L* l) { l->mutable_slice_param()->set_slice_dim(0); },
       {{{1, 1, 1, 2}, {1, 2}}, {{1, 1, 1, 2}, {3, 4}}}},
      {"tanh",
       L::TANH,
       {{{1, 1, 1, 3}, {0, 1, -1}}},
       nothing,
       {{{1, 1, 1, 3}, {0, 0.76159416f, -0.76159416f}}}},
      {"threshold",
       L::THRESHOLD,
       {{{1, 1, 1, 4}, {0.5f, 0.6f, -1, kNaN}}},
       [](L* l) { l->mutable_threshold_param()->set_threshold(0.5f); },
       {{{1, 1, 1, 4}, {0, 1, 0, 0}}}},
  };
}

TEST(LayerTypes, EachTypeComputesAsCaffeDoes) {
  std::vector<int> covered;
  for (const TypeCase& c : cases()) {
    SCOPED_TRACE(c.what);
    caffe::NetParameter deploy;
    std::vector<std::string> bottoms, tops;
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      const std::vector<int>& s = c.inputs[i].shape;
      bottoms.push_back("in" + std::to_string(i));
      cadrix::testnet::addInput(&deploy, bottoms.back(), s[0], s[1], s[2], s[3]);
    }
    for (size_t j = 0; j < c.outputs.size(); ++j) tops.push_back("out" + std::to_string(j));
    // The returned layer belongs to deploy, so configuring it here changes the description that is
    // loaded next.
    c.configure(cadrix::testnet::addLayer(&deploy, c.what, c.type, bottoms, tops));
    auto net = cadrix::testnet::loadNet(deploy);
    ASSERT_TRUE(net->loaded()) << net->error();
    // The results are read from layer 0 below, so the tested layer must be the only one in the
    // loaded network.
    ASSERT_EQ(net->num_layers(), 1);
    for (size_t i = 0; i < c.inputs.size(); ++i) {
      caffe::Blob<float>& in = *net->input_blobs()[i];
      // Checked before the copy, which would otherwise write past the blob if the table's data
      // were longer than its shape.
      ASSERT_EQ(static_cast<size_t>(in.count()), c.inputs[i].data.size());
      std::copy(c.inputs[i].data.begin(), c.inputs[i].data.end(), in.mutable_cpu_data());
    }
    net->Forward(net->input_blobs());
    ASSERT_TRUE(net->error().empty()) << net->error();
    // Must stop the test on a mismatch, because the loop below indexes the tops by the expected
    // count.
    ASSERT_EQ(net->top_vecs()[0].size(), c.outputs.size());
    for (size_t j = 0; j < c.outputs.size(); ++j) {
      const caffe::Blob<float>& out = *net->top_vecs()[0][j];
      const Tensor& want = c.outputs[j];
      // Only an expectation, so a wrong shape with the right number of values still has its values
      // compared.
      EXPECT_EQ((std::vector<int>{out.num(), out.channels(), out.height(), out.width()}),
                want.shape)
          << "output " << j;
      ASSERT_EQ(static_cast<size_t>(out.count()), want.data.size()) << "output " << j;
      for (size_t k = 0; k < want.data.size(); ++k) {
        const float got = out.cpu_data()[k];
        // The tolerance is absolute near zero and relative for large values: 1e-6 for an expected
        // 0, about 1e-3 for 100. A NaN result fails, since it is not within any distance.
        EXPECT_NEAR(got, want.data[k], 1e-6f + 1e-5f * std::fabs(want.data[k]))
            << "output " << j << " value " << k;
      }
    }
    // Reached only when the case ran to its end. A failed assertion leaves the whole test,
    // including the coverage check after the loop.
    covered.push_back(c.type);
  }
  // Every accepted type has a case.
  for (int type : {2, 3, 4, 8, 14, 15, 17, 18, 19, 20, 22, 23, 25, 26, 30, 31, 33, 34, 35, 39})
    EXPECT_NE(std::find(covered.begin(), covered.end(), type), covered.end()) << type;
}

TEST(LayerFactory, AcceptsExactlyTheTwentyTypes) {
  const std::vector<int> accepted = {2,  3,  4,  8,  14, 15, 17, 18, 19, 20,
                                     22, 23, 25, 26, 30, 31, 33, 34, 35, 39};
  const google::protobuf::EnumDescriptor* types = caffe::LayerParameter_LayerType_descriptor();
  for (int number = 0; number <= 41; ++number) {
    if (types->FindValueByNumber(number) == nullptr) continue;  // unparseable as a type
    LayerParameter param;
    // Only numbers the enum defines get here; generated setters may assert on others in debug
    // builds.
    param.set_type(static_cast<LayerParameter::LayerType>(number));
    std::unique_ptr<caffe::Layer<float>> layer(caffe::GetLayer<float>(param));
    const bool expected = std::find(accepted.begin(), accepted.end(), number) != accepted.end();
    EXPECT_EQ(layer != nullptr, expected) << number;
    if (layer) {
      EXPECT_EQ(layer->type(), number);
    }
  }
  // Numbers the parser set aside leave the type at NONE: no layer.
  LayerParameter none;
  // The type is never set, so this tests the schema's default.
  EXPECT_EQ(caffe::GetLayer<float>(none), nullptr);
}

// A layer is held for the network's lifetime, and a description can make any
// field large at a few bytes (a packed field is one entry): the layer keeps
// its name, its type and its type's own parameter message, without the
// fields the schema does not know.
TEST(LayerFactory, LayersKeepOnlyTheirTypesParameterMessage) {
  // Maps a type to the field holding its own parameters. The accepted types not listed here, such
  // as 2 and 8, are expected to keep no parameter message at all.
  const std::map<int, std::string> reads = {
      {3, "concat_param"},     {4, "convolution_param"}, {14, "inner_product_param"},
      {15, "lrn_param"},       {17, "pooling_param"},    {18, "relu_param"},
      {25, "eltwise_param"},   {26, "power_param"},      {30, "argmax_param"},
      {31, "threshold_param"}, {33, "slice_param"},      {34, "mvn_param"},
      {39, "prelu_param"}};
  const google::protobuf::Descriptor* fields = LayerParameter::descriptor();
  for (int type : {2, 3, 4, 8, 14, 15, 17, 18, 19, 20, 22, 23, 25, 26, 30, 31, 33, 34, 35, 39}) {
    LayerParameter param;
    param.set_name("x");
    param.set_type(static_cast<LayerParameter::LayerType>(type));
    param.add_bottom("in");
    param.add_top("out");
    // This and the fields set below, up to the parameter messages, must be absent from the layer's
    // copy, as must the bottom and top.
    param.add_param("shared");
    param.add_blob_share_mode(LayerParameter::PERMISSIVE);
    param.add_blobs_lr(1.0f);
    param.add_weight_decay(1.0f);
    param.add_loss_weight(1.0f);
    param.add_include()->add_stage("s");
    // Gives the slice and eltwise messages real content, so their own types must copy it and the
    // other types must drop it.
    param.mutable_slice_param()->add_slice_point(1);
    param.mutable_eltwise_param()->add_coeff(1.0f);
    // Every parameter message, and the layer itself, with a field the schema
    // does not know.
    for (int i = 0; i < fields->field_count(); ++i) {
      // Walking the schema by reflection reaches each singular message field without naming it, so
      // one added to the schema later is tested too. MutableMessage also marks the field as
      // present.
      const google::protobuf::FieldDescriptor* f = fields->field(i);
      if (f->type() != google::protobuf::FieldDescriptor::TYPE_MESSAGE || f->is_repeated())
        continue;
      google::protobuf::Message* m = param.GetReflection()->MutableMessage(&param, f);
      m->GetReflection()->MutableUnknownFields(m)->AddVarint(999, 1);
    }
    param.GetReflection()->MutableUnknownFields(&param)->AddLengthDelimited(999, "unread");
    std::unique_ptr<caffe::Layer<float>> layer(caffe::GetLayer<float>(param));
    ASSERT_NE(layer, nullptr) << type;

    // Built up from nothing rather than by clearing fields of param, so it holds only what is
    // named here.
    LayerParameter want;
    want.set_name("x");
    want.set_type(param.type());
    const auto own = reads.find(type);
    if (own != reads.end()) {
      const google::protobuf::FieldDescriptor* f = fields->FindFieldByName(own->second);
      google::protobuf::Message* m = want.GetReflection()->MutableMessage(&want, f);
      // The copy brings the planted unknown field along, so it has to be discarded afterwards. The
      // message stays present even when that leaves it empty, and the layer's must too.
      m->CopyFrom(param.GetReflection()->GetMessage(param, f));
      m->DiscardUnknownFields();
    }
    // Serialized bytes include unknown fields and the presence of empty messages, so leftovers of
    // either kind show up as a difference.
    EXPECT_EQ(layer->layer_param().SerializeAsString(), want.SerializeAsString()) << type;
  }
}

}  // namespace
