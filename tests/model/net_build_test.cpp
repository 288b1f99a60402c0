// Filtering layers by the network state, and Caffe's split layers.
#include "model/net_build.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/common.h"
#include "net_builder.h"

namespace {

using cadrix::testnet::addLayer;
using caffe::LayerParameter;
using caffe::NetParameter;
using caffe::NetStateRule;

// Restores the settings object's phase after a test that changes it.
class PhaseGuard {
 public:
  explicit PhaseGuard(caffe::Caffe::Phase phase) { caffe::Caffe::set_phase(phase); }
  // Sets TEST whatever the phase was before the guard, since no earlier value is saved. As a
  // destructor it also runs when a failed ASSERT leaves the test early, so TRAIN cannot leak into
  // later tests.
  ~PhaseGuard() { caffe::Caffe::set_phase(caffe::Caffe::TEST); }
};

// One row of the table: two phases can decide the outcome, the one in the global settings and the
// one in the network's own state. The row's functions write the state and the rules into a fresh
// network, and kept says whether the layer with the rules survives the filter.
struct RuleCase {
  const char* what;
  caffe::Caffe::Phase settings;
  std::function<void(NetParameter*)> state;  // the description's state, if any
  std::function<void(LayerParameter*)> rules;
  bool kept;
};

// Each call appends a new rule. Rows that need several conditions in one rule call this once and
// then go on with mutable_include(0); a second call would make an alternative rule instead.
NetStateRule* include(LayerParameter* l) { return l->add_include(); }
NetStateRule* exclude(LayerParameter* l) { return l->add_exclude(); }
// Takes the schema's caffe::Phase, a different enum from the caffe::Caffe::Phase that the settings
// and PhaseGuard use.
void statePhase(NetParameter* n, caffe::Phase p) { n->mutable_state()->set_phase(p); }

TEST(FilterNet, RulesAgainstTheState) {
  // gtest's TEST is a function-like macro, so the bare name with no parenthesis after it is free
  // for a local constant. These two are settings phases; the rules in the rows use caffe::TRAIN
  // and caffe::TEST of the schema.
  const caffe::Caffe::Phase TEST = caffe::Caffe::TEST, TRAIN = caffe::Caffe::TRAIN;
  auto none = [](NetParameter*) {};
  const std::vector<RuleCase> cases = {
      {"no rules", TEST, none, [](LayerParameter*) {}, true},
      {"include TRAIN at TEST", TEST, none,
       [](LayerParameter* l) { include(l)->set_phase(caffe::TRAIN); }, false},
      {"exclude TRAIN at TEST", TEST, none,
       [](LayerParameter* l) { exclude(l)->set_phase(caffe::TRAIN); }, true},
      {"include TRAIN, state TRAIN", TEST, [](NetParameter* n) { statePhase(n, caffe::TRAIN); },
       [](LayerParameter* l) { include(l)->set_phase(caffe::TRAIN); }, true},
      {"exclude TRAIN, state TRAIN", TEST, [](NetParameter* n) { statePhase(n, caffe::TRAIN); },
       [](LayerParameter* l) { exclude(l)->set_phase(caffe::TRAIN); }, false},
      {"settings TRAIN, state without phase", TRAIN,
       [](NetParameter* n) { n->mutable_state()->set_level(1); },
       [](LayerParameter* l) { include(l)->set_phase(caffe::TRAIN); }, true},
      {"settings TRAIN, state TEST", TRAIN, [](NetParameter* n) { statePhase(n, caffe::TEST); },
       [](LayerParameter* l) { include(l)->set_phase(caffe::TRAIN); }, false},
      {"one of two includes met", TEST, none,
       [](LayerParameter* l) {
         // Two separate rules: the first fails at TEST and the second matches, and one match is
         // enough to keep the layer.
         include(l)->set_phase(caffe::TRAIN);
         include(l)->set_phase(caffe::TEST);
       },
       true},
      {"include met, exclude not consulted", TEST, none,
       [](LayerParameter* l) {
         // Both rules match the phase. The exclude rule alone would drop the layer, so keeping it
         // shows that the include rules decide by themselves once there are some.
         include(l)->set_phase(caffe::TEST);
         exclude(l)->set_phase(caffe::TEST);
       },
       true},
      {"level within min and max", TEST, [](NetParameter* n) { n->mutable_state()->set_level(3); },
       [](LayerParameter* l) {
         // Minimum, maximum and state level are all 3, so the row passes only if both bounds are
         // inclusive.
         include(l)->set_min_level(3);
         l->mutable_include(0)->set_max_level(3);
       },
       true},
      {"level below min", TEST, [](NetParameter* n) { n->mutable_state()->set_level(2); },
       [](LayerParameter* l) { include(l)->set_min_level(3); }, false},
      {"level above max", TEST, [](NetParameter* n) { n->mutable_state()->set_level(4); },
       [](LayerParameter* l) { include(l)->set_max_level(3); }, false},
      {"every stage present", TEST,
       [](NetParameter* n) {
         // The state lists a then b while the rule lists b then a, so the match must not depend on
         // the order.
         n->mutable_state()->add_stage("a");
         n->mutable_state()->add_stage("b");
       },
       [](LayerParameter* l) {
         include(l)->add_stage("b");
         l->mutable_include(0)->add_stage("a");
       },
       true},
      {"a stage missing", TEST, [](NetParameter* n) { n->mutable_state()->add_stage("a"); },
       [](LayerParameter* l) {
         // The state has a but not b. A rule needs all its stages, so a partial match counts as no
         // match.
         include(l)->add_stage("a");
         l->mutable_include(0)->add_stage("b");
       },
       false},
      {"not_stage present", TEST, [](NetParameter* n) { n->mutable_state()->add_stage("a"); },
       [](LayerParameter* l) { include(l)->add_not_stage("a"); }, false},
      {"not_stage absent", TEST, [](NetParameter* n) { n->mutable_state()->add_stage("a"); },
       [](LayerParameter* l) { include(l)->add_not_stage("b"); }, true},
      {"exclude by stage", TEST, [](NetParameter* n) { n->mutable_state()->add_stage("deploy"); },
       [](LayerParameter* l) { exclude(l)->add_stage("deploy"); }, false},
  };
  for (const RuleCase& c : cases) {
    // Made anew in each round, before the filter runs, because the settings' phase stands in when
    // the state names none.
    PhaseGuard guard(c.settings);
    NetParameter net;
    c.state(&net);
    LayerParameter* layer = addLayer(&net, "layer", LayerParameter::RELU, {"a"}, {"a"});
    c.rules(layer);
    addLayer(&net, "other", LayerParameter::RELU, {"a"}, {"a"});
    NetParameter filtered = net;
    caffe::FilterNet(&filtered);
    // An ASSERT, since the next check indexes the last layer and must not run on an empty list.
    ASSERT_EQ(filtered.layers_size(), c.kept ? 2 : 1) << c.what;
    // "other" has no rules and comes last, so finding it here proves that a removed layer was the
    // one with the rules and that the order held.
    EXPECT_EQ(filtered.layers(filtered.layers_size() - 1).name(), "other") << c.what;
    // The filter must leave the state as it was. In the rows whose state has no phase, writing the
    // settings' phase into it would show up here.
    EXPECT_EQ(filtered.state().SerializeAsString(), net.state().SerializeAsString()) << c.what;
  }
}

std::vector<std::string> names(const NetParameter& net) {
  std::vector<std::string> out;
  for (const LayerParameter& l : net.layers()) out.push_back(l.name());
  return out;
}

TEST(InsertSplits, SplitAfterTheProducerOfASharedBlob) {
  NetParameter net;
  cadrix::testnet::addInput(&net, "data", 1, 1, 2, 2);
  addLayer(&net, "conv", LayerParameter::POWER, {"data"}, {"c"});
  addLayer(&net, "a", LayerParameter::POWER, {"c"}, {"a"});
  addLayer(&net, "b", LayerParameter::POWER, {"c"}, {"b"});
  // Reads "c" between two unshared blobs, so only the middle bottom may be renamed.
  addLayer(&net, "sum", LayerParameter::ELTWISE, {"a", "c", "b"}, {"s"});
  NetParameter split = net;
  caffe::InsertSplits(&split);
  // The split's name joins the blob, its producer and the index of the top: "c", "conv" and 0 give
  // "c_conv_0_split". Each copy adds its own number to that.
  EXPECT_EQ(names(split), (std::vector<std::string>{"conv", "c_conv_0_split", "a", "b", "sum"}));
  const LayerParameter& s = split.layers(1);
  EXPECT_EQ(s.type(), LayerParameter::SPLIT);
  ASSERT_EQ(s.bottom_size(), 1);
  EXPECT_EQ(s.bottom(0), "c");
  ASSERT_EQ(s.top_size(), 3);
  EXPECT_EQ(s.top(0), "c_conv_0_split_0");
  EXPECT_EQ(s.top(2), "c_conv_0_split_2");
  EXPECT_EQ(s.loss_weight_size(), 0);
  // Readers take the copies in layer order, then bottom order.
  EXPECT_EQ(split.layers(2).bottom(0), "c_conv_0_split_0");
  EXPECT_EQ(split.layers(3).bottom(0), "c_conv_0_split_1");
  EXPECT_EQ(split.layers(4).bottom(0), "a");
  EXPECT_EQ(split.layers(4).bottom(1), "c_conv_0_split_2");
  EXPECT_EQ(split.layers(4).bottom(2), "b");
}

TEST(InsertSplits, SharedNetworkInputSplitsFirst) {
  NetParameter net;
  // Nothing reads this input, so it gets no split; it is here to put "data" at input index 1,
  // which shows in the expected name.
  cadrix::testnet::addInput(&net, "other", 1, 1, 1, 1);
  cadrix::testnet::addInput(&net, "data", 1, 1, 2, 2);
  addLayer(&net, "x", LayerParameter::POWER, {"data"}, {"x"});
  addLayer(&net, "y", LayerParameter::POWER, {"data"}, {"y"});
  NetParameter split = net;
  caffe::InsertSplits(&split);
  // A network input has no producing layer, so "input" takes that place in the name, and the split
  // goes ahead of all the layers.
  EXPECT_EQ(names(split), (std::vector<std::string>{"data_input_1_split", "x", "y"}));
  EXPECT_EQ(split.layers(0).top(1), "data_input_1_split_1");
  EXPECT_EQ(split.layers(2).bottom(0), "data_input_1_split_1");
}

TEST(InsertSplits, LossWeightCountsAsAReader) {
  NetParameter net;
  cadrix::testnet::addInput(&net, "data", 1, 1, 2, 2);
  LayerParameter* scored = addLayer(&net, "scored", LayerParameter::POWER, {"data"}, {"s"});
  // "s" has a single layer reading it. The nonzero weight counts as the second reader, and that is
  // what calls for a split.
  scored->add_loss_weight(2.0f);
  addLayer(&net, "reader", LayerParameter::POWER, {"s"}, {"r"});
  LayerParameter* zero = addLayer(&net, "zero", LayerParameter::POWER, {"r"}, {"z"});
  zero->add_loss_weight(0.0f);
  NetParameter split = net;
  caffe::InsertSplits(&split);
  ASSERT_EQ(names(split),
            (std::vector<std::string>{"scored", "s_scored_0_split", "reader", "zero"}));
  // The split takes the loss on its first copy; the reader gets the second.
  EXPECT_EQ(split.layers(0).loss_weight_size(), 0);
  // The weight has moved here from "scored", with one entry for each copy: 2 for the copy that
  // carries the loss and 0 for the one "reader" takes.
  const LayerParameter& s = split.layers(1);
  ASSERT_EQ(s.loss_weight_size(), 2);
  EXPECT_EQ(s.loss_weight(0), 2.0f);
  EXPECT_EQ(s.loss_weight(1), 0.0f);
  EXPECT_EQ(split.layers(2).bottom(0), "s_scored_0_split_1");
  // A zero loss weight reads nothing: no split after "zero".
  EXPECT_EQ(split.layers(3).loss_weight_size(), 1);
}

TEST(InsertSplits, InPlaceLayersSplitAfterTheLastWriter) {
  NetParameter net;
  cadrix::testnet::addInput(&net, "data", 1, 1, 2, 2);
  addLayer(&net, "conv", LayerParameter::POWER, {"data"}, {"c"});
  addLayer(&net, "relu", LayerParameter::RELU, {"c"}, {"c"});
  addLayer(&net, "a", LayerParameter::POWER, {"c"}, {"a"});
  addLayer(&net, "b", LayerParameter::POWER, {"c"}, {"b"});
  NetParameter split = net;
  caffe::InsertSplits(&split);
  // "c" is written by "conv" and again by "relu". Only "relu" reads the first version, so the
  // split follows "relu" and bears its name; placed after "conv", it would hand out values from
  // before the ReLU.
  EXPECT_EQ(names(split), (std::vector<std::string>{"conv", "relu", "c_relu_0_split", "a", "b"}));
}

TEST(InsertSplits, UnknownBottomThrows) {
  NetParameter net;
  // "nowhere" is neither a network input nor the top of an earlier layer.
  addLayer(&net, "x", LayerParameter::POWER, {"nowhere"}, {"x"});
  EXPECT_THROW(caffe::InsertSplits(&net), std::runtime_error);
}

// A chain of identity layers whose first output also feeds the last one:
// the split after it moves every later layer one index up.
TEST(InsertSplits, SplitShiftsIndex48OnTheBuiltNetwork) {
  NetParameter net;
  cadrix::testnet::addInput(&net, "data", 1, 1, 28, 28);
  addLayer(&net, "first", LayerParameter::POWER, {"data"}, {"first"});
  std::string last = "first";
  // Adds 47 layers, so chain<i> sits at index i of the description; with "first" and "sum" that
  // makes 49.
  for (int i = 1; i < 48; ++i) {
    const std::string name = "chain" + std::to_string(i);
    addLayer(&net, name, LayerParameter::POWER, {last}, {name});
    last = name;
  }
  addLayer(&net, "sum", LayerParameter::ELTWISE, {"first", last}, {"sum"});
  ASSERT_EQ(net.layers_size(), 49);
  auto built = cadrix::testnet::loadNet(net);
  ASSERT_TRUE(built->loaded()) << built->error();
  ASSERT_EQ(built->num_layers(), 50);
  EXPECT_EQ(built->layer_names()[1], "first_first_0_split");
  EXPECT_EQ(built->layer_types()[1], LayerParameter::SPLIT);
  // One copy for "chain1" and one for "sum".
  EXPECT_EQ(built->top_vecs()[1].size(), 2u);
  // Entry 48 is the file's layer 47; the file's layer 48 is entry 49.
  EXPECT_EQ(built->layer_names()[48], "chain47");
  EXPECT_EQ(built->layer_names()[49], "sum");

  float* in = built->input_blobs()[0]->mutable_cpu_data();
  for (int i = 0; i < 784; ++i) in[i] = static_cast<float>(i);
  built->Forward(built->input_blobs());
  const caffe::Blob<float>& sum = *built->top_vecs()[49][0];
  ASSERT_EQ(sum.count(), 784);
  // Both inputs of the sum carry the network input unchanged, so value i comes out as i + i. The
  // largest, 1566, is exact in float, which allows an exact comparison.
  for (int i = 0; i < 784; ++i) ASSERT_EQ(sum.cpu_data()[i], 2.0f * i) << i;
}

}  // namespace
