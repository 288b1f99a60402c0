// What a model file may ask of the loader: layers computed in place, and
// the bounds on what a network may cost.
#include "model/net_limits.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "limit_nets.h"
#include "net_builder.h"

namespace {

using cadrix::testnet::addBlob;
using cadrix::testnet::addInput;
using cadrix::testnet::addLayer;
using cadrix::testnet::chain;
using cadrix::testnet::convolution;
using cadrix::testnet::fanOut;
using cadrix::testnet::loadNet;
using cadrix::testnet::lrn;
using cadrix::testnet::pooling;
using caffe::LayerParameter;
using caffe::NetParameter;

// Values 1, -2, 3, -4, ... scaled, so that signs and magnitudes both vary.
std::vector<float> ramp(size_t n, float scale) {
  std::vector<float> v(n);
  // The sign factor is a double, so the unsigned i + 1 is converted before the multiplication and
  // a negative product cannot wrap around. With scale 0.25 the values start 0.25, -0.5, 0.75.
  for (size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>((i % 2 ? -1.0 : 1.0) * (i + 1));
  return v;
}

// One layer "x" on an input "in" (after a Power layer that doubles it, so
// the layer reads a blob some layer wrote), its first top named top, then an
// identity layer to "out". The weights, when the layer has any, are ramps.
struct InPlaceCase {
  const char* what;
  std::vector<int> input;  // num, channels, height, width
  // Must set the type as well as the parameters, as inPlaceNet adds the layer with type NONE.
  std::function<void(LayerParameter*)> layer;
  // Each shape is num, channels, height, width, and the blobs are stored in this order: for a
  // convolution or inner product the weights come first, then the bias.
  std::vector<std::vector<int>> weights;  // shapes of the layer's parameter blobs
  // Only a part of the error text, looked up with find, so a row can give the whole message or
  // just its telling words.
  const char* refusal;                    // null: computes as with a new top
};

// Builds the same network in two forms that differ only in the top of "x": "a", its own bottom, or
// a new blob "b". Any difference between their outputs therefore comes from computing in place.
NetParameter inPlaceNet(const InPlaceCase& c, bool inPlace, NetParameter* train) {
  NetParameter net;
  addInput(&net, "in", c.input[0], c.input[1], c.input[2], c.input[3]);
  addLayer(&net, "double", LayerParameter::POWER, {"in"}, {"a"})
      ->mutable_power_param()
      ->set_scale(2.0f);
  LayerParameter* x = addLayer(&net, "x", LayerParameter::NONE, {"a"}, {inPlace ? "a" : "b"});
  c.layer(x);
  // Reads whatever top "x" was given, so the last layer's output is the result to compare in both
  // forms.
  addLayer(&net, "copy", LayerParameter::POWER, {x->top(0)}, {"out"});
  // The caller passes the same message for both builds; without the clearing, the second would
  // hold two entries for "x".
  train->Clear();
  LayerParameter* w = train->add_layers();
  // Stored weights are matched to a layer by name. A row without weights still gets this entry,
  // with no blobs in it.
  w->set_name("x");
  for (const std::vector<int>& s : c.weights)
    addBlob(w, s[0], s[1], s[2], s[3], ramp(static_cast<size_t>(s[0]) * s[1] * s[2] * s[3], 0.1f));
  return net;
}

// Fills the input with the same ramp on each call, so two networks of equal input shape can be
// compared. The result is a copy and does not depend on the network's later life.
std::vector<float> output(caffe::Net<float>& net) {
  caffe::Blob<float>& in = *net.input_blobs()[0];
  const std::vector<float> x = ramp(static_cast<size_t>(in.count()), 0.25f);
  std::copy(x.begin(), x.end(), in.mutable_cpu_data());
  net.Forward(net.input_blobs());
  EXPECT_TRUE(net.error().empty()) << net.error();
  // The last layer's first top, which is "out" in the networks of inPlaceNet.
  const caffe::Blob<float>& out = *net.top_vecs().back()[0];
  return std::vector<float>(out.cpu_data(), out.cpu_data() + out.count());
}

TEST(InPlace, RefusedWhereTheShapeChangesElseComputedAsWithANewTop) {
  auto conv = [](int outputs, int kernel, int group) {
    // Captures by value, because the returned function is called after the parameters of the outer
    // one are gone.
    return [=](LayerParameter* l) {
      l->set_type(LayerParameter::CONVOLUTION);
      l->mutable_convolution_param()->set_num_output(outputs);
      l->mutable_convolution_param()->set_kernel_size(kernel);
      l->mutable_convolution_param()->set_group(group);
    };
  };
  auto innerProduct = [](int outputs) {
    return [=](LayerParameter* l) {
      l->set_type(LayerParameter::INNER_PRODUCT);
      l->mutable_inner_product_param()->set_num_output(outputs);
    };
  };
  // Hides the helper of the same name from limit_nets.h within this test; this one sets up a
  // single layer and does not build a network.
  auto pooling = [](caffe::PoolingParameter::PoolMethod pool, int kernel, int pad) {
    return [=](LayerParameter* l) {
      l->set_type(LayerParameter::POOLING);
      l->mutable_pooling_param()->set_pool(pool);
      l->mutable_pooling_param()->set_kernel_size(kernel);
      l->mutable_pooling_param()->set_pad(pad);
    };
  };
  auto plain = [](LayerParameter::LayerType type) {
    return [=](LayerParameter* l) { l->set_type(type); };
  };
  // The refused rows change the shape in either direction. Six outputs on 3 x 8 x 8 need 384
  // values where the blob has 192, while a 3 x 3 kernel on a 4 x 4 map leaves 2 x 2. Both are
  // refused, so having enough room is no excuse. The rows with a null refusal keep num, channels,
  // height and width, as flatten does on 3 x 1 x 1 but not on 3 x 2 x 2.
  const std::vector<InPlaceCase> cases = {
      {"convolution to more channels",
       {1, 3, 8, 8},
       conv(6, 1, 1),
       {{6, 3, 1, 1}, {1, 1, 1, 6}},
       "layer \"x\": computes in place but changes the shape of \"a\""},
      {"convolution of 47000 outputs on one value",
       {1, 1, 1, 1},
       conv(47000, 1, 1),
       {{47000, 1, 1, 1}, {1, 1, 1, 47000}},
       "changes the shape"},
      {"grouped convolution to fewer channels",
       {1, 4, 3, 3},
       conv(2, 1, 2),
       {{2, 2, 1, 1}, {1, 1, 1, 2}},
       "changes the shape"},
      {"convolution to a smaller map",
       {1, 2, 4, 4},
       conv(2, 3, 1),
       {{2, 2, 3, 3}, {1, 1, 1, 2}},
       "changes the shape"},
      {"inner product of 200 outputs",
       {1, 3, 4, 5},
       innerProduct(200),
       {{1, 1, 200, 60}, {1, 1, 1, 200}},
       "changes the shape"},
      {"pooling to a smaller map",
       {1, 2, 4, 4},
       pooling(caffe::PoolingParameter::MAX, 2, 0),
       {},
       "changes the shape"},
      {"flatten", {1, 3, 2, 2}, plain(LayerParameter::FLATTEN), {}, "changes the shape"},
      {"convolution keeping its shape",
       {1, 3, 5, 5},
       conv(3, 1, 1),
       {{3, 3, 1, 1}, {1, 1, 1, 3}},
       nullptr},
      {"padded convolution keeping its shape",
       {2, 2, 4, 3},
       [&](LayerParameter* l) {
         // Sets the type, outputs and kernel first, then adds padding. With kernel 3 and padding
         // 1, height 4 gives 4 + 2 - 3 + 1 = 4 and width 3 gives 3, so the shape stays the same.
         conv(2, 3, 1)(l);
         l->mutable_convolution_param()->set_pad(1);
       },
       {{2, 2, 3, 3}, {1, 1, 1, 2}},
       nullptr},
      {"grouped convolution keeping its shape",
       {1, 4, 3, 3},
       conv(4, 1, 2),
       {{4, 2, 1, 1}, {1, 1, 1, 4}},
       nullptr},
      {"inner product keeping its shape",
       {2, 6, 1, 1},
       innerProduct(6),
       {{1, 1, 6, 6}, {1, 1, 1, 6}},
       nullptr},
      {"MAX pooling keeping its shape",
       {1, 2, 4, 4},
       pooling(caffe::PoolingParameter::MAX, 3, 1),
       {},
       nullptr},
      {"AVE pooling keeping its shape",
       {1, 2, 4, 4},
       pooling(caffe::PoolingParameter::AVE, 3, 1),
       {},
       nullptr},
      {"LRN across channels",
       {1, 5, 2, 2},
       [](LayerParameter* l) {
         // Each result depends on the neighbouring channels too, so writing channel 0 before
         // channel 1 has read it would change the outcome.
         l->set_type(LayerParameter::LRN);
         l->mutable_lrn_param()->set_local_size(3);
       },
       {},
       nullptr},
      {"LRN within a channel",
       {1, 2, 4, 4},
       [](LayerParameter* l) {
         // Here the neighbours lie in the same channel, 3 x 3 around each value, so rows already
         // written could disturb those still to come.
         l->set_type(LayerParameter::LRN);
         l->mutable_lrn_param()->set_local_size(3);
         l->mutable_lrn_param()->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
       },
       {},
       nullptr},
      {"softmax", {2, 3, 2, 2}, plain(LayerParameter::SOFTMAX), {}, nullptr},
      {"MVN", {1, 2, 3, 3}, plain(LayerParameter::MVN), {}, nullptr},
      {"PReLU per channel",
       {1, 3, 2, 2},
       [](LayerParameter* l) {
         // One slope per channel, which is why the stored blob has 3 values for the 3 channels.
         l->set_type(LayerParameter::PRELU);
         l->mutable_prelu_param()->set_channel_shared(false);
       },
       {{1, 1, 1, 3}},
       nullptr},
      {"flatten of a single column", {1, 3, 1, 1}, plain(LayerParameter::FLATTEN), {}, nullptr},
      {"argmax of one channel", {1, 1, 1, 1}, plain(LayerParameter::ARGMAX), {}, nullptr},
  };
  for (const InPlaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    NetParameter train;
    const NetParameter inPlace = inPlaceNet(c, true, &train);
    auto net = loadNet(inPlace, train);
    if (c.refusal != nullptr) {
      // A refusal is reported through loaded() and error(); loadNet still returns a network
      // object.
      EXPECT_FALSE(net->loaded());
      EXPECT_NE(net->error().find(c.refusal), std::string::npos) << net->error();
      continue;
    }
    ASSERT_TRUE(net->loaded()) << net->error();
    // loadNet takes the weights by reference, so it reads what inPlaceNet has just written to
    // train, in whichever order the two arguments are evaluated.
    auto apart = loadNet(inPlaceNet(c, false, &train), train);
    ASSERT_TRUE(apart->loaded()) << apart->error();
    // Compares the floats exactly, with no tolerance: computing in place must not change even the
    // rounding. A NaN in either output also fails, as it equals nothing.
    EXPECT_EQ(output(*net), output(*apart));
  }
}

// A model of either file, described by a function that writes it.
struct LimitCase {
  const char* what;
  // Receives two empty messages. A row that is only about the description leaves the second one
  // untouched.
  std::function<void(NetParameter* deploy, NetParameter* train)> build;
  const char* refusal;  // null: loads and runs
};

// For rows cheap enough to run: a model within the bounds must load and also finish a pass without
// an error. The output values are not checked.
void expectLimits(const std::vector<LimitCase>& cases) {
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    NetParameter deploy, train;
    c.build(&deploy, &train);
    auto net = loadNet(deploy, train);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(net->loaded());
      EXPECT_NE(net->error().find(c.refusal), std::string::npos) << net->error();
      continue;
    }
    ASSERT_TRUE(net->loaded()) << net->error();
    net->Forward(net->input_blobs());
    EXPECT_TRUE(net->error().empty()) << net->error();
  }
}

TEST(Limits, StructureJustWithinAndJustPastEachBound) {
  // The rows below are written relative to the loader's own constants, but the expected messages
  // spell the numbers out, so changing a bound means changing its message here.
  const int layers = static_cast<int>(caffe::kMaxLayers);
  const int blobs = static_cast<int>(caffe::kMaxBlobs);
  const int entries = static_cast<int>(caffe::kMaxFileEntries);
  const int name = static_cast<int>(caffe::kMaxNameBytes);
  // Each round adds two entries, one to the state and one to the rule. With a bound of 262144, n =
  // entries - 16 makes 131064 pairs, or 262128 entries, and leaves 16 for everything else; n =
  // entries + 2 makes 262146 and passes the bound with the stages alone.
  auto stages = [](NetParameter* d, int n) {
    addInput(d, "in", 1, 1, 1, 1);
    LayerParameter* l = addLayer(d, "r", LayerParameter::RELU, {"in"}, {"r"});
    caffe::NetStateRule* rule = l->add_include();
    // The state holds every stage the rule asks for, and none it forbids.
    for (int i = 0; i < n / 2; ++i) {
      d->mutable_state()->add_stage("s" + std::to_string(i));
      rule->add_stage("s" + std::to_string(i));
    }
    // The state has no such stage, so the rule still holds and the layer is kept.
    rule->add_not_stage("absent");
  };
  const std::vector<LimitCase> cases = {
      {"a chain of the most layers", [&](NetParameter* d, NetParameter*) { chain(d, layers); },
       nullptr},
      {"a chain of one layer more", [&](NetParameter* d, NetParameter*) { chain(d, layers + 1); },
       "network description holds more than 2048 layer entries"},
      {"a fan-out whose split makes the most layers",
       [&](NetParameter* d, NetParameter*) { fanOut(d, layers - 1); }, nullptr},
      {"a fan-out whose split makes one layer more",
       [&](NetParameter* d, NetParameter*) { fanOut(d, layers); },
       "network has more than 2048 layers with its split layers"},
      {"a split of the most outputs",
       [&](NetParameter* d, NetParameter*) { cadrix::testnet::split(d, blobs - 1); }, nullptr},
      {"a split of one output more",
       [&](NetParameter* d, NetParameter*) { cadrix::testnet::split(d, blobs); },
       "network has more than 4096 blobs"},
      {"state and rule stages up to the entry count",
       [&](NetParameter* d, NetParameter*) { stages(d, entries - 16); }, nullptr},
      {"state and rule stages past it",
       [&](NetParameter* d, NetParameter*) { stages(d, entries + 2); },
       "network description holds more than 262144 entries"},
      {"fields the schema does not know count as entries",
       [&](NetParameter* d, NetParameter*) {
         chain(d, 1);
         google::protobuf::UnknownFieldSet* unknown =
             d->mutable_layers(0)->GetReflection()->MutableUnknownFields(d->mutable_layers(0));
         // Runs to entries inclusive, so the unknown fields alone are one more than the bound.
         // They go through serialization with the message, so the loader meets them in the bytes
         // it parses.
         for (int i = 0; i <= entries; ++i) unknown->AddVarint(999, 0);
       },
       "network description holds more than 262144 entries"},
      {"weights of the most entries",
       [&](NetParameter* d, NetParameter* t) {
         chain(d, 1);
         // Entries with a name and no blobs, exactly as many as allowed; the next row's loop uses
         // <= to add one more.
         for (int i = 0; i < layers; ++i) t->add_layers()->set_name("w" + std::to_string(i));
       },
       nullptr},
      {"weights of one entry more",
       [&](NetParameter* d, NetParameter* t) {
         chain(d, 1);
         for (int i = 0; i <= layers; ++i) t->add_layers()->set_name("w" + std::to_string(i));
       },
       "weights hold more than 2048 layer entries"},
      {"names of the most bytes",
       [&](NetParameter* d, NetParameter*) {
         // Input, layer and top names all have the full length at once. The bottom must repeat the
         // input's name exactly, or the layer would read an unknown blob.
         addInput(d, std::string(name, 'i'), 1, 1, 1, 1);
         addLayer(d, std::string(name, 'l'), LayerParameter::RELU, {std::string(name, 'i')},
                  {std::string(name, 't')});
       },
       nullptr},
      {"a top name of one byte more",
       [&](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 1);
         // Only the top's name is too long, so the message must single out the top and can still
         // print the short layer name.
         addLayer(d, "r", LayerParameter::RELU, {"in"}, {std::string(name + 1, 't')});
       },
       "layer \"r\": top name longer than 1024 bytes"},
  };
  expectLimits(cases);
}

// Models at the budgets of operations and bytes of one pass and of values,
// and one step past them. Those that load are not run here: a pass at the
// budget takes seconds (bench/network measures them).
TEST(Limits, CostJustWithinAndJustPastEachBudget) {
  using namespace cadrix::testnet;
  constexpr auto AVE = caffe::PoolingParameter::AVE;
  constexpr auto MAX = caffe::PoolingParameter::MAX;
  // The middle part of the message: the count before it and the layer named after it vary from row
  // to row.
  const char* operations = "operations a pass, past its budget of 6e+09; the costliest layer is";
  // Names "x" as the largest layer, so rows that expect this text must build their costly layer
  // under that name.
  const char* bytes = "bytes, past its budget of 1.07e+09; the largest layer is \"x\"";
  // Fixes the one number a builder varies and gives it the signature of LimitCase, leaving the
  // weights empty. The builder is copied into the result, since the table outlives this call.
  auto at = [](int step, const std::function<void(NetParameter*, int)>& build) {
    return [=](NetParameter* d, NetParameter*) { build(d, step); };
  };
  auto avePooling = [&](NetParameter* d, int k) { pooling(d, {1, 1, 1000, 1000}, k, AVE); };
  auto maxPooling = [&](NetParameter* d, int k) { pooling(d, {1, 1, 1000, 1000}, k, MAX); };
  auto conv = [](NetParameter* d, int k) { convolution(d, {1, 1, 500, 500}, k, 1); };
  auto within = [](NetParameter* d, int size) { lrn(d, {1, 1, 512, 512}, size, true); };
  // Puts all the values along the channel axis, the direction in which this kind of LRN sums.
  auto across = [](NetParameter* d, int size) { lrn(d, {1, 65536, 1, 1}, size, false); };
  auto relus = [](NetParameter* d, int n) { reluChain(d, {1, 16, 1024, 1024}, n); };
  // The input grows with the kernel: equal height and 31 more columns. Without padding and at
  // stride 1, the kernel fits in one place down and 32 across.
  auto rows = [](NetParameter* d, int k) { convolution(d, {1, 16, k, k + 31}, k, 1); };
  // A shared PReLU slope stored as n values beside an input of 2^26 - 2^23:
  // the stored shape replaces the one set-up made.
  auto storedSlope = [](int n) {
    return [=](NetParameter* d, NetParameter* t) {
      // 2^26 - 2^23 is 58720256 values. A slope of 2^23 = 8388608 values brings the total to
      // 67108864, and one value more gives the 67108865 of the expected message.
      addInput(d, "in", 1, 1, 1, (1 << 26) - (1 << 23));
      // In place, so the output adds no blob of its own to the count of values.
      addLayer(d, "prelu", LayerParameter::PRELU, {"in"}, {"in"});
      LayerParameter* w = t->add_layers();
      w->set_name("prelu");
      cadrix::testnet::addBlob(w, 1, 1, 1, n, std::vector<float>(n, 0.25f));
    };
  };
  // Most bounds come as a pair of rows, one at the budget and one a step past it. The step is 2
  // for LRN, whose local size must be odd, and for pooling down one column the argument goes down
  // by 1, because there a smaller number costs more.
  const std::vector<LimitCase> cases = {
      {"AVE pooling at the budget", at(kPoolingAtBudget, avePooling), nullptr},
      {"AVE pooling past it", at(kPoolingAtBudget + 1, avePooling), operations},
      {"MAX pooling at the budget", at(kPoolingAtBudget, maxPooling), nullptr},
      {"MAX pooling of 2000 on 4000 x 4000",
       [&](NetParameter* d, NetParameter*) {
         // At stride 1 without padding, the kernel has 2001 x 2001 places and covers 4000000
         // values in each, about 1.6e13 in all. That is far past the budget and past what 32 bits
         // can count.
         pooling(d, {1, 1, 4000, 4000}, 2000, MAX);
       },
       operations},
      {"AVE pooling down one column at the budget",
       at(kColumnPoolingAtBudget, [&](NetParameter* d, int s) { columnPooling(d, s, AVE); }),
       nullptr},
      {"MAX pooling down one column past it",
       at(kColumnPoolingAtBudget - 1, [&](NetParameter* d, int s) { columnPooling(d, s, MAX); }),
       operations},
      {"convolution at the budget", at(kConvolutionAtBudget, conv), nullptr},
      {"convolution past it", at(kConvolutionAtBudget + 1, conv), operations},
      {"convolution down one column at the budget",
       at(kColumnConvolutionAtBudget, columnConvolution), nullptr},
      {"convolution down one column past it", at(kColumnConvolutionAtBudget + 1, columnConvolution),
       operations},
      {"convolutions over many items at the budget",
       at(kItemConvolutionsAtBudget, itemConvolutions), nullptr},
      {"convolutions over many items past it", at(kItemConvolutionsAtBudget + 1, itemConvolutions),
       operations},
      {"convolution of 1500 on 3000 x 3000",
       [&](NetParameter* d, NetParameter*) {
         // By the same reckoning 1501 x 1501 places times 2250000 weights is about 5.07e12
         // products.
         convolution(d, {1, 1, 3000, 3000}, 1500, 1);
       },
       operations},
      {"LRN within a channel at the budget", at(kLrnWithinAtBudget, within), nullptr},
      {"LRN within a channel past it", at(kLrnWithinAtBudget + 2, within), operations},
      {"LRN within a 4096 x 4096 channel, local size 8191",
       [&](NetParameter* d, NetParameter*) {
         // 8191 is 2 * 4096 - 1: the window reaches 4095 values to each side, so even from a
         // corner it covers the whole channel.
         lrn(d, {1, 1, 4096, 4096}, 8191, true);
       },
       operations},
      {"LRN across channels at the budget", at(kLrnAcrossAtBudget, across), nullptr},
      {"LRN across channels past it", at(kLrnAcrossAtBudget + 2, across), operations},
      {"LRN across 2^22 channels, local size 2^23 + 1",
       [&](NetParameter* d, NetParameter*) {
         // Half the window is 2^22, as many as there are channels, so it spans all of them from
         // any position.
         lrn(d, {1, 1 << 22, 1, 1}, (1u << 23) + 1, false);
       },
       operations},
      {"ReLU in place at the budget", at(kReluChainAtBudget, relus), nullptr},
      {"ReLU in place past it", at(kReluChainAtBudget + 1, relus), operations},
      {"VGG-16's convolutions on 112 x 112", [](NetParameter* d, NetParameter*) { vgg16(d); },
       nullptr},
      {"ArgMax of scrambled values at the budget",
       [](NetParameter* d, NetParameter* t) { scrambledArgmax(d, t, kArgmaxAtBudget); }, nullptr},
      {"ArgMax of scrambled values past it",
       [](NetParameter* d, NetParameter* t) { scrambledArgmax(d, t, kArgmaxAtBudget + 1); }, bytes},
      {"weights that bring the values to the budget", storedSlope(1 << 23), nullptr},
      {"weights one value past it", storedSlope((1 << 23) + 1),
       "network too large: 67108865 values"},
      {"row buffer at the budget", at(kRowBufferAtBudget, rows), nullptr},
      {"row buffer past it", at(kRowBufferAtBudget + 1, rows), bytes},
      {"convolution of 5195 on 5200 x 5200",
       [&](NetParameter* d, NetParameter*) {
         // With one output at stride 1 the kernel fits in only 6 x 6 places, about 9.7e8 products
         // and well within the budget of operations. It is therefore the bytes that refuse this
         // one.
         convolution(d, {1, 1, 5200, 5200}, 5195, 1);
       },
       bytes},
  };
  // The same checks as expectLimits but without the pass, so that function cannot be used for this
  // table.
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.what);
    NetParameter deploy, train;
    c.build(&deploy, &train);
    auto net = loadNet(deploy, train);
    if (c.refusal == nullptr) {
      // EXPECT is enough here, since nothing after it uses the network.
      EXPECT_TRUE(net->loaded()) << net->error();
    } else {
      EXPECT_FALSE(net->loaded());
      EXPECT_NE(net->error().find(c.refusal), std::string::npos) << net->error();
    }
  }
}

}  // namespace
