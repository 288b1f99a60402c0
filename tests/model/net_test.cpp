// Building a network from memory buffers and copying its weights in.
#include "model/net.h"

#include <dirent.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "model/common.h"
#include "net_builder.h"

namespace {

using cadrix::testnet::addBlob;
using cadrix::testnet::addInput;
using cadrix::testnet::addLayer;
using cadrix::testnet::loadNet;
using cadrix::testnet::serialize;
using caffe::LayerParameter;
using caffe::NetParameter;

// data 1 x 2 x 2 x 2 -> conv (1 x 1, 3 outputs, bias) -> relu in place ->
// prelu per channel. Weights for conv and prelu in the returned train.
struct SmallModel {
  NetParameter deploy;
  NetParameter train;
};

// Each call builds fresh messages, so a test may change its copy freely. Tests reach parts by
// index, which makes the order here matter: deploy layers 0, 1, 2 are conv, relu, prelu, and train
// entries 0, 1 are conv, prelu.
SmallModel smallModel() {
  SmallModel m;
  addInput(&m.deploy, "data", 1, 2, 2, 2);
  LayerParameter* conv = addLayer(&m.deploy, "conv", LayerParameter::CONVOLUTION, {"data"}, {"c"});
  conv->mutable_convolution_param()->set_num_output(3);
  conv->mutable_convolution_param()->set_kernel_size(1);
  addLayer(&m.deploy, "relu", LayerParameter::RELU, {"c"}, {"c"});
  LayerParameter* prelu = addLayer(&m.deploy, "prelu", LayerParameter::PRELU, {"c"}, {"p"});
  // One slope per channel of "c", so the layer needs three, matching the 1 x 1 x 1 x 3 blob stored
  // for it below.
  prelu->mutable_prelu_param()->set_channel_shared(false);

  LayerParameter* w = m.train.add_layers();
  w->set_name("conv");
  // One row of two weights per output: (1, 0) passes channel 0 through, (0, 1) passes channel 1,
  // and (1, -1) takes their difference.
  addBlob(w, 3, 2, 1, 1, {1, 0, 0, 1, 1, -1});
  // The bias of -100 keeps output 2 negative for the small inputs used here: the first pixel gives
  // 1 - 5 - 100 = -104, which ReLU turns into 0.
  addBlob(w, 1, 1, 1, 3, {0, 0, -100});
  LayerParameter* s = m.train.add_layers();
  s->set_name("prelu");
  addBlob(s, 1, 1, 1, 3, {0.5f, 0.5f, 0.5f});
  return m;
}

// Needs a network with at least one input blob. It writes into the network's own blob, so passing
// input_blobs() to Forward afterwards uses these values.
void fillInput(caffe::Net<float>& net) {
  caffe::Blob<float>& in = *net.input_blobs()[0];
  // With the 1 x 2 x 2 x 2 input, channel 0 holds 1 to 4 and channel 1 holds 5 to 8.
  for (int i = 0; i < in.count(); ++i) in.mutable_cpu_data()[i] = static_cast<float>(i + 1);
}

// A failed load must leave both an error text and empty containers, so a caller that ignores
// loaded() finds no half-built layers. The label names the failing case in the output.
void expectEmpty(const caffe::Net<float>& net, const char* what) {
  EXPECT_FALSE(net.loaded()) << what;
  EXPECT_FALSE(net.error().empty()) << what;
  EXPECT_EQ(net.num_layers(), 0) << what;
  EXPECT_TRUE(net.top_vecs().empty()) << what;
  EXPECT_TRUE(net.input_blobs().empty()) << what;
  EXPECT_TRUE(net.output_blobs().empty()) << what;
}

TEST(Net, BuildsAndRuns) {
  SmallModel m = smallModel();
  auto net = loadNet(m.deploy, m.train);
  // ASSERT rather than EXPECT, because the lines below index into vectors that are empty when
  // loading failed.
  ASSERT_TRUE(net->loaded()) << net->error();
  ASSERT_EQ(net->num_layers(), 3);
  EXPECT_EQ(net->layer_names(), (std::vector<std::string>{"conv", "relu", "prelu"}));
  ASSERT_EQ(net->input_blobs().size(), 1u);
  const caffe::Blob<float>& in = *net->input_blobs()[0];
  EXPECT_EQ(in.num(), 1);
  EXPECT_EQ(in.channels(), 2);
  EXPECT_EQ(in.height(), 2);
  EXPECT_EQ(in.width(), 2);
  // The in-place ReLU writes the convolution's own blob.
  EXPECT_EQ(net->top_vecs()[0][0], net->top_vecs()[1][0]);
  // These compare pointers, not values: layers are wired by sharing Blob objects, so a layer's
  // bottom is the very blob its producer writes.
  EXPECT_EQ(net->bottom_vecs()[1][0], net->top_vecs()[0][0]);
  ASSERT_EQ(net->output_blobs().size(), 1u);
  EXPECT_EQ(net->output_blobs()[0], net->top_vecs()[2][0]);

  fillInput(*net);
  // Starts at a value the pass should not produce, so that a Forward that never writes the loss is
  // noticed. No layer here has a loss weight, hence 0.
  float loss = -1.0f;
  const std::vector<caffe::Blob<float>*>& out = net->Forward(net->input_blobs(), &loss);
  EXPECT_EQ(loss, 0.0f);
  EXPECT_TRUE(net->error().empty()) << net->error();
  // Channels in: 1 2 3 4 | 5 6 7 8.
  const std::vector<float> conv = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};  // after ReLU
  // Read through the convolution's entry, yet it shows ReLU's result. Before ReLU the last four
  // values would all be -104.
  const caffe::Blob<float>& c = *net->top_vecs()[0][0];
  ASSERT_EQ(c.count(), 12);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(c.cpu_data()[i], conv[i]) << i;
  ASSERT_EQ(out.size(), 1u);
  // PReLU changes negative values only, and ReLU has left none, so the output equals "c" in spite
  // of the 0.5 slopes.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out[0]->cpu_data()[i], conv[i]) << i;
}

TEST(Net, ForwardCopiesAnotherBottomIn) {
  SmallModel m = smallModel();
  auto net = loadNet(m.deploy, m.train);
  ASSERT_TRUE(net->loaded()) << net->error();
  caffe::Blob<float> mine(1, 2, 2, 2);
  for (int i = 0; i < 8; ++i) mine.mutable_cpu_data()[i] = -1.0f;
  // The blob passed in is not the network's own, so its values have to arrive in input_blobs()[0]
  // before the layers run.
  net->Forward({&mine});
  EXPECT_EQ(net->input_blobs()[0]->cpu_data()[0], -1.0f);
  // conv channel 2 = x0 - x1 - 100 = -100 -> ReLU 0; channel 0 = -1 -> 0.
  EXPECT_EQ(net->top_vecs()[2][0]->cpu_data()[0], 0.0f);

  // One channel instead of two, so 4 values where the input blob holds 8. The pass reports this
  // through error().
  caffe::Blob<float> wrong(1, 1, 2, 2);
  net->Forward({&wrong});
  EXPECT_FALSE(net->error().empty());
  // The error tells of the last pass only.
  net->Forward({&mine});
  EXPECT_TRUE(net->error().empty()) << net->error();
}

TEST(Net, KeepsNoReferenceToTheBuffers) {
  SmallModel m = smallModel();
  std::string deploy = serialize(m.deploy), train = serialize(m.train);
  // The phase is not an argument of the constructor; this test builds its network directly, so it
  // sets the phase beforehand.
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  // The bytes live in separate heap vectors so that they can be freed before the first pass. A
  // network that kept pointers into them would then read freed memory.
  std::vector<char>* d = new std::vector<char>(deploy.begin(), deploy.end());
  std::vector<char>* t = new std::vector<char>(train.begin(), train.end());
  caffe::Net<float> net(d->data(), static_cast<int>(d->size()));
  net.CopyTrainedLayersFrom(t->data(), static_cast<int>(t->size()));
  delete d;
  delete t;
  ASSERT_TRUE(net.loaded()) << net.error();
  fillInput(net);
  net.Forward(net.input_blobs());
  // Input 1 of channel 0 is 2, and conv, relu and prelu all pass it on. With the weights not
  // copied the convolution would give 0.
  EXPECT_EQ(net.top_vecs()[2][0]->cpu_data()[1], 2.0f);
}

TEST(Net, EmptyDescriptionBuildsANetworkWithoutLayers) {
  auto net = loadNet(std::string(), std::string());
  ASSERT_TRUE(net->loaded()) << net->error();
  EXPECT_EQ(net->num_layers(), 0);
  EXPECT_TRUE(net->input_blobs().empty());
  EXPECT_TRUE(net->Forward(net->input_blobs()).empty());
  // Zero bytes are a valid protobuf message with no field set, so a null pointer with size 0 must
  // load just as an empty string does.
  caffe::Net<float> direct(nullptr, 0);
  EXPECT_TRUE(direct.loaded());
}

// A layer whose type field carries a number the schema does not know.
void setUnknownType(LayerParameter* layer, int number) {
  // The known value is cleared first, so that the number added below is the only type on the wire.
  // An enum travels as a varint, so an unknown field 5 with value 36 serializes to the same bytes
  // as a type of 36 would.
  layer->clear_type();
  layer->GetReflection()->MutableUnknownFields(layer)->AddVarint(5, number);
}

// One row of the failure table. An edit that a message can express goes into change; damage to the
// encoding itself, such as a cut-off last byte, goes into bytes.
struct FailureCase {
  const char* what;
  std::function<void(SmallModel*)> change;
  // Applied to the serialized buffers after change.
  std::function<void(std::string* deploy, std::string* train)> bytes;
};

// Each row alters one otherwise loadable model, then the loop checks that the network is empty and
// stays so when it is used anyway.
TEST(Net, EveryFailureLeavesNothingUsable) {
  auto noBytes = [](std::string*, std::string*) {};
  auto none = [](SmallModel*) {};
  // Index as in smallModel(): 0 conv, 1 relu, 2 prelu. The rows capture this helper by reference,
  // which holds because the table lives in the same scope.
  auto layer = [](SmallModel* m, int i) { return m->deploy.mutable_layers(i); };
  const std::vector<FailureCase> cases = {
      {"description one byte short", none, [](std::string* d, std::string*) { d->pop_back(); }},
      {"weights one byte short", none, [](std::string*, std::string* t) { t->pop_back(); }},
      {"description not a message", none,
       [](std::string* d, std::string*) { *d = std::string("\x0a\x7f", 2); }},
      {"type absent (NONE)", [&](SmallModel* m) { layer(m, 1)->clear_type(); }, noBytes},
      {"type DATA", [&](SmallModel* m) { layer(m, 1)->set_type(LayerParameter::DATA); }, noBytes},
      {"type 1", [&](SmallModel* m) { setUnknownType(layer(m, 1), 1); }, noBytes},
      {"type 36", [&](SmallModel* m) { setUnknownType(layer(m, 1), 36); }, noBytes},
      {"type 40", [&](SmallModel* m) { setUnknownType(layer(m, 1), 40); }, noBytes},
      {"three input_dim values for one input",
       [](SmallModel* m) { m->deploy.mutable_input_dim()->RemoveLast(); }, noBytes},
      {"negative input dimension", [](SmallModel* m) { m->deploy.set_input_dim(2, -2); }, noBytes},
      {"empty input read by a layer", [](SmallModel* m) { m->deploy.set_input_dim(0, 0); },
       noBytes},
      {"input declared twice", [](SmallModel* m) { addInput(&m->deploy, "data", 1, 1, 1, 1); },
       noBytes},
      {"bottom nobody produced", [&](SmallModel* m) { layer(m, 2)->set_bottom(0, "ghost"); },
       noBytes},
      {"bottom produced only later",
       [](SmallModel* m) {
         // Reads "late" before the next layer produces it. Bottoms are looked up among the blobs
         // that exist so far, so the order of the layers decides.
         addLayer(&m->deploy, "early", LayerParameter::RELU, {"late"}, {"e"});
         // Its own bottom "p" does exist, which leaves the order as the only reason to refuse the
         // network.
         addLayer(&m->deploy, "late", LayerParameter::RELU, {"p"}, {"late"});
       },
       noBytes},
      {"neuron layer with two bottoms", [&](SmallModel* m) { layer(m, 1)->add_bottom("data"); },
       noBytes},
      {"prelu with two tops", [&](SmallModel* m) { layer(m, 2)->add_top("q"); }, noBytes},
      {"neuron layer without top", [&](SmallModel* m) { layer(m, 2)->clear_top(); }, noBytes},
      {"relu with an infinite negative_slope",
       [&](SmallModel* m) {
         // A protobuf float field carries infinity or NaN without complaint, so refusing them
         // falls to the network.
         layer(m, 1)->mutable_relu_param()->set_negative_slope(
             std::numeric_limits<float>::infinity());
       },
       noBytes},
      {"relu with a NaN negative_slope",
       [&](SmallModel* m) { layer(m, 1)->mutable_relu_param()->set_negative_slope(std::nanf("")); },
       noBytes},
      {"eltwise with one bottom",
       [](SmallModel* m) { addLayer(&m->deploy, "sum", LayerParameter::ELTWISE, {"p"}, {"s"}); },
       noBytes},
      {"top produced twice",
       [](SmallModel* m) { addLayer(&m->deploy, "again", LayerParameter::RELU, {"p"}, {"c"}); },
       noBytes},
      {"loss_weight not once per top",
       [&](SmallModel* m) {
         // Two weights for a layer with a single top. One weight per top is accepted, as
         // LossSumsTheWeightedOutputs shows.
         layer(m, 2)->add_loss_weight(1.0f);
         layer(m, 2)->add_loss_weight(1.0f);
       },
       noBytes},
      {"convolution without num_output",
       [&](SmallModel* m) { layer(m, 0)->mutable_convolution_param()->clear_num_output(); },
       noBytes},
      {"convolution group not dividing channels",
       [&](SmallModel* m) { layer(m, 0)->mutable_convolution_param()->set_group(3); }, noBytes},
      {"kernel larger than the input",
       [&](SmallModel* m) { layer(m, 0)->mutable_convolution_param()->set_kernel_size(5); },
       noBytes},
      {"weights: too few blobs",
       [](SmallModel* m) { m->train.mutable_layers(0)->mutable_blobs()->RemoveLast(); }, noBytes},
      {"weights: too few data values",
       [](SmallModel* m) {
         // Leaves 5 values for a 3 x 2 x 1 x 1 blob that needs 6.
         m->train.mutable_layers(0)->mutable_blobs(0)->mutable_data()->RemoveLast();
       },
       noBytes},
      {"weights: too few diff values",
       [](SmallModel* m) {
         caffe::BlobProto* b = m->train.mutable_layers(0)->mutable_blobs(1);
         // Diffs may be absent, as in the unchanged model, but once present they must fill the
         // shape: here 1 value for a bias of 3.
         b->add_diff(1.0f);
       },
       noBytes},
      {"weights: shape the layer cannot use",
       [](SmallModel* m) {
         caffe::BlobProto* b = m->train.mutable_layers(0)->mutable_blobs(0);
         // The new shape 1 x 1 x 1 x 2 needs 2 values and the blob still holds 6. Surplus values
         // are allowed, so only the shape can cause the refusal.
         b->set_num(1);
         b->set_channels(1);
         b->set_height(1);
         b->set_width(2);
       },
       noBytes},
      {"weights: fewer slopes than channels",
       [](SmallModel* m) {
         caffe::BlobProto* b = m->train.mutable_layers(1)->mutable_blobs(0);
         // Three values stay stored, but the shape now offers one slope for three channels.
         b->set_width(1);
       },
       noBytes},
      {"weights: negative dimension",
       [](SmallModel* m) { m->train.mutable_layers(1)->mutable_blobs(0)->set_num(-1); }, noBytes},
      {"param names for some parameter blobs only",
       [&](SmallModel* m) { layer(m, 0)->add_param("w"); }, noBytes},
      {"blob_share_mode for some parameter blobs only",
       [&](SmallModel* m) { layer(m, 0)->add_blob_share_mode(LayerParameter::STRICT); }, noBytes},
      {"shared parameter of another shape",
       [&](SmallModel* m) {
         // The convolution has two parameter blobs and both get a name, since naming only some is
         // refused in its own right. The reuse of "w" below is then the only conflict.
         layer(m, 0)->add_param("w");
         layer(m, 0)->add_param("b");
         layer(m, 2)->add_param("w");  // conv weights 3 x 2 x 1 x 1, slopes 1 x 1 x 1 x 3
       },
       noBytes},
      {"shared parameter of another count, permissive",
       [&](SmallModel* m) {
         layer(m, 0)->add_param("w");
         layer(m, 0)->add_param("b");
         layer(m, 2)->add_param("w");
         // Permissive sharing drops the comparison of shapes but not of counts: 6 weights against
         // 3 slopes still fails.
         layer(m, 2)->add_blob_share_mode(LayerParameter::PERMISSIVE);
       },
       noBytes},
      {"description blob with too few values",
       [&](SmallModel* m) { addBlob(layer(m, 2), 1, 1, 1, 3, {1.0f}); }, noBytes},
  };
  for (const FailureCase& c : cases) {
    // A new model per row, because change edits it in place and one row's damage must not reach
    // the next.
    SmallModel m = smallModel();
    c.change(&m);
    std::string deploy = serialize(m.deploy), train = serialize(m.train);
    // Runs after serializing, as truncated or malformed bytes cannot be expressed by editing the
    // messages.
    c.bytes(&deploy, &train);
    auto net = loadNet(deploy, train);
    expectEmpty(*net, c.what);
    // Using what is left must be harmless.
    net->Forward(net->input_blobs());
    // In many rows these weights are valid by themselves; copying them must still not turn a
    // network that failed to build into a loaded one.
    net->CopyTrainedLayersFrom(train.data(), static_cast<int>(train.size()));
    EXPECT_FALSE(net->loaded()) << c.what;
  }
}

TEST(Net, WeightCopyRules) {
  NetParameter deploy;
  // Each blob has one reader at most, so no split is inserted and the indices below follow the
  // description: 0 prelu, 1 relu, 2 and 3 the twins.
  addInput(&deploy, "data", 1, 1, 1, 4);
  addLayer(&deploy, "prelu", LayerParameter::PRELU, {"data"}, {"p"});
  addLayer(&deploy, "relu", LayerParameter::RELU, {"p"}, {"r"});
  addLayer(&deploy, "twin", LayerParameter::PRELU, {"r"}, {"t"});
  addLayer(&deploy, "twin", LayerParameter::PRELU, {"t"}, {"u"});

  NetParameter train;
  LayerParameter* stranger = train.add_layers();
  stranger->set_name("no such layer");
  // An entry whose name matches no layer is skipped and does not make the load fail.
  addBlob(stranger, 1, 1, 1, 1, {7.0f});
  LayerParameter* relu = train.add_layers();  // a layer without blobs takes nothing
  relu->set_name("relu");
  addBlob(relu, 1, 1, 1, 1, {7.0f});
  LayerParameter* first = train.add_layers();
  first->set_name("prelu");
  addBlob(first, 1, 1, 1, 1, {0.9f});
  // A later entry overwrites, and its stored shape replaces the set-up one;
  // values beyond the shape and blobs beyond the layer's count are ignored.
  LayerParameter* later = train.add_layers();
  later->set_name("prelu");
  // 64 slopes and then a 65th value. Only slope 0 matters for the pass, because the input has one
  // channel.
  std::vector<float> slopes(64, 0.0f);
  slopes[0] = 0.5f;
  slopes.push_back(99.0f);
  caffe::BlobProto* wide = addBlob(later, 1, 1, 1, 64, slopes);
  // Exactly 64 diffs, one per value of the shape; the last one, 63, is read back below.
  for (int i = 0; i < 64; ++i) wide->add_diff(static_cast<float>(i));
  // A second blob for a layer that has one parameter. If it were taken, the slope would become 5
  // or the layer would gain a blob.
  addBlob(later, 1, 1, 1, 1, {5.0f});
  LayerParameter* twin = train.add_layers();  // only the first "twin" takes it
  twin->set_name("twin");
  addBlob(twin, 1, 1, 1, 1, {0.25f});

  auto net = loadNet(deploy, train);
  ASSERT_TRUE(net->loaded()) << net->error();
  const caffe::Blob<float>& s = *net->layer_blobs(0)[0];
  EXPECT_EQ(s.num(), 1);
  EXPECT_EQ(s.channels(), 1);
  EXPECT_EQ(s.height(), 1);
  EXPECT_EQ(s.width(), 64);
  EXPECT_EQ(s.cpu_data()[0], 0.5f);
  EXPECT_EQ(s.cpu_diff()[63], 63.0f);
  EXPECT_EQ(net->layer_blobs(0).size(), 1u);
  EXPECT_TRUE(net->layer_blobs(1).empty());
  EXPECT_EQ(net->layer_blobs(2)[0]->cpu_data()[0], 0.25f);
  EXPECT_EQ(net->layer_blobs(3)[0]->cpu_data()[0], 0.0f);

  float* in = net->input_blobs()[0]->mutable_cpu_data();
  // Multiplying these by 0.5 is exact in binary floating point, so the results can be compared
  // with EXPECT_EQ: -8 becomes -4.
  const float x[] = {-8.0f, -4.0f, 2.0f, 0.0f};
  for (int i = 0; i < 4; ++i) in[i] = x[i];
  net->Forward(net->input_blobs());
  // prelu 0.5, relu, twin 0.25, second twin keeps its zero slopes.
  const float p[] = {-4.0f, -2.0f, 2.0f, 0.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(net->top_vecs()[0][0]->cpu_data()[i], p[i]) << i;
  // After ReLU no value is negative, so neither twin's slope shows in the output. That is why the
  // slopes themselves are checked through layer_blobs() above.
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(net->top_vecs()[3][0]->cpu_data()[i], std::max(p[i], 0.0f)) << i;
}

TEST(Net, SharedParametersFollowCaffesChecks) {
  // Convolution biases 1 x 1 x 1 x 3 and per-channel slopes 1 x 1 x 1 x 3:
  // the same shape, so strictly shareable; the slopes then come from the
  // convolution's biases, and a weights entry for either writes both.
  SmallModel m = smallModel();
  m.deploy.mutable_layers(0)->add_param("");
  // Blob 1 is the bias. Both parameter blobs need an entry, because a list covering only some of
  // them is refused.
  m.deploy.mutable_layers(0)->add_param("b");
  m.deploy.mutable_layers(2)->add_param("b");
  // Removes the prelu entry, so the slopes can only get values through the shared bias.
  m.train.mutable_layers()->DeleteSubrange(1, 1);
  auto net = loadNet(m.deploy, m.train);
  ASSERT_TRUE(net->loaded()) << net->error();
  EXPECT_TRUE(net->layer_blobs(2)[0]->SharesDataWith(*net->layer_blobs(0)[1]));
  EXPECT_EQ(net->layer_blobs(2)[0]->cpu_data()[2], -100.0f);
  // Permissive sharing checks the count only: the 3 x 2 x 1 x 1 weights as
  // 1 x 1 x 1 x 6 slopes' shape would not pass strictly.
  NetParameter deploy;
  addInput(&deploy, "data", 1, 6, 1, 1);
  LayerParameter* conv = addLayer(&deploy, "conv", LayerParameter::CONVOLUTION, {"data"}, {"c"});
  // One output over six input channels makes the weights 1 x 6 x 1 x 1, while the slopes are 1 x 1
  // x 1 x 6: six values each, in different shapes.
  conv->mutable_convolution_param()->set_num_output(1);
  conv->mutable_convolution_param()->set_kernel_size(1);
  // Without a bias the layer has a single parameter blob, so the one name "w" covers them all.
  conv->mutable_convolution_param()->set_bias_term(false);
  conv->add_param("w");
  LayerParameter* prelu = addLayer(&deploy, "prelu", LayerParameter::PRELU, {"data"}, {"p"});
  prelu->mutable_prelu_param()->set_channel_shared(false);
  prelu->add_param("w");
  // With no share mode given the strict check applies and the shapes differ. The same description
  // loads once the mode is added below.
  EXPECT_FALSE(loadNet(deploy)->loaded());
  prelu->add_blob_share_mode(LayerParameter::PERMISSIVE);
  auto permissive = loadNet(deploy);
  ASSERT_TRUE(permissive->loaded()) << permissive->error();
  // Layer 0 is the split of "data".
  EXPECT_TRUE(permissive->layer_blobs(2)[0]->SharesDataWith(*permissive->layer_blobs(1)[0]));
}

TEST(Net, WeightsCopiedAfterAForwardPassTakeEffect) {
  SmallModel m = smallModel();
  auto net = loadNet(m.deploy, NetParameter());
  ASSERT_TRUE(net->loaded()) << net->error();
  fillInput(*net);
  net->Forward(net->input_blobs());
  // Without weights the convolution keeps the zeros of its set-up, so an input of 1 gives 0.
  EXPECT_EQ(net->top_vecs()[0][0]->cpu_data()[0], 0.0f);
  const std::string train = serialize(m.train);
  net->CopyTrainedLayersFrom(const_cast<char*>(train.data()), static_cast<int>(train.size()));
  ASSERT_TRUE(net->loaded()) << net->error();
  // Readable before the next pass, and right after it.
  EXPECT_EQ(net->top_vecs()[0][0]->count(), 12);
  (void)net->top_vecs()[0][0]->cpu_data()[11];
  // The network has already run with zero weights, so anything it prepared from them for the first
  // pass must not be used again; otherwise the result would stay 0.
  net->Forward(net->input_blobs());
  EXPECT_EQ(net->top_vecs()[0][0]->cpu_data()[0], 1.0f);
}

TEST(Net, LayerWithoutWeightsKeepsItsSetUpBlobs) {
  SmallModel m = smallModel();
  m.train.mutable_layers()->DeleteSubrange(1, 1);  // no slopes: they stay zero
  auto net = loadNet(m.deploy, m.train);
  ASSERT_TRUE(net->loaded()) << net->error();
  const caffe::Blob<float>& slopes = *net->layer_blobs(2)[0];
  // The count of slopes comes from the three channels of "c" during set-up, not from a weights
  // entry.
  EXPECT_EQ(slopes.width(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(slopes.cpu_data()[i], 0.0f);
}

TEST(Net, DescriptionBlobsAreWeightsToo) {
  SmallModel m = smallModel();
  // Puts the convolution's blobs into the description itself; the weights message passed below is
  // empty, so they are the only source.
  for (const caffe::BlobProto& b : m.train.layers(0).blobs())
    *m.deploy.mutable_layers(0)->add_blobs() = b;
  auto net = loadNet(m.deploy, NetParameter());
  ASSERT_TRUE(net->loaded()) << net->error();
  fillInput(*net);
  net->Forward(net->input_blobs());
  // Index 5 is the second pixel of output channel 1, which copies input channel 1: 5, 6, 7, 8.
  EXPECT_EQ(net->top_vecs()[0][0]->cpu_data()[5], 6.0f);
}

// Several entries of top_vecs() sharing blobs: in-place chains and splits.
TEST(Net, EachBlobHoldsItsLastWritersValue) {
  NetParameter deploy;
  addInput(&deploy, "data", 1, 1, 1, 3);
  // Scale, shift and abs all write the blob "x". An input of 1 goes 2, -1, 1 and an input of 0
  // goes 0, -3, 3.
  LayerParameter* scale = addLayer(&deploy, "scale", LayerParameter::POWER, {"data"}, {"x"});
  scale->mutable_power_param()->set_scale(2.0f);
  LayerParameter* shift = addLayer(&deploy, "shift", LayerParameter::POWER, {"x"}, {"x"});
  shift->mutable_power_param()->set_shift(-3.0f);
  addLayer(&deploy, "abs", LayerParameter::ABSVAL, {"x"}, {"x"});
  // "x" gets two readers, this layer and "b", so a split is inserted behind its last writer "abs".
  addLayer(&deploy, "a", LayerParameter::RELU, {"x"}, {"a"});
  LayerParameter* b = addLayer(&deploy, "b", LayerParameter::POWER, {"x"}, {"b"});
  b->mutable_power_param()->set_scale(-1.0f);
  addLayer(&deploy, "b_relu", LayerParameter::RELU, {"b"}, {"b"});
  // A reader the runtime could run in place over "a": "a" must keep its value.
  LayerParameter* neg = addLayer(&deploy, "neg", LayerParameter::POWER, {"a"}, {"n"});
  neg->mutable_power_param()->set_scale(-1.0f);
  auto net = loadNet(deploy);
  ASSERT_TRUE(net->loaded()) << net->error();
  // Seven layers described plus the split, which takes index 3 and moves "a", "b", "b_relu" and
  // "neg" to 4 through 7.
  ASSERT_EQ(net->num_layers(), 8);
  EXPECT_EQ(net->layer_names()[3], "x_abs_0_split");
  float* in = net->input_blobs()[0]->mutable_cpu_data();
  in[0] = 0.0f;
  in[1] = 1.0f;
  in[2] = 2.0f;
  net->Forward(net->input_blobs());
  // x = |2 d - 3| = 3 1 1 in entries 0, 1 and 2 alike.
  for (int e = 0; e < 3; ++e) {
    // The three entries point at one blob, so after the pass the intermediate values of scale and
    // shift are gone.
    const float* x = net->top_vecs()[e][0]->cpu_data();
    EXPECT_EQ(x[0], 3.0f);
    EXPECT_EQ(x[1], 1.0f);
    EXPECT_EQ(x[2], 1.0f);
  }
  // The split has one top for each reader, and both must hold the finished "x".
  for (int j = 0; j < 2; ++j) EXPECT_EQ(net->top_vecs()[3][j]->cpu_data()[0], 3.0f) << j;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(net->top_vecs()[4][0]->cpu_data()[i], i == 0 ? 3.0f : 1.0f) << i;
    EXPECT_EQ(net->top_vecs()[7][0]->cpu_data()[i], i == 0 ? -3.0f : -1.0f) << i;
  }
  EXPECT_EQ(net->top_vecs()[5][0], net->top_vecs()[6][0]);
  EXPECT_EQ(net->top_vecs()[5][0]->cpu_data()[0], 0.0f);  // relu(-3)
  // The input blob keeps what was written into it.
  EXPECT_EQ(net->input_blobs()[0]->cpu_data()[2], 2.0f);
  // Repeated passes give the same values.
  net->Forward(net->input_blobs());
  EXPECT_EQ(net->top_vecs()[4][0]->cpu_data()[0], 3.0f);
}

TEST(Net, InputsNoLayerReadsAreAllowed) {
  NetParameter deploy;
  addInput(&deploy, "label", 1, 1, 1, 1);
  addInput(&deploy, "data", 1, 1, 1, 2);
  // An input without any values is fine as long as no layer reads it; the failure table has the
  // opposite case.
  addInput(&deploy, "unset", 0, 0, 0, 0);
  addLayer(&deploy, "abs", LayerParameter::ABSVAL, {"data"}, {"a"});
  auto net = loadNet(deploy);
  ASSERT_TRUE(net->loaded()) << net->error();
  ASSERT_EQ(net->input_blobs().size(), 3u);
  // Inputs keep the order in which they were declared, so "data" is index 1.
  net->input_blobs()[1]->mutable_cpu_data()[0] = -3.0f;
  net->Forward(net->input_blobs());
  EXPECT_TRUE(net->error().empty()) << net->error();
  EXPECT_EQ(net->top_vecs()[0][0]->cpu_data()[0], 3.0f);
  // Unread inputs are outputs of the network, as in Caffe.
  EXPECT_EQ(net->output_blobs().size(), 3u);
}

TEST(Net, LossSumsTheWeightedOutputs) {
  NetParameter deploy;
  addInput(&deploy, "data", 1, 1, 1, 2);
  addLayer(&deploy, "abs", LayerParameter::ABSVAL, {"data"}, {"a"})->add_loss_weight(0.5f);
  auto net = loadNet(deploy);
  ASSERT_TRUE(net->loaded()) << net->error();
  net->input_blobs()[0]->mutable_cpu_data()[0] = -3.0f;
  net->input_blobs()[0]->mutable_cpu_data()[1] = 5.0f;
  float loss = 0.0f;
  net->Forward(net->input_blobs(), &loss);
  // Every value of the top is weighted and summed: 0.5 * (3 + 5) = 4.
  EXPECT_EQ(loss, 4.0f);
}

TEST(Net, MapNetHelperPaintsLayer48) {
  std::vector<float> map(28 * 28);
  // The values repeat every 29 entries while a row has 28, so each row starts elsewhere in the
  // pattern: row 0 at 0, row 1 at 28/28, row 2 at 27/28. Swapped rows would therefore show.
  for (size_t i = 0; i < map.size(); ++i) map[i] = static_cast<float>(i % 29) / 28.0f;
  cadrix::testnet::MapNetOptions options;
  options.channels = 2;
  cadrix::testnet::ModelBuffers m = cadrix::testnet::mapNet(map, options);
  auto net = loadNet(m.deployBytes, m.trainBytes);
  ASSERT_TRUE(net->loaded()) << net->error();
  ASSERT_EQ(net->num_layers(), 49);
  net->Forward(net->input_blobs());
  const caffe::Blob<float>& out = *net->top_vecs()[48][0];
  EXPECT_EQ(out.num(), 1);
  EXPECT_EQ(out.channels(), 2);
  EXPECT_EQ(out.height(), 28);
  EXPECT_EQ(out.width(), 28);
  // Channel 0 fills the first 784 values and must carry the map; the second channel follows it and
  // must be zero. ASSERT stops at the first mismatch instead of printing hundreds.
  for (int i = 0; i < 784; ++i) ASSERT_NEAR(out.cpu_data()[i], map[i], 1e-6f) << i;
  for (int i = 784; i < 2 * 784; ++i) ASSERT_EQ(out.cpu_data()[i], 0.0f) << i;
}

// Linux lists each thread of the process as a directory under /proc/self/task, so counting the
// names that don't start with a dot counts the threads. Returns -1 when the directory cannot be
// opened.
int threadCount() {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* e = readdir(dir))
    if (e->d_name[0] != '.') ++n;
  closedir(dir);
  return n;
}

// Runs first in its own process (see suite.cmake), before anything else has
// touched the runtime underneath.
TEST(ModelThreads, BuildingAndRunningStartsNoThread) {
  const int before = threadCount();
  // Without this, two failed counts of -1 would compare equal at the end and the test would pass
  // without having measured anything.
  ASSERT_GT(before, 0);
  std::vector<float> map(784, 0.5f);
  cadrix::testnet::ModelBuffers m = cadrix::testnet::mapNet(map);
  auto net = loadNet(m.deployBytes, m.trainBytes);
  ASSERT_TRUE(net->loaded()) << net->error();
  // Several passes, in case a thread is started only after the first. The count below is taken
  // while the network is still alive, so threads it keeps are included.
  for (int i = 0; i < 3; ++i) net->Forward(net->input_blobs());
  EXPECT_NEAR(net->top_vecs()[48][0]->cpu_data()[0], 0.5f, 1e-6f);
  EXPECT_EQ(threadCount(), before);
}

}  // namespace
