/*
 * Builds a network from in-memory bytes around a 784-value ramp, runs it once and expects the
 * first blob of entry 48 to return that ramp.
 */
#include <gtest/gtest.h>

#include "model/common.h"
#include "model/net.h"
#include "net_builder.h"
TEST(Smoke, MapNet) {
  std::vector<float> map(784);
  for (int i = 0; i < 784; ++i) map[i] = i * 0.001f;
  auto m = cadrix::testnet::mapNet(map);
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  caffe::Net<float> net(m.deployBytes.data(), (int)m.deployBytes.size());
  ASSERT_TRUE(net.loaded()) << net.error();
  net.CopyTrainedLayersFrom(m.trainBytes.data(), (int)m.trainBytes.size());
  ASSERT_TRUE(net.loaded()) << net.error();
  net.Forward(net.input_blobs());
  EXPECT_EQ(net.error(), "");
  ASSERT_EQ(net.top_vecs().size(), 49u);
  auto* b = net.top_vecs()[48][0];
  EXPECT_EQ(b->num(), 1);
  EXPECT_EQ(b->channels(), 1);
  EXPECT_EQ(b->height(), 28);
  // Flat index over the 28 rows: element 783 must come back as about 0.783.
  for (int i = 0; i < 784; ++i) ASSERT_NEAR(b->cpu_data()[i], map[i], 1e-6) << i;
}
