// The ArgMax kernel on its own, both of its ways to the top k, against a
// full sort of the (value, index) pairs in Caffe's order.
#include "model/argmax_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "net_builder.h"

namespace {

using caffe::argmaxForward;
using caffe::kArgmaxHeapTopK;

// Descending by value, then by index; NaN last.
std::vector<float> sortedTop(const std::vector<float>& in, int num, int topK, bool outMaxVal) {
  // The row length comes from the size of the input, which must hold num rows of equal length: 602
  // values in 2 rows give a dim of 301.
  const int dim = static_cast<int>(in.size()) / num;
  std::vector<float> out;
  for (int n = 0; n < num; ++n) {
    std::vector<std::pair<float, int>> all;
    for (int j = 0; j < dim; ++j) all.push_back({in[n * dim + j], j});
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) {
      // NaN is ruled on first. It compares false with every number, so it would look tied with
      // each of them and break the strict ordering std::sort needs. When just one side is NaN, the
      // other side goes first.
      if (std::isnan(a.first) != std::isnan(b.first)) return std::isnan(b.first);
      // Equal values fall through to the index, and so do 0.0 and -0.0 and two NaNs. The larger
      // index wins a tie: seven equal values with a top 2 give the indices 6 and 5.
      if (!std::isnan(a.first) && a.first != b.first) return a.first > b.first;
      return a.second > b.second;
    });
    // A row's output is its indices as floats, then its values in the same order. For the row {3,
    // 9} with top 2 and values that is 1, 0, 9, 3.
    for (int k = 0; k < topK; ++k) out.push_back(static_cast<float>(all[k].second));
    if (outMaxVal)
      for (int k = 0; k < topK; ++k) out.push_back(all[k].first);
  }
  return out;
}

// Bit for bit: the sign of a zero and a NaN's payload are what the input held.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  // The sizes are compared first so that memcmp stays inside both vectors. Comparing floats with
  // == would take -0.0 for 0.0 and fail a NaN against itself.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(ArgMaxKernel, BothWaysGiveTheSortedTopKTiesAndNaNIncluded) {
  std::mt19937 random(26);
  const std::vector<float> special = {0.0f,  -0.0f, 1e-40f, -1e-40f, kInf,     -kInf,  kNaN,
                                      -kNaN, 1.0f,  -1.0f,  FLT_MAX, -FLT_MAX, FLT_MIN};
  struct Values {
    const char* what;
    // Called with the position within a row. The random kinds capture the generator and the
    // special values by reference, so the list must not outlive them.
    std::function<float(int)> at;
  };
  const std::vector<Values> kinds = {
      {"scrambled", [&](int) { return std::uniform_real_distribution<float>(-1, 1)(random); }},
      {"ascending", [](int j) { return static_cast<float>(j); }},
      {"descending", [](int j) { return -static_cast<float>(j); }},
      {"all equal", [](int) { return 0.5f; }},
      {"few values, many ties", [&](int) { return static_cast<float>(random() % 3) - 1.0f; }},
      {"zeros, denormals, infinities and NaN",
       [&](int) { return special[random() % special.size()]; }},
  };
  for (const Values& kind : kinds) {
    for (int dim : {1, 7, 64, 65, 301}) {
      // These counts sit on both sides of the switch from one way to the other, and dim itself
      // orders the whole row.
      for (int topK : {1, 2, kArgmaxHeapTopK, kArgmaxHeapTopK + 1, 200, dim}) {
        // The reference takes topK entries from a row of dim, so a larger count would read past
        // its end.
        if (topK > dim) continue;
        for (bool outMaxVal : {false, true}) {
          SCOPED_TRACE(std::string(kind.what) + ", dim " + std::to_string(dim) + ", top " +
                       std::to_string(topK) + (outMaxVal ? ", values" : ""));
          const int num = 2;
          std::vector<float> in(static_cast<size_t>(num) * dim);
          for (size_t i = 0; i < in.size(); ++i) in[i] = kind.at(static_cast<int>(i % dim));
          // An element the kernel leaves unwritten keeps -7, which is no valid index. Two rows of
          // top 64 with values need 2 * 2 * 64 = 256 elements.
          std::vector<float> out(static_cast<size_t>(num) * (outMaxVal ? 2 : 1) * topK, -7.0f);
          argmaxForward(in.data(), out.data(), num, dim, topK, outMaxVal);
          EXPECT_TRUE(sameBits(out, sortedTop(in, num, topK, outMaxVal)));
        }
      }
    }
  }
}

// In the runtime, which reads denormals as zero, the two ways still agree:
// the top 65 begin with the top 64.
TEST(ArgMaxKernel, BothWaysAgreeInTheRuntimesFloatingPointMode) {
  using caffe::LayerParameter;
  caffe::NetParameter deploy;
  const int dim = 300;
  cadrix::testnet::addInput(&deploy, "in", 1, 1, 1, dim);
  for (int topK : {kArgmaxHeapTopK, kArgmaxHeapTopK + 1}) {
    caffe::ArgMaxParameter* p =
        cadrix::testnet::addLayer(&deploy, "top" + std::to_string(topK), LayerParameter::ARGMAX,
                                  {"in"}, {"top" + std::to_string(topK)})
            ->mutable_argmax_param();
    p->set_top_k(topK);
    p->set_out_max_val(true);
  }
  auto net = cadrix::testnet::loadNet(deploy);
  ASSERT_TRUE(net->loaded()) << net->error();
  const float values[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 1e-39f, 1.0f, kNaN};
  float* in = net->input_blobs()[0]->mutable_cpu_data();
  // As 5 and 7 share no factor, the step visits all seven values in turn. 1.0 lands on 43 of the
  // 300 places, so the top 64 must also pick 21 entries among the zeros and denormals, where
  // reading denormals as zero changes which ones tie.
  for (int j = 0; j < dim; ++j) in[j] = values[(j * 5) % 7];
  net->Forward(net->input_blobs());
  ASSERT_TRUE(net->error().empty()) << net->error();
  auto topOf = [&](int topK) {
    const std::vector<std::string>& names = net->layer_names();
    // Layer names and top blobs share one index, so a layer's place in the name list finds its
    // output.
    const size_t i =
        std::find(names.begin(), names.end(), "top" + std::to_string(topK)) - names.begin();
    const caffe::Blob<float>& top = *net->top_vecs().at(i)[0];
    return std::vector<float>(top.cpu_data(), top.cpu_data() + top.count());
  };
  const std::vector<float> heap = topOf(kArgmaxHeapTopK), radix = topOf(kArgmaxHeapTopK + 1);
  // Indices, then values, of the first 64 of each.
  for (int part = 0; part < 2; ++part) {
    // The values start after as many indices as the layer returns, at 64 in one output and 65 in
    // the other, so each pointer steps by its own count.
    const float* a = heap.data() + part * kArgmaxHeapTopK;
    const float* b = radix.data() + part * (kArgmaxHeapTopK + 1);
    EXPECT_EQ(std::memcmp(a, b, kArgmaxHeapTopK * sizeof(float)), 0)
        << (part ? "values" : "indices");
  }
}

}  // namespace
