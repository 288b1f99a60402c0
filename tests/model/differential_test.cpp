// The network against a plain reference of Caffe's build and forward pass:
// random networks from seeds, and fixed networks whose results are known.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "net_builder.h"
#include "random_net.h"
#include "reference_net.h"

namespace {

using cadrix::reference::Values;
using cadrix::testnet::addBlob;
using cadrix::testnet::addInput;
using cadrix::testnet::addLayer;
using caffe::LayerParameter;
using caffe::NetParameter;

// Checks the runtime network against expected results in two ways. The comparison function builds
// a network pair with both the reference and the runtime, fills the runtime's inputs and runs it,
// then lets the reference's forward pass call back with expected values that are checked against
// the runtime's blobs. The runtime has to run first, because the callback reads its finished
// blobs. One test feeds this function with seeded random networks; the other feeds it small
// hand-made ones and then also compares the last layer with written-down numbers.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The order of the tests matters. An expected NaN accepts nothing but NaN, while a tolerance that
// is not finite accepts any value. Equality comes before the subtraction because equal infinities
// would subtract to NaN and fail. A NaN result against a finite expectation and tolerance fails
// the last comparison, as it should.
bool agrees(float got, double want, double tolerance) {
  if (std::isnan(want)) return std::isnan(got);
  if (!std::isfinite(tolerance)) return true;  // no telling at an ill-conditioned spot
  if (got == want) return true;
  return std::fabs(got - want) <= tolerance;
}

// Builds both, runs both, and compares whether they load, the layers as
// built, every blob's shape and final values, and the loss. Returns the
// runtime network for further checks (null when it did not load).
std::unique_ptr<caffe::Net<float>> compare(const NetParameter& deploy, const NetParameter& train,
                                           const std::vector<std::vector<float>>& inputs) {
  const cadrix::reference::Net want = cadrix::reference::build(deploy, train);
  auto net = cadrix::testnet::loadNet(deploy, train);
  EXPECT_EQ(net->loaded(), want.error.empty())
      << "reference: " << (want.error.empty() ? "builds" : want.error)
      << "; runtime: " << (net->loaded() ? "builds" : net->error());
  // When both sides refuse the network, that counts as agreement: null comes back without a
  // failure being recorded.
  if (!net->loaded() || !want.error.empty()) return nullptr;

  std::vector<std::string> names;
  for (const cadrix::reference::Layer& l : want.layers) names.push_back(l.param.name());
  EXPECT_EQ(net->layer_names(), names);
  // The callback below uses one layer index for both the reference's layers and the runtime's
  // tops, so the two lists must line up before any blob is read.
  if (net->layer_names() != names) return nullptr;
  // Inputs pair with the network's input blobs by position, and the copy is not bounded by the
  // blob, so each vector must fit its blob.
  for (size_t k = 0; k < inputs.size(); ++k)
    std::copy(inputs[k].begin(), inputs[k].end(), net->input_blobs()[k]->mutable_cpu_data());
  float loss = 0.0f;
  net->Forward(net->input_blobs(), &loss);
  EXPECT_TRUE(net->error().empty()) << net->error();

  // Counts over the whole network, not per blob, so at most five differing values are printed for
  // it.
  int reported = 0;
  auto check = [&](int b, const Values& values) {
    // Several layers may write one blob in place, and the runtime then holds just the final
    // values. The blob is therefore looked up through its last writer, at the position it has
    // among that layer's tops.
    const int i = want.lastWriter[b];
    const cadrix::reference::Layer& l = want.layers[i];
    const size_t j = std::find(l.tops.begin(), l.tops.end(), b) - l.tops.begin();
    const caffe::Blob<float>& got = *net->top_vecs()[i][j];
    const std::string where = "layer " + l.param.name() + ", blob " + want.blobNames[b];
    const cadrix::reference::Shape shape{got.num(), got.channels(), got.height(), got.width()};
    EXPECT_EQ(shape, want.shapes[b]) << where;
    // Without this return the loop below could index the expected values past their end.
    if (shape != want.shapes[b]) return std::vector<float>();
    std::vector<float> runtime(got.cpu_data(), got.cpu_data() + got.count());
    for (size_t k = 0; k < runtime.size(); ++k) {
      if (agrees(runtime[k], values.v[k], values.tolerance[k])) continue;
      if (reported++ < 5)
        ADD_FAILURE() << where << " (" << cadrix::reference::shapeText(want.shapes[b]) << ") value "
                      << k << ": " << runtime[k] << ", want " << values.v[k] << " within "
                      << values.tolerance[k];
    }
    // The runtime's values go back to the reference's forward pass, which called this function.
    return runtime;
  };
  const double wantLoss = cadrix::reference::forward(want, inputs, check);
  // As a single-precision sum, the loss may overflow where the reference's does not.
  const bool overflows = std::fabs(wantLoss) > FLT_MAX / 2;
  // The allowance is relative for large losses and never drops below 0.001: an expected 99 allows
  // 0.1. An infinite expected loss counts as overflow and passes, while a NaN one still demands
  // NaN.
  EXPECT_TRUE(overflows || agrees(loss, wantLoss, 1e-3 * (1.0 + std::fabs(wantLoss))))
      << "loss " << loss << ", want " << wantLoss;
  // Differing values do not lead to null; a non-null result says that the network was built with
  // the expected layers and run, not that it agreed.
  return net;
}

TEST(Differential, RandomNetworksComputeAsCaffe) {
  constexpr uint32_t kNetworks = 300;
  int built = 0;
  // This refers to the live result of the running test, so its part count grows as failures are
  // recorded. Comparing the count before and after a seed tells whether that seed failed.
  const testing::TestResult& result =
      *testing::UnitTest::GetInstance()->current_test_info()->result();
  for (uint32_t seed = 1; seed <= kNetworks; ++seed) {
    const cadrix::testnet::RandomNet m = cadrix::testnet::randomNet(seed);
    const int before = result.total_part_count();
    testing::ScopedTrace trace(__FILE__, __LINE__, "network of seed " + std::to_string(seed));
    built += compare(m.deploy, m.train, m.inputs) != nullptr;
    if (result.total_part_count() == before) continue;
    ADD_FAILURE() << "network of seed " << seed << ":\n" << m.deploy.DebugString();
    break;  // one network's report at a time
  }
  // Nearly all draws build; a generator that drifted into refusals tests little.
  EXPECT_GE(built, static_cast<int>(kNetworks * 9 / 10));
}

// `build` fills an empty pair: the deploy side gets inputs and layers, the train side the weights.
// `inputs` has one vector per declared input, in the order of declaration.
struct FixedCase {
  const char* what;
  std::function<void(NetParameter* deploy, NetParameter* train)> build;
  std::vector<std::vector<float>> inputs;
  std::vector<float> want;  // the last layer's first output
};

// Counts from 1, not 0, so the sums and maxima are easy to work out: 1 to 9 add up to 45.
std::vector<float> iota(int n) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1);
  return v;
}

LayerParameter* pool(NetParameter* net, caffe::PoolingParameter::PoolMethod method,
                     const std::vector<std::string>& tops = {"p"}) {
  LayerParameter* l = addLayer(net, "pool", LayerParameter::POOLING, {"in"}, tops);
  l->mutable_pooling_param()->set_pool(method);
  return l;
}

// With a single output and no bias, one weight blob is all a layer made here needs.
LayerParameter* conv(NetParameter* net, const std::string& name,
                     const std::vector<std::string>& bottoms, const std::vector<std::string>& tops,
                     int kernel) {
  LayerParameter* l = addLayer(net, name, LayerParameter::CONVOLUTION, bottoms, tops);
  l->mutable_convolution_param()->set_num_output(1);
  l->mutable_convolution_param()->set_kernel_size(kernel);
  l->mutable_convolution_param()->set_bias_term(false);
  return l;
}

// The entry has no type and no connections; its name is what ties it to the deploy layer, so both
// must be spelled alike.
LayerParameter* weights(NetParameter* train, const std::string& name) {
  LayerParameter* l = train->add_layers();
  l->set_name(name);
  return l;
}

std::vector<FixedCase> fixedCases() {
  using P = caffe::PoolingParameter;
  return {
      {"inner product output feeds a convolution",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 1, 2);
         LayerParameter* ip = addLayer(d, "ip", LayerParameter::INNER_PRODUCT, {"in"}, {"ip"});
         ip->mutable_inner_product_param()->set_num_output(2);
         ip->mutable_inner_product_param()->set_bias_term(false);
         // Identity weights pass 1 and 2 through as two channels, which the 1 x 1 filter of ones
         // then adds up to 3.
         addBlob(weights(t, "ip"), 1, 1, 2, 2, {1, 0, 0, 1});
         conv(d, "conv", {"ip"}, {"c"}, 1);
         addBlob(weights(t, "conv"), 1, 2, 1, 1, {1, 1});
       },
       {{1, 2}},
       {3}},
      {"flatten and global pooling meet in a concat, then an LRN",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 2, 1, 2);
         addLayer(d, "flat", LayerParameter::FLATTEN, {"in"}, {"f"});
         // Averaging each channel gives 1.5 and 3.5, which the concat places after the four
         // flattened values as channels five and six.
         pool(d, P::AVE)->mutable_pooling_param()->set_global_pooling(true);
         addLayer(d, "cat", LayerParameter::CONCAT, {"f", "p"}, {"cat"});
         addLayer(d, "lrn", LayerParameter::LRN, {"cat"}, {"n"})
             ->mutable_lrn_param()
             ->set_local_size(1);
       },
       {{1, 2, 3, 4}},
       // x / (1 + x^2)^0.75 over 1 2 3 4 1.5 3.5
       {0.59460356f, 0.59813951f, 0.53348382f, 0.47777487f, 0.61969606f, 0.50397168f}},
      {"eltwise MAX ignores coefficients",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "a", 1, 1, 1, 2);
         addInput(d, "b", 1, 1, 1, 2);
         LayerParameter* e = addLayer(d, "max", LayerParameter::ELTWISE, {"a", "b"}, {"m"});
         e->mutable_eltwise_param()->set_operation(caffe::EltwiseParameter::MAX);
         // Were the coefficients applied, the first element would be max(2, -3) = 2 instead of 3.
         e->mutable_eltwise_param()->add_coeff(2.0f);
         e->mutable_eltwise_param()->add_coeff(-1.0f);
       },
       {{1, 5}, {3, 4}},
       {3, 5}},
      {"average pooling kernel larger than the input",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         LayerParameter* l = pool(d, P::AVE);
         // The size rounds up, ceil((3 - 4) / 2) + 1 = 1, so there is one window. It is cut to the
         // nine cells inside the input and divides by those: 45 / 9 = 5, not 45 / 16.
         l->mutable_pooling_param()->set_kernel_size(4);
         l->mutable_pooling_param()->set_stride(2);
       },
       {iota(9)},
       {5}},
      {"max pooling kernel larger than the input",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         LayerParameter* l = pool(d, P::MAX);
         l->mutable_pooling_param()->set_kernel_size(4);
         l->mutable_pooling_param()->set_stride(2);
       },
       {iota(9)},
       {9}},
      {"max pooling window beyond the input",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 5);
         LayerParameter* l = pool(d, P::MAX);
         l->mutable_pooling_param()->set_kernel_size(1);
         // ceil((5 - 1) / 3) + 1 gives three windows, starting at columns 0, 3 and 6. The last
         // lies wholly outside the five columns and keeps the starting value of the maximum,
         // -FLT_MAX.
         l->mutable_pooling_param()->set_stride(3);
       },
       {iota(5)},
       {1, 4, -FLT_MAX}},
      {"pooling padded in one direction clips the last window in both",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 5);
         caffe::PoolingParameter* p = pool(d, P::MAX)->mutable_pooling_param();
         p->set_kernel_h(3);
         p->set_kernel_w(1);
         // Padding the height alone also turns on the clipping of the width. Columns would give
         // ceil(4 / 3) + 1 = 3 windows, but the third starts at 6, past the 5 columns, and is
         // dropped. Rows give two windows, over rows 0-1 and row 2, hence four values.
         p->set_pad_h(1);
         p->set_pad_w(0);
         p->set_stride(3);
       },
       {iota(15)},
       {6, 9, 11, 14}},
      {"max pooling mask",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 2, 3);
         LayerParameter* l = pool(d, P::MAX, {"p", "mask"});
         // Mask values are positions counted row by row through the input plane: the 4 is at
         // position 1 and the 5 at position 5.
         l->mutable_pooling_param()->set_kernel_size(2);
         // The mask, as the last layer's output.
         addLayer(d, "mask_copy", LayerParameter::SPLIT, {"mask"}, {"mask_out"});
       },
       {{1, 4, 3, 2, 0, 5}},
       // windows at columns 0-1 and 1-2; ties keep the first
       {1, 5}},
      {"convolution kernel past the padded input",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 3, 3);
         // Integer division truncates (3 - 4) / 2 to 0, so there is one output. The part of the
         // filter past the input adds nothing, leaving the sum of 1 to 9.
         conv(d, "conv", {"in"}, {"c"}, 4)->mutable_convolution_param()->set_stride(2);
         addBlob(weights(t, "conv"), 1, 1, 4, 4, std::vector<float>(16, 1.0f));
       },
       {iota(9)},
       {45}},
      {"convolution of two inputs with one set of filters",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "a", 1, 1, 1, 2);
         addInput(d, "b", 1, 1, 1, 2);
         conv(d, "conv", {"a", "b"}, {"ca", "cb"}, 1);
         addBlob(weights(t, "conv"), 1, 1, 1, 1, {3});
         // Joins both results, since the expected values are compared with the last layer's first
         // output alone.
         addLayer(d, "both", LayerParameter::CONCAT, {"ca", "cb"}, {"both"});
       },
       {{1, 2}, {10, 20}},
       {3, 6, 30, 60}},
      {"shared filters come from their first holder",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 1, 2);
         conv(d, "first", {"in"}, {"f"}, 1)->add_param("w");
         // The second layer has no weights of its own in the train network. Through the shared
         // name it uses the first one's 2, so 1 becomes 2 and then 4.
         conv(d, "second", {"f"}, {"s"}, 1)->add_param("w");
         addBlob(weights(t, "first"), 1, 1, 1, 1, {2});
       },
       {{1, 2}},
       {4, 8}},
      {"power with scale 0 ignores NaN and infinite inputs",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 3);
         caffe::PowerParameter* p =
             addLayer(d, "power", LayerParameter::POWER, {"in"}, {"p"})->mutable_power_param();
         p->set_power(3);
         // Zero times NaN or infinity is NaN, so computing (shift + scale * x)^power literally
         // would fail here; the expected result is 2^3 = 8 whatever the input.
         p->set_scale(0);
         p->set_shift(2);
       },
       {{kNaN, kInf, -kInf}},
       {8, 8, 8}},
      {"LRN across channels: NaN only in the windows holding it",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 5, 1, 1);
         addLayer(d, "lrn", LayerParameter::LRN, {"in"}, {"n"})
             ->mutable_lrn_param()
             ->set_local_size(3);
       },
       {{kNaN, 1, 1, 1, 1}},
       // (1 + 1/3 * 2)^-0.75, (1 + 1/3 * 3)^-0.75, ...
       {kNaN, kNaN, 0.59460356f, 0.59460356f, 0.68173162f}},
      {"LRN within a channel: NaN only in the windows holding it",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 4);
         caffe::LRNParameter* p =
             addLayer(d, "lrn", LayerParameter::LRN, {"in"}, {"n"})->mutable_lrn_param();
         // The window is 3 x 3 and the divisor stays 9 even though the input has one row: position
         // 2 sees three ones, position 3 only two.
         p->set_local_size(3);
         p->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
       },
       {{kNaN, 1, 1, 1}},
       // (1 + 3/9)^-0.75, (1 + 2/9)^-0.75
       {kNaN, kNaN, 0.80592745f, 0.86027513f}},
  };
}

TEST(Differential, KnownNetworksComputeAsCaffe) {
  for (const FixedCase& c : fixedCases()) {
    SCOPED_TRACE(c.what);
    NetParameter deploy, train;
    c.build(&deploy, &train);
    // The reference comparison comes first; the written-down values below then catch a mistake
    // that both implementations might share.
    auto net = compare(deploy, train, c.inputs);
    ASSERT_NE(net, nullptr);
    const caffe::Blob<float>& out = *net->top_vecs().back()[0];
    ASSERT_EQ(static_cast<size_t>(out.count()), c.want.size());
    for (size_t k = 0; k < c.want.size(); ++k) {
      // NaN needs its own branch because no distance to it passes a nearness check.
      if (std::isnan(c.want[k])) {
        EXPECT_TRUE(std::isnan(out.cpu_data()[k])) << k;
      } else {
        // The tolerance is purely relative, so an expected value of 0 would demand an exact match.
        EXPECT_NEAR(out.cpu_data()[k], c.want[k], 1e-5f * std::fabs(c.want[k])) << k;
      }
    }
  }
}

}  // namespace
