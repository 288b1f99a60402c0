// The network against a plain reference of Caffe's build and forward pass:
// random networks from seeds, and fixed networks whose results are known.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <dlfcn.h>
#include <sanitizer/common_interface_defs.h>
#endif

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

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

bool agrees(float got, double want, double tolerance) {
  // A wanted NaN is met by NaN alone. The other way round, a NaN against a finite want fails at
  // the last comparison, which is false for NaN.
  if (std::isnan(want)) return std::isnan(got);
  if (!std::isfinite(tolerance)) return true;  // no telling at an ill-conditioned spot
  // Equal infinities must pass here, because their difference is NaN and would fail the comparison
  // below.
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
  // Both must build or both must refuse. Two refusals are agreement, so they add no failure, and
  // the null returned below then just tells the caller that nothing was computed.
  EXPECT_EQ(net->loaded(), want.error.empty())
      << "reference: " << (want.error.empty() ? "builds" : want.error)
      << "; runtime: " << (net->loaded() ? "builds" : net->error());
  if (!net->loaded() || !want.error.empty()) return nullptr;

  std::vector<std::string> names;
  for (const cadrix::reference::Layer& l : want.layers) names.push_back(l.param.name());
  EXPECT_EQ(net->layer_names(), names);
  // Everything below uses one layer index for both networks, so a differing layer list has to end
  // the comparison here.
  if (net->layer_names() != names) return nullptr;
  // Inputs are matched to blobs by position, in the order the case added them, and each must fit
  // its blob because the copy has no bound of its own.
  for (size_t k = 0; k < inputs.size(); ++k)
    std::copy(inputs[k].begin(), inputs[k].end(), net->input_blobs()[k]->mutable_cpu_data());
  float loss = 0.0f;
  net->Forward(net->input_blobs(), &loss);
  EXPECT_TRUE(net->error().empty()) << net->error();

  int reported = 0;
  // Called from the reference's forward pass with a blob index and the reference values for it. It
  // finds the same blob in the runtime, compares the two, and hands back the runtime's values.
  auto check = [&](int b, const Values& values) {
    // Several layers may write one blob in place. The runtime has already finished its pass, so
    // the blob is compared under the last layer that writes it.
    const int i = want.lastWriter[b];
    const cadrix::reference::Layer& l = want.layers[i];
    const size_t j = std::find(l.tops.begin(), l.tops.end(), b) - l.tops.begin();
    const caffe::Blob<float>& got = *net->top_vecs()[i][j];
    const std::string where = "layer " + l.param.name() + ", blob " + want.blobNames[b];
    const cadrix::reference::Shape shape{got.num(), got.channels(), got.height(), got.width()};
    EXPECT_EQ(shape, want.shapes[b]) << where;
    // With another shape the loop below could index past the reference's values, so the comparison
    // of this blob stops with an empty result.
    if (shape != want.shapes[b]) return std::vector<float>();
    std::vector<float> runtime(got.cpu_data(), got.cpu_data() + got.count());
    for (size_t k = 0; k < runtime.size(); ++k) {
      if (agrees(runtime[k], values.v[k], values.tolerance[k])) continue;
      // The counter is shared by all blobs of the network, so one bad layer gives at most five
      // messages and not one for each value that follows from it.
      if (reported++ < 5)
        ADD_FAILURE() << where << " (" << cadrix::reference::shapeText(want.shapes[b]) << ") value "
                      << k << ": " << runtime[k] << ", want " << values.v[k] << " within "
                      << values.tolerance[k];
    }
    return runtime;
  };
  const double wantLoss = cadrix::reference::forward(want, inputs, check);
  // As a single-precision sum, the loss may overflow where the reference's does not.
  const bool overflows = std::fabs(wantLoss) > FLT_MAX / 2;
  EXPECT_TRUE(overflows || agrees(loss, wantLoss, 1e-3 * (1.0 + std::fabs(wantLoss))))
      << "loss " << loss << ", want " << wantLoss;
  return net;
}

// The network under test, named on standard error if a sanitizer ends the
// process at a report, which it does before the test could name it.
std::string networkInFlight;

// GCC links the undefined-behaviour checks as a runtime of their own, with
// a death callback of its own beside the address checker's.
void nameNetworkOnSanitizerDeath() {
#ifdef __SANITIZE_ADDRESS__
  // The lambda captures nothing, which lets it convert to the plain function pointer the callback
  // needs. That is why the text it prints lives at namespace scope.
  auto nameNetworkInFlight = [] { std::fputs(networkInFlight.c_str(), stderr); };
  __sanitizer_set_death_callback(nameNetworkInFlight);
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so nothing new is
  // loaded. The handle still counts as a reference, which the dlclose below gives back.
  if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOLOAD | RTLD_LAZY)) {
    using SetCallback = void (*)(void (*)());
    if (auto set = reinterpret_cast<SetCallback>(dlsym(ubsan, "__sanitizer_set_death_callback")))
      set(nameNetworkInFlight);
    dlclose(ubsan);
  }
#endif
}

// Compares the networks of seeds 1 to count from one generator, stopping at
// the first that differs, whose seed and description it reports. Returns how
// many built.
int compareSeeds(const std::string& kind, cadrix::testnet::RandomNet (*generate)(uint32_t),
                 uint32_t count) {
  nameNetworkOnSanitizerDeath();
  int built = 0;
  // A live reference to the result of the running test: its part count grows as failures are
  // recorded, which is how the loop notices that a comparison reported something.
  const testing::TestResult& result =
      *testing::UnitTest::GetInstance()->current_test_info()->result();
  for (uint32_t seed = 1; seed <= count; ++seed) {
    const cadrix::testnet::RandomNet m = generate(seed);
    const std::string name = kind + " of seed " + std::to_string(seed);
    const std::string description = m.deploy.DebugString();
    // Set before the comparison starts, since the death callback can print just what is stored by
    // then.
    networkInFlight = "while comparing the " + name + ":\n" + description;
    const int before = result.total_part_count();
    testing::ScopedTrace trace(__FILE__, __LINE__, name);
    // A network that both sides refuse adds 0 here and is no difference, so the loop goes on to
    // the next seed.
    built += compare(m.deploy, m.train, m.inputs) != nullptr;
    if (result.total_part_count() == before) continue;
    ADD_FAILURE() << name << ":\n" << description;
    break;  // one network's report at a time
  }
  // Otherwise a sanitizer report in a later test would be printed with the last network of this
  // one.
  networkInFlight.clear();
  return built;
}

TEST(Differential, RandomNetworksComputeAsCaffe) {
  constexpr uint32_t kNetworks = 300;
  const int built = compareSeeds("network", cadrix::testnet::randomNet, kNetworks);
  // Nearly all draws build; a generator that drifted into refusals tests little.
  EXPECT_GE(built, static_cast<int>(kNetworks * 9 / 10));
}

struct FixedCase {
  const char* what;
  // Fills in the two descriptions: deploy gets the inputs and layers, train the weights, under the
  // names of the layers they belong to.
  std::function<void(NetParameter* deploy, NetParameter* train)> build;
  std::vector<std::vector<float>> inputs;
  std::vector<float> want;  // the last layer's first output
};

// Counts from 1, so the value at index i is i + 1: iota(9) on a 3 x 3 input has the rows 1 2 3, 4
// 5 6 and 7 8 9.
std::vector<float> iota(int n) {
  std::vector<float> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<float>(i + 1);
  return v;
}

// Pools the blob "in" and returns the layer, so that the caller can set its window. A second top
// asks for the mask of the maxima.
LayerParameter* pool(NetParameter* net, caffe::PoolingParameter::PoolMethod method,
                     const std::vector<std::string>& tops = {"p"}) {
  LayerParameter* l = addLayer(net, "pool", LayerParameter::POOLING, {"in"}, tops);
  l->mutable_pooling_param()->set_pool(method);
  return l;
}

// One output and no bias, so a single weight blob is all that a case has to supply.
LayerParameter* conv(NetParameter* net, const std::string& name,
                     const std::vector<std::string>& bottoms, const std::vector<std::string>& tops,
                     int kernel) {
  LayerParameter* l = addLayer(net, name, LayerParameter::CONVOLUTION, bottoms, tops);
  l->mutable_convolution_param()->set_num_output(1);
  l->mutable_convolution_param()->set_kernel_size(kernel);
  l->mutable_convolution_param()->set_bias_term(false);
  return l;
}

// A train layer with a name and nothing else; the caller hangs the blobs on it. The name must be
// that of the deploy layer meant to receive them.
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
         addBlob(weights(t, "ip"), 1, 1, 2, 2, {1, 0, 0, 1});
         conv(d, "conv", {"ip"}, {"c"}, 1);
         // The filter has two channels of one weight each, so the two inner product outputs must
         // be read as channels. The identity weights pass on 1 and 2, and the filter adds them to
         // 3.
         addBlob(weights(t, "conv"), 1, 2, 1, 1, {1, 1});
       },
       {{1, 2}},
       {3}},
      {"flatten and global pooling meet in a concat, then an LRN",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 2, 1, 2);
         addLayer(d, "flat", LayerParameter::FLATTEN, {"in"}, {"f"});
         // Each of the two channels shrinks to its mean, 1.5 and 3.5, which the concat puts after
         // the four flattened values. The LRN of size 1 then scales each of the six by itself.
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
         // The coefficients would show if they were used: 2 * 1 against -1 * 3 gives 2, and 2 * 5
         // against -1 * 4 gives 10, where 3 and 5 are wanted.
         e->mutable_eltwise_param()->add_coeff(2.0f);
         e->mutable_eltwise_param()->add_coeff(-1.0f);
       },
       {{1, 5}, {3, 4}},
       {3, 5}},
      {"average pooling kernel larger than the input",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         LayerParameter* l = pool(d, P::AVE);
         // The output size rounds up, ceil((3 - 4) / 2) + 1 = 1, so there is one window. It is
         // clipped to the input and divides by the 9 cells it covers: 45 / 9 = 5, not 45 / 16.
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
         // Rounding up gives ceil((5 - 1) / 3) + 1 = 3 windows, starting at columns 0, 3 and 6.
         // The third lies past the five columns and keeps the maximum's starting value, -FLT_MAX.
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
         // Padding in height alone also brings in the clipping rule for the width. The third
         // column window would start at 6, past the width of 5, and is dropped, leaving 2 x 2. The
         // first row window covers rows 0 and 1, the second row 2, at columns 0 and 3: 6, 9, 11,
         // 14.
         p->set_pad_h(1);
         p->set_pad_w(0);
         p->set_stride(3);
       },
       {iota(15)},
       {6, 9, 11, 14}},
      {"max pooling mask",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 2, 3);
         // The mask holds the flat position of each maximum in the plane. The 4 lies at position
         // 1, and the 5 in row 1, column 2, at 1 * 3 + 2 = 5.
         LayerParameter* l = pool(d, P::MAX, {"p", "mask"});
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
         // Convolution divides integers, and (3 - 4) / 2 truncates to 0, so one output remains
         // where rounding down would leave none. Cells outside the input count as zero, and the
         // ones add up 1 to 9 to 45.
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
         // The test looks at one blob, the last layer's first output, so both results are joined
         // to be seen there.
         addLayer(d, "both", LayerParameter::CONCAT, {"ca", "cb"}, {"both"});
       },
       {{1, 2}, {10, 20}},
       {3, 6, 30, 60}},
      {"shared filters come from their first holder",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 1, 2);
         conv(d, "first", {"in"}, {"f"}, 1)->add_param("w");
         // Both layers name the parameter "w", but the weights are given for the first alone. The
         // second must use them too: 1 * 2 * 2 = 4 and 2 * 2 * 2 = 8.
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
         // The result is (2 + 0 * x)^3 = 8 for any finite x. Multiplying 0 by NaN or infinity
         // gives NaN, so 8 comes out only if the input is left out of the sum.
         p->set_scale(0);
         p->set_shift(2);
       },
       {{kNaN, kInf, -kInf}},
       {8, 8, 8}},
      {"LRN across channels: NaN only in the windows holding it",
       [](NetParameter* d, NetParameter*) {
         // With size 3 the NaN in channel 0 reaches the windows of channels 0 and 1. A running sum
         // that adds and subtracts squares would carry it into all later channels.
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
         // The window is 3 x 3 on a plane one row high. The divisor stays 9 even where fewer cells
         // lie inside, which is why 3 and 2 ones give 3/9 and 2/9.
         p->set_local_size(3);
         p->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
       },
       {{kNaN, 1, 1, 1}},
       // (1 + 3/9)^-0.75, (1 + 2/9)^-0.75
       {kNaN, kNaN, 0.80592745f, 0.86027513f}},
  };
}

TEST(Differential, InPlaceNetworksComputeAsWithNewTops) {
  constexpr uint32_t kNetworks = 600;
  const int built = compareSeeds("in-place network", cadrix::testnet::inPlaceNet, kNetworks);
  EXPECT_GE(built, static_cast<int>(kNetworks * 9 / 10));
}

TEST(Differential, KnownNetworksComputeAsCaffe) {
  for (const FixedCase& c : fixedCases()) {
    SCOPED_TRACE(c.what);
    NetParameter deploy, train;
    c.build(&deploy, &train);
    auto net = compare(deploy, train, c.inputs);
    // Two refusals pass the comparison, so a fixed case must be held to having been built.
    ASSERT_NE(net, nullptr);
    const caffe::Blob<float>& out = *net->top_vecs().back()[0];
    ASSERT_EQ(static_cast<size_t>(out.count()), c.want.size());
    for (size_t k = 0; k < c.want.size(); ++k) {
      // EXPECT_NEAR can't match a NaN, so that is asked for separately. The tolerance for the rest
      // is relative, which leaves a wanted 0 no slack at all.
      if (std::isnan(c.want[k])) {
        EXPECT_TRUE(std::isnan(out.cpu_data()[k])) << k;
      } else {
        EXPECT_NEAR(out.cpu_data()[k], c.want[k], 1e-5f * std::fabs(c.want[k])) << k;
      }
    }
  }
}

TEST(Differential, BoundaryNetworksAreRefusedOrComputedAsCaffe) {
  constexpr uint32_t kNetworks = 400;
  const int built = compareSeeds("boundary network", cadrix::testnet::boundaryNet, kNetworks);
  // Both roads are taken often: networks that compute and networks refused.
  EXPECT_GE(built, static_cast<int>(kNetworks / 5));
  // Of 400 networks, between 80 and 360 must build, so at least 40 are refused by both sides.
  EXPECT_LE(built, static_cast<int>(kNetworks * 9 / 10));
}

// 2^31 - 1, the largest int, kept unsigned for the setters that take uint32_t.
constexpr uint32_t kIntMax = 2147483647u;

struct BoundaryCase {
  const char* what;
  std::function<void(NetParameter* deploy, NetParameter* train)> build;
  std::vector<std::vector<float>> inputs;
  std::vector<float> want;  // the last layer's first output, when it computes
  // Null marks a case that computes and is checked against want. With a text here, want stays
  // empty and is not read.
  const char* refusal;      // what the load reports, when it is refused
};

caffe::PoolingParameter* window(NetParameter* d, caffe::PoolingParameter::PoolMethod method,
                                uint32_t kernel, uint32_t pad, uint32_t stride) {
  caffe::PoolingParameter* p = pool(d, method)->mutable_pooling_param();
  p->set_kernel_size(kernel);
  // A pad of 0 is left unset, so such a case keeps the field's default.
  if (pad > 0) p->set_pad(pad);
  p->set_stride(stride);
  return p;
}

// Height and width of the kernel are set apart, so that a case can make one of them huge. There is
// no bias, and stride and pads are left to the caller through the returned parameter.
caffe::ConvolutionParameter* convolution(NetParameter* d, uint32_t outputs, uint32_t kernelH,
                                         uint32_t kernelW) {
  caffe::ConvolutionParameter* c =
      addLayer(d, "conv", LayerParameter::CONVOLUTION, {"in"}, {"c"})->mutable_convolution_param();
  c->set_num_output(outputs);
  c->set_kernel_h(kernelH);
  c->set_kernel_w(kernelW);
  c->set_bias_term(false);
  return c;
}

std::vector<BoundaryCase> boundaryCases() {
  using P = caffe::PoolingParameter;
  const float lowest = -FLT_MAX;
  return {
      {"max pooling, stride 2^31 - 1: the second window starts past the input",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         // Rounding up gives ceil(2 / (2^31 - 1)) + 1 = 2 windows a side. The second starts at
         // 2^31 - 1, where adding even a kernel of 1 passes an int. Just the first of the four
         // windows meets the input.
         window(d, P::MAX, 1, 0, kIntMax);
       },
       {iota(9)},
       {1, lowest, lowest, lowest},
       nullptr},
      {"max pooling, stride 2^30",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         window(d, P::MAX, 1, 0, 1u << 30);
       },
       {iota(9)},
       {1, lowest, lowest, lowest},
       nullptr},
      {"average pooling, stride 2^31 - 1: empty windows divide by extents past an int",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         // An empty window sums to 0, and its extent, 3 - (2^31 - 1), is negative. One such side
         // gives 0 / negative = -0, two give +0. The checks take either sign of zero.
         window(d, P::AVE, 1, 0, kIntMax);
       },
       {iota(9)},
       {1, -0.0f, -0.0f, 0},
       nullptr},
      {"max pooling, kernel and stride 2^31 - 1, pad 2^31 - 2",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         // The first window ends just after row or column 0, and the second covers 1 and 2. The
         // maxima are therefore 1, then 3 from columns 1 and 2 of row 0, 7 from rows 1 and 2 of
         // column 0, and 9.
         window(d, P::MAX, kIntMax, kIntMax - 1, kIntMax);
       },
       {iota(9)},
       {1, 3, 7, 9},
       nullptr},
      {"average pooling, kernel and stride 2^31 - 1, pad 2^31 - 2: areas near 2^62",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 3, 3);
         // The same four windows sum to 1, 2 + 3 = 5, 4 + 7 = 11 and 5 + 6 + 8 + 9 = 28. Each is
         // divided by the full area with its padding, (2^31 - 1)^2 = 4611686014132420609.
         window(d, P::AVE, kIntMax, kIntMax - 1, kIntMax);
       },
       {iota(9)},
       {static_cast<float>(1 / 4611686014132420609.0),
        static_cast<float>(5 / 4611686014132420609.0),
        static_cast<float>(11 / 4611686014132420609.0),
        static_cast<float>(28 / 4611686014132420609.0)},
       nullptr},
      {"average pooling of ones over a 50001 x 50001 window: the area passes an int",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 2, 2);
         window(d, P::AVE, 50001, 50000, 100000);
       },
       {{1, 1, 1, 1}},
       // the window holds one of them
       {static_cast<float>(1 / 2500100001.0)},
       nullptr},
      {"average pooling of ones over a 46340 x 46340 window: the area fits an int",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 2, 2);
         // 46340 is the largest side whose square fits an int: 46340^2 = 2147395600, while 46341^2
         // = 2147488281 is past 2147483647.
         window(d, P::AVE, 46340, 46339, 100000);
       },
       {{1, 1, 1, 1}},
       {1.0f / 2147395600.0f},
       nullptr},
      {"convolution, pad 2^30: the padded input passes an int",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 1, 1);
         caffe::ConvolutionParameter* c = convolution(d, 1, 1, 1);
         // The padded side is 1 + 2 * 2^30 = 2^31 + 1, two more than an int can hold.
         c->set_pad(1u << 30);
         c->set_stride(kIntMax);
         addBlob(weights(t, "conv"), 1, 1, 1, 1, {2});
       },
       {{3}},
       {},
       "layer \"conv\": padded input too large"},
      {"convolution, pad 2^30 - 1: the padded input fits, its offsets do not",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 1, 1);
         caffe::ConvolutionParameter* c = convolution(d, 1, 1, 1);
         // Here the padded side is 1 + 2 * (2^30 - 1) = 2^31 - 1, exactly the largest int, so the
         // load gets past the size of a side and refuses for another reason.
         c->set_pad((1u << 30) - 1);
         c->set_stride(kIntMax);
         addBlob(weights(t, "conv"), 1, 1, 1, 1, {2});
       },
       {{3}},
       {},
       "layer \"conv\": padded input too large for the runtime's convolution"},
      {"convolution, pad 65535, stride 65535: windows wholly in the padding give zeros",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 1, 1);
         caffe::ConvolutionParameter* c = convolution(d, 1, 1, 1);
         c->set_pad(65535);
         // Each side has (1 + 131070 - 1) / 65535 + 1 = 3 windows. Only the middle one starts at
         // the input's single cell, so 2 * 3 = 6 stands at index 4 of the nine.
         c->set_stride(65535);
         addBlob(weights(t, "conv"), 1, 1, 1, 1, {2});
       },
       {{3}},
       {0, 0, 0, 0, 6, 0, 0, 0, 0},
       nullptr},
      {"convolution over a wide input with a tall padded kernel: offsets past an int",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 1 << 20);
         caffe::ConvolutionParameter* c = convolution(d, 1, 4096, 1);
         // Skipping 2048 rows of 2^20 values is an offset of 2^31, one more than an int holds. The
         // refusal comes at load, so the case gives no weights.
         c->set_pad_h(2048);
         c->set_pad_w(0);
         c->set_stride_h(1);
         c->set_stride_w(1 << 20);
       },
       {std::vector<float>(1 << 20, 1.0f)},
       {},
       "layer \"conv\": padded input too large for the runtime's convolution"},
      {"convolution over a wide input with a tall padded kernel: offsets within an int",
       [](NetParameter* d, NetParameter* t) {
         addInput(d, "in", 1, 1, 1, 1 << 18);
         caffe::ConvolutionParameter* c = convolution(d, 1, 4096, 1);
         c->set_pad_h(2048);
         // With rows of 2^18 values the whole padded input is 4097 * 2^18 = 1074003968 values,
         // within an int.
         c->set_pad_w(0);
         c->set_stride_h(1);
         c->set_stride_w(1 << 18);
         // Kernel row r weighs r + 1, so the output tells which row met the input: kernel row 2048
         // gives 2049 and row 2047 gives 2048.
         addBlob(weights(t, "conv"), 1, 1, 4096, 1, iota(4096));
       },
       {std::vector<float>(1 << 18, 1.0f)},
       // rows 0 and 1 meet the input at kernel rows 2048 and 2047
       {2049, 2048},
       nullptr},
      {"convolution weights of 3 x 2 x (2^31 - 1)^2 values",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 2, 1, 1);
         // The count is about 1.5 * 2^64, so a plain 64-bit product would wrap to a smaller
         // number; the size has to be refused before that.
         convolution(d, 3, kIntMax, kIntMax);
       },
       {{1, 2}},
       {},
       "layer \"conv\": weights too large"},
      {"convolution weights of (2^31 - 1) x 2^60 values",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 1);
         // The product is 2^91 - 2^60. Its low 64 bits read as a signed number are -2^60, which a
         // test for too large a value alone would let through.
         convolution(d, kIntMax, 1u << 30, 1u << 30);
       },
       {{1}},
       {},
       "layer \"conv\": weights too large"},
      {"convolution weights that fit an int but not the network",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 1);
         // 65535 * 32767 = 2147385345 weights, just under the largest int. The pads make the
         // padded input exactly as large as the kernel, 1 + 2 * 32767 by 1 + 2 * 16383, so the
         // shape itself is valid and the refusal is about the total size.
         caffe::ConvolutionParameter* c = convolution(d, 1, 65535, 32767);
         c->set_pad_h(32767);
         c->set_pad_w(16383);
       },
       {{1}},
       {},
       "network too large"},
      {"inner product of 2^31 - 1 outputs",
       [](NetParameter* d, NetParameter*) {
         // Two input values for each of 2^31 - 1 outputs make 4294967294 weights, about twice what
         // an int holds.
         addInput(d, "in", 1, 2, 1, 1);
         addLayer(d, "ip", LayerParameter::INNER_PRODUCT, {"in"}, {"ip"})
             ->mutable_inner_product_param()
             ->set_num_output(kIntMax);
       },
       {{1, 2}},
       {},
       "layer \"ip\": weights too large"},
      {"LRN across channels, local size 2^31 - 1",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 3, 1, 1);
         caffe::LRNParameter* p =
             addLayer(d, "lrn", LayerParameter::LRN, {"in"}, {"n"})->mutable_lrn_param();
         p->set_local_size(kIntMax);
         // As a float this alpha rounds to 2^31, so alpha / size is 1 to float precision and the
         // sum of squares counts in full. The window reaches far past the three channels on both
         // sides, so each has the same divisor.
         p->set_alpha(2147483647.0f);
         p->set_beta(1.0f);
       },
       // k + alpha / size * (1 + 4 + 9) = 15 for each channel
       {{1, 2, 3}},
       {1 / 15.0f, 2 / 15.0f, 3 / 15.0f},
       nullptr},
      {"LRN within a channel, local size 2^31 - 1",
       [](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 2);
         caffe::LRNParameter* p =
             addLayer(d, "lrn", LayerParameter::LRN, {"in"}, {"n"})->mutable_lrn_param();
         p->set_local_size(kIntMax);
         p->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
         p->set_beta(1.0f);
       },
       // the area (2^31 - 1)^2 leaves the scale 1
       {{1, 2}},
       {1, 2},
       nullptr},
      {"input of 2 x (2^31 - 1) values",
       [](NetParameter* d, NetParameter*) {
         // Each dimension fits an int, but their product, 4294967294, does not.
         addInput(d, "in", 2, kIntMax, 1, 1);
         addLayer(d, "relu", LayerParameter::RELU, {"in"}, {"r"});
       },
       {{}},
       {},
       "input \"in\": too large"},
  };
}

TEST(Differential, BoundaryCasesComputeOrAreRefused) {
  for (const BoundaryCase& c : boundaryCases()) {
    SCOPED_TRACE(c.what);
    NetParameter deploy, train;
    c.build(&deploy, &train);
    // For a refused case this already checks that the reference refuses too; the message is looked
    // at below.
    auto net = compare(deploy, train, c.inputs);
    if (c.refusal != nullptr) {
      // The comparison returns null for a network that did not load, and its message is gone with
      // it. The network is loaded once more to read it.
      const auto refused = cadrix::testnet::loadNet(deploy, train);
      EXPECT_FALSE(refused->loaded());
      // A search for the text, so the reported error may say more around it.
      EXPECT_NE(refused->error().find(c.refusal), std::string::npos) << refused->error();
      continue;
    }
    ASSERT_NE(net, nullptr);
    const caffe::Blob<float>& out = *net->top_vecs().back()[0];
    ASSERT_EQ(static_cast<size_t>(out.count()), c.want.size());
    for (size_t k = 0; k < c.want.size(); ++k)
      EXPECT_NEAR(out.cpu_data()[k], c.want[k], 1e-5f * std::fabs(c.want[k])) << k;
  }
}

}  // namespace
