// What a model file may ask of the loader: layers computed in place, and
// the bounds on what a network may cost.
#include "model/net_limits.h"

#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "net_builder.h"

namespace {

using cadrix::testnet::addBlob;
using cadrix::testnet::addInput;
using cadrix::testnet::addLayer;
using cadrix::testnet::loadNet;
using caffe::LayerParameter;
using caffe::NetParameter;

// Values 1, -2, 3, -4, ... scaled, so that signs and magnitudes both vary.
std::vector<float> ramp(size_t n, float scale) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>((i % 2 ? -1.0 : 1.0) * (i + 1));
  return v;
}

// One layer "x" on an input "in" (after a Power layer that doubles it, so
// the layer reads a blob some layer wrote), its first top named top, then an
// identity layer to "out". The weights, when the layer has any, are ramps.
struct InPlaceCase {
  const char* what;
  std::vector<int> input;  // num, channels, height, width
  std::function<void(LayerParameter*)> layer;
  std::vector<std::vector<int>> weights;  // shapes of the layer's parameter blobs
  const char* refusal;                    // null: computes as with a new top
};

NetParameter inPlaceNet(const InPlaceCase& c, bool inPlace, NetParameter* train) {
  NetParameter net;
  addInput(&net, "in", c.input[0], c.input[1], c.input[2], c.input[3]);
  addLayer(&net, "double", LayerParameter::POWER, {"in"}, {"a"})
      ->mutable_power_param()
      ->set_scale(2.0f);
  LayerParameter* x = addLayer(&net, "x", LayerParameter::NONE, {"a"}, {inPlace ? "a" : "b"});
  c.layer(x);
  addLayer(&net, "copy", LayerParameter::POWER, {x->top(0)}, {"out"});
  train->Clear();
  LayerParameter* w = train->add_layers();
  w->set_name("x");
  for (const std::vector<int>& s : c.weights)
    addBlob(w, s[0], s[1], s[2], s[3], ramp(static_cast<size_t>(s[0]) * s[1] * s[2] * s[3], 0.1f));
  return net;
}

std::vector<float> output(caffe::Net<float>& net) {
  caffe::Blob<float>& in = *net.input_blobs()[0];
  const std::vector<float> x = ramp(static_cast<size_t>(in.count()), 0.25f);
  std::copy(x.begin(), x.end(), in.mutable_cpu_data());
  net.Forward(net.input_blobs());
  EXPECT_TRUE(net.error().empty()) << net.error();
  const caffe::Blob<float>& out = *net.top_vecs().back()[0];
  return std::vector<float>(out.cpu_data(), out.cpu_data() + out.count());
}

TEST(InPlace, RefusedWhereTheShapeChangesElseComputedAsWithANewTop) {
  auto conv = [](int outputs, int kernel, int group) {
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
         l->set_type(LayerParameter::LRN);
         l->mutable_lrn_param()->set_local_size(3);
       },
       {},
       nullptr},
      {"LRN within a channel",
       {1, 2, 4, 4},
       [](LayerParameter* l) {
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
      EXPECT_FALSE(net->loaded());
      EXPECT_NE(net->error().find(c.refusal), std::string::npos) << net->error();
      continue;
    }
    ASSERT_TRUE(net->loaded()) << net->error();
    auto apart = loadNet(inPlaceNet(c, false, &train), train);
    ASSERT_TRUE(apart->loaded()) << apart->error();
    EXPECT_EQ(output(*net), output(*apart));
  }
}

}  // namespace

// A model of either file, described by a function that writes it.
struct LimitCase {
  const char* what;
  std::function<void(NetParameter* deploy, NetParameter* train)> build;
  const char* refusal;  // null: loads and runs
};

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

// A chain of n ReLU layers from a 1 x 1 x 1 x 1 input, each with its own top.
void chain(NetParameter* net, int n) {
  addInput(net, "in", 1, 1, 1, 1);
  std::string last = "in";
  for (int i = 0; i < n; ++i) {
    const std::string name = "r" + std::to_string(i);
    addLayer(net, name, LayerParameter::RELU, {last}, {name});
    last = name;
  }
}

// The input read by n layers, which takes a split layer of n outputs.
void fanOut(NetParameter* net, int n) {
  addInput(net, "in", 1, 1, 1, 1);
  for (int i = 0; i < n; ++i) {
    const std::string name = "r" + std::to_string(i);
    addLayer(net, name, LayerParameter::RELU, {"in"}, {name});
  }
}

TEST(Limits, StructureJustWithinAndJustPastEachBound) {
  const int layers = static_cast<int>(caffe::kMaxLayers);
  const int blobs = static_cast<int>(caffe::kMaxBlobs);
  const int entries = static_cast<int>(caffe::kMaxFileEntries);
  const int name = static_cast<int>(caffe::kMaxNameBytes);
  auto stages = [](NetParameter* d, int n) {
    addInput(d, "in", 1, 1, 1, 1);
    LayerParameter* l = addLayer(d, "r", LayerParameter::RELU, {"in"}, {"r"});
    caffe::NetStateRule* rule = l->add_include();
    // The state holds every stage the rule asks for, and none it forbids.
    for (int i = 0; i < n / 2; ++i) {
      d->mutable_state()->add_stage("s" + std::to_string(i));
      rule->add_stage("s" + std::to_string(i));
    }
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
       [&](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 1);
         LayerParameter* s = addLayer(d, "s", LayerParameter::SPLIT, {"in"}, {});
         for (int i = 0; i < blobs - 1; ++i) s->add_top("t" + std::to_string(i));
       },
       nullptr},
      {"a split of one output more",
       [&](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 1);
         LayerParameter* s = addLayer(d, "s", LayerParameter::SPLIT, {"in"}, {});
         for (int i = 0; i < blobs; ++i) s->add_top("t" + std::to_string(i));
       },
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
         for (int i = 0; i <= entries; ++i) unknown->AddVarint(999, 0);
       },
       "network description holds more than 262144 entries"},
      {"weights of the most entries",
       [&](NetParameter* d, NetParameter* t) {
         chain(d, 1);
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
         addInput(d, std::string(name, 'i'), 1, 1, 1, 1);
         addLayer(d, std::string(name, 'l'), LayerParameter::RELU, {std::string(name, 'i')},
                  {std::string(name, 't')});
       },
       nullptr},
      {"a top name of one byte more",
       [&](NetParameter* d, NetParameter*) {
         addInput(d, "in", 1, 1, 1, 1);
         addLayer(d, "r", LayerParameter::RELU, {"in"}, {std::string(name + 1, 't')});
       },
       "layer \"r\": top name longer than 1024 bytes"},
  };
  expectLimits(cases);
}
