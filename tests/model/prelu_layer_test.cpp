// The PReLU layer on its own: set-up, the slope rules, NaN and in place.
#include "model/prelu_layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "model/layer_factory.h"
#include "net_builder.h"

namespace {

using caffe::Blob;
using caffe::LayerParameter;
using caffe::PReLULayer;

// With hasParam false the message has no PReLU settings at all and shared is ignored, which lets a
// test check the layer's default.
LayerParameter preluParam(bool hasParam, bool shared) {
  LayerParameter p;
  p.set_name("prelu");
  p.set_type(LayerParameter::PRELU);
  if (hasParam) p.mutable_prelu_param()->set_channel_shared(shared);
  return p;
}

TEST(PReLULayer, SharedSlope) {
  // No settings are given, so the check on channel_shared() below shows that sharing one slope is
  // the default.
  PReLULayer<float> layer(preluParam(false, true));
  EXPECT_EQ(layer.type(), 39);
  // The output blob starts without a shape; SetUp gives it one from the input.
  Blob<float> in(1, 1, 1, 4), out;
  const float x[] = {-4.0f, 2.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
  std::copy(x, x + 4, in.mutable_cpu_data());
  layer.SetUp({&in}, {&out});
  EXPECT_TRUE(layer.channel_shared());
  ASSERT_EQ(layer.blobs().size(), 1u);
  EXPECT_EQ(layer.blobs()[0]->count(), 1);
  // Slopes can be written only after SetUp, which creates the blob. With 0.25, -4 becomes -1,
  // while 2 and 0 pass unchanged.
  layer.blobs()[0]->mutable_cpu_data()[0] = 0.25f;
  layer.Forward_cpu({&in}, {&out});
  // The NaN input comes out as 0 instead of being passed on.
  const float want[] = {-1.0f, 2.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.cpu_data()[i], want[i]) << i;
}

TEST(PReLULayer, PerChannelSlopesRestartForEveryItem) {
  PReLULayer<float> layer(preluParam(true, false));
  Blob<float> in(2, 3, 2, 2), out;
  // With -1 everywhere, each output is the negated slope that was applied, so it reveals which
  // slope was used.
  for (int i = 0; i < in.count(); ++i) in.mutable_cpu_data()[i] = -1.0f;
  layer.SetUp({&in}, {&out});
  EXPECT_FALSE(layer.channel_shared());
  Blob<float>& slopes = *layer.blobs()[0];
  ASSERT_EQ(slopes.width(), 3);
  slopes.mutable_cpu_data()[0] = 0.1f;
  slopes.mutable_cpu_data()[1] = 0.2f;
  slopes.mutable_cpu_data()[2] = 0.3f;
  layer.Forward_cpu({&in}, {&out});
  auto at = [&](int n, int c, int h, int w) {
    return out.cpu_data()[((n * 3 + c) * 2 + h) * 2 + w];
  };
  // Item 1, channel 2 is element 22. A slope index that ran on across items would reach 5 here,
  // beyond the three slopes; it has to start again at 0 for item 1.
  EXPECT_EQ(at(1, 2, 1, 0), 0.3f * -1.0f);
  EXPECT_EQ(at(1, 0, 0, 0), 0.1f * -1.0f);
  EXPECT_EQ(at(0, 1, 1, 1), 0.2f * -1.0f);
}

TEST(PReLULayer, UnsharedWithoutBlobsSetsUpZeroSlopesPerChannel) {
  PReLULayer<float> layer(preluParam(true, false));
  Blob<float> in(1, 16, 2, 2), out;
  // Odd elements are negative and even ones positive. With zero slopes the layer acts as a plain
  // ReLU, giving 0 and 5.
  for (int i = 0; i < in.count(); ++i) in.mutable_cpu_data()[i] = (i % 2) ? -3.0f : 5.0f;
  layer.SetUp({&in}, {&out});
  const Blob<float>& slopes = *layer.blobs()[0];
  EXPECT_EQ(slopes.num(), 1);
  EXPECT_EQ(slopes.channels(), 1);
  EXPECT_EQ(slopes.height(), 1);
  EXPECT_EQ(slopes.width(), 16);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(slopes.cpu_data()[i], 0.0f);
  layer.Forward_cpu({&in}, {&out});
  for (int i = 0; i < in.count(); ++i) EXPECT_EQ(out.cpu_data()[i], (i % 2) ? 0.0f : 5.0f) << i;
}

TEST(PReLULayer, DescriptionBlobIsUsedUnchanged) {
  // The slope is shared although three values are stored, so element 0 serves both channels: -2
  // and -4 become -1 and -2.
  LayerParameter p = preluParam(false, true);
  cadrix::testnet::addBlob(&p, 1, 1, 1, 3, {0.5f, 7.0f, 7.0f});
  std::unique_ptr<caffe::Layer<float>> layer(caffe::GetLayer<float>(p));
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->type(), LayerParameter::PRELU);
  // The network loads description blobs before set-up, as here.
  auto blob = std::make_shared<Blob<float>>(1, 1, 1, 3);
  blob->mutable_cpu_data()[0] = 0.5f;
  // Has to come before SetUp, which keeps blobs it finds and creates its own only when there are
  // none. The pointer comparison below proves that the blob was not replaced.
  layer->blobs().push_back(blob);
  Blob<float> in(1, 2, 1, 1), out;
  in.mutable_cpu_data()[0] = -2.0f;
  in.mutable_cpu_data()[1] = -4.0f;
  layer->SetUp({&in}, {&out});
  ASSERT_EQ(layer->blobs().size(), 1u);
  EXPECT_EQ(layer->blobs()[0], blob);
  EXPECT_EQ(blob->width(), 3);
  layer->Forward_cpu({&in}, {&out});
  EXPECT_EQ(out.cpu_data()[0], -1.0f);
  EXPECT_EQ(out.cpu_data()[1], -2.0f);
}

TEST(PReLULayer, InPlaceGivesTheSameAsApart) {
  PReLULayer<float> layer(preluParam(true, false));
  Blob<float> in(2, 2, 1, 3), apart;
  // Runs from -6.5 to 4.5, so both signs occur and both channels see negative inputs.
  for (int i = 0; i < in.count(); ++i) in.mutable_cpu_data()[i] = static_cast<float>(i) - 6.5f;
  layer.SetUp({&in}, {&apart});
  layer.blobs()[0]->mutable_cpu_data()[0] = 0.3f;
  // A negative slope turns negative inputs positive, for example -3.5 into 7. Code that read an
  // element again after overwriting it would take the wrong branch and differ.
  layer.blobs()[0]->mutable_cpu_data()[1] = -2.0f;
  layer.Forward_cpu({&in}, {&apart});
  // Must be the last pass, because it destroys the input that the separate output was computed
  // from.
  layer.Forward_cpu({&in}, {&in});
  for (int i = 0; i < in.count(); ++i) EXPECT_EQ(in.cpu_data()[i], apart.cpu_data()[i]) << i;
}

// The runtime's PReLU computes bit for bit what the layer computes, in place
// too, and per item and channel.
TEST(PReLULayer, RuntimeLayerMatchesTheLayer) {
  caffe::NetParameter deploy;
  cadrix::testnet::addInput(&deploy, "data", 2, 3, 2, 2);
  LayerParameter* p =
      cadrix::testnet::addLayer(&deploy, "prelu", LayerParameter::PRELU, {"data"}, {"data"});
  p->mutable_prelu_param()->set_channel_shared(false);
  caffe::NetParameter train;
  LayerParameter* w = train.add_layers();
  w->set_name("prelu");
  cadrix::testnet::addBlob(w, 1, 1, 1, 3, {0.1f, 0.2f, 0.3f});
  auto net = cadrix::testnet::loadNet(deploy, train);
  ASSERT_TRUE(net->loaded()) << net->error();

  // Built from the same description as the network, so both sides have the same settings.
  PReLULayer<float> layer(*p);
  Blob<float> in(2, 3, 2, 2), want;
  for (int i = 0; i < in.count(); ++i) {
    // Every third value is NaN and the rest run from about -3.6 to 4.5. NaN never compares equal
    // to itself, so the final check also demands that both sides turn NaN into a number.
    const float x = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN() : i * 0.37f - 4.0f;
    in.mutable_cpu_data()[i] = x;
    net->input_blobs()[0]->mutable_cpu_data()[i] = x;
  }
  layer.SetUp({&in}, {&want});
  // Takes the slopes from the loaded network, so both sides multiply by identical floats and exact
  // comparison is fair.
  std::copy(net->layer_blobs(0)[0]->cpu_data(), net->layer_blobs(0)[0]->cpu_data() + 3,
            layer.blobs()[0]->mutable_cpu_data());
  layer.Forward_cpu({&in}, {&want});
  net->Forward(net->input_blobs());
  // The layer runs in place, so this top is the input blob itself and holds results only after the
  // pass.
  const float* got = net->top_vecs()[0][0]->cpu_data();
  for (int i = 0; i < in.count(); ++i) EXPECT_EQ(got[i], want.cpu_data()[i]) << i;
}

}  // namespace
