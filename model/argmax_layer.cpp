#include "model/argmax_layer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <utility>
#include <vector>

#include "model/layer_checks.h"
#include "model/runtime_layers.h"

namespace caffe {

void ArgMaxLayer<float>::LayerSetUp(const std::vector<Blob<float>*>& bottom,
                                    const std::vector<Blob<float>*>&) {
  const ArgMaxParameter& p = layer_param_.argmax_param();
  outMaxVal_ = p.out_max_val();
  const Blob<float>& in = *bottom[0];
  require(p.top_k() >= 1, *this, "top_k must be at least 1");
  // The num test comes first because it guards the division. The bound also keeps top_k within int
  // for the cast below.
  require(in.num() > 0 && p.top_k() <= static_cast<uint32_t>(in.count() / in.num()), *this,
          "top_k must not exceed the values per item");
  topK_ = static_cast<int>(p.top_k());
}

void ArgMaxLayer<float>::Reshape(const std::vector<Blob<float>*>& bottom,
                                 const std::vector<Blob<float>*>& top) {
  reshapeOutput(top[0], bottom[0]->num(), outMaxVal_ ? 2 : 1, topK_, 1, *this);
}

LayerCost ArgMaxLayer<float>::Cost(const std::vector<Blob<float>*>& top) const {
  LayerCost cost;
  if (topK_ <= kArgmaxHeapTopK) {
    // A step of the heap compares (value, index) pairs with NaN put last.
    constexpr double kSortStep = 6;
    cost = ElementwiseCost(top, kSortStep * (1 + std::log2(topK_ + 1.0)));
  } else {
    // Five passes over the values (four digits of the selection, then the
    // gathering) and four of the sort over the top k, whose scattered
    // writes cost most; each pass also clears and sums its counts.
    constexpr double kSelectOperations = 16, kSortOperations = 40, kItemOperations = 4096;
    cost = ElementwiseCost(top, kSelectOperations);
    cost.operations += bottom_shapes()[0].num * (topK_ * kSortOperations + kItemOperations);
  }
  cost.scratchBytes = argmaxScratchBytes(topK_);
  return cost;
}

void ArgMaxLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                     const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  argmaxForward(in.cpu_data(), top[0]->mutable_cpu_data(), in.num(), in.count() / in.num(), topK_,
                outMaxVal_);
}

namespace {

// A value and its index within the item.
struct Ranked {
  float value;
  int index;
};

// Caffe orders (value, index) pairs descending; NaN is put last so that the
// order stays a strict weak ordering. Indices differ, so the order is total
// and the top k, in order, are the same whichever way they are found.
bool before(const Ranked& a, const Ranked& b) {
  const bool an = std::isnan(a.value), bn = std::isnan(b.value);
  if (an != bn) return bn;
  if (!an && a.value != b.value) return a.value > b.value;
  return a.index > b.index;
}

// A heap whose top ranks last, given a new top: it sinks past every child
// that ranks later, one sift where a pop and a push would take two.
void replaceTop(std::vector<Ranked>* heap, const Ranked& r) {
  std::vector<Ranked>& h = *heap;
  std::size_t at = 0;
  for (;;) {
    std::size_t child = 2 * at + 1;
    if (child >= h.size()) break;
    if (child + 1 < h.size() && before(h[child], h[child + 1])) ++child;
    if (!before(r, h[child])) break;
    h[at] = h[child];
    at = child;
  }
  h[at] = r;
}

// The top k of a small k: a heap of the k best so far, which stays in the
// cache, then sorted.
void heapTop(const float* x, int dim, int topK, std::vector<Ranked>* best) {
  std::vector<Ranked>& heap = *best;
  heap.resize(static_cast<std::size_t>(topK));
  for (int j = 0; j < topK; ++j) heap[j] = {x[j], j};
  std::make_heap(heap.begin(), heap.end(), before);
  for (int j = topK; j < dim; ++j) {
    const Ranked r{x[j], j};
    if (before(r, heap.front())) replaceTop(&heap, r);
  }
  std::sort_heap(heap.begin(), heap.end(), before);
}

// An unsigned key whose ascending order is the order of before() on values:
// NaN last, and zeros equal, as are the values the floating-point mode reads
// as zero (the runtime flushes denormals), since == decides that here as the
// comparison does there.
uint32_t rankKey(float v) {
  if (std::isnan(v)) return UINT32_MAX;
  if (v == 0.0f) return 0x7FFFFFFFu;
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // Negative values rank after positive ones, the more negative the later;
  // larger positive values rank earlier.
  return (bits & 0x80000000u) ? bits : bits ^ 0x7FFFFFFFu;
}

constexpr int kDigitBits = 8;
constexpr uint32_t kDigitMask = (1u << kDigitBits) - 1;
using DigitCounts = std::array<int, std::size_t{1} << kDigitBits>;

// The top k of a large k in passes over memory in order, whatever the
// values: the key of the k-th found digit by digit from the top, the values
// at or before it gathered, then sorted by their keys.
void radixTop(const float* x, int dim, int topK, std::vector<Ranked>* best,
              std::vector<Ranked>* spare) {
  uint32_t kth = 0, known = 0;  // the k-th key's digits found so far, and their bits
  int ties = topK;              // how many of the values that share them are in the top k
  for (int shift = 32 - kDigitBits; shift >= 0; shift -= kDigitBits) {
    DigitCounts count{};
    for (int j = 0; j < dim; ++j) {
      const uint32_t key = rankKey(x[j]);
      if ((key & known) == kth) ++count[(key >> shift) & kDigitMask];
    }
    uint32_t digit = 0;
    while (ties > count[digit]) ties -= count[digit++];
    kth |= digit << shift;
    known |= kDigitMask << shift;
  }
  // Of the values whose key is the k-th's, those of the largest indices rank
  // first: gathered from the last index down, the ties are in rank order, and
  // the sort below is stable.
  std::vector<Ranked>& sorted = *best;
  std::vector<Ranked>& other = *spare;
  sorted.resize(static_cast<std::size_t>(topK));
  other.resize(sorted.size());
  int n = 0;
  for (int j = dim - 1; j >= 0; --j) {
    const uint32_t key = rankKey(x[j]);
    if (key > kth || (key == kth && ties == 0)) continue;
    if (key == kth) --ties;
    sorted[n++] = {x[j], j};
  }
  for (int shift = 0; shift < 32; shift += kDigitBits) {
    DigitCounts start{};
    for (const Ranked& r : sorted) ++start[(rankKey(r.value) >> shift) & kDigitMask];
    int sum = 0;
    for (int& s : start) {
      const int c = s;
      s = sum;
      sum += c;
    }
    for (const Ranked& r : sorted) other[start[(rankKey(r.value) >> shift) & kDigitMask]++] = r;
    sorted.swap(other);
  }
}

}  // namespace

int64_t argmaxScratchBytes(int topK) {
  return static_cast<int64_t>(sizeof(Ranked)) * topK * (topK <= kArgmaxHeapTopK ? 1 : 2);
}

void argmaxForward(const float* in, float* out, int num, int dim, int topK, bool outMaxVal) {
  std::vector<Ranked> best, spare;
  const std::size_t block = static_cast<std::size_t>(outMaxVal ? 2 : 1) * topK;
  for (int n = 0; n < num; ++n) {
    const float* x = in + static_cast<std::size_t>(n) * dim;
    if (topK <= kArgmaxHeapTopK) {
      heapTop(x, dim, topK, &best);
    } else {
      radixTop(x, dim, topK, &best, &spare);
    }
    float* y = out + n * block;
    for (int k = 0; k < topK; ++k) {
      y[k] = static_cast<float>(best[k].index);
      if (outMaxVal) y[topK + k] = best[k].value;
    }
  }
}

namespace {

class RuntimeArgMax : public cv::dnn::Layer {
 public:
  explicit RuntimeArgMax(const cv::dnn::LayerParams& params)
      : cv::dnn::Layer(params),
        topK_(params.get<int>("top_k", 1)),
        outMaxVal_(params.get<bool>("out_max_val", false)) {}

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimeArgMax>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    const cv::dnn::MatShape& in = inputs.at(0);
    const int num = in.empty() ? 1 : in[0];
    // Zero items are refused before the division by num.
    if (num <= 0 || topK_ < 1 || topK_ > cv::dnn::total(in) / num)
      throw std::runtime_error("ArgMax top_k does not fit its input");
    outputs.assign(1, cv::dnn::MatShape{num, outMaxVal_ ? 2 : 1, topK_, 1});
    // False tells OpenCV that the output cannot reuse the input's memory.
    return false;
  }

  void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    const int num = inputs[0].dims > 0 ? inputs[0].size[0] : 1;
    argmaxForward(inputs[0].ptr<float>(), outputs[0].ptr<float>(), num,
                  static_cast<int>(inputs[0].total() / num), topK_, outMaxVal_);
  }

 private:
  int topK_;
  bool outMaxVal_;
};

}  // namespace

// Must run before OpenCV builds a network that uses this layer type, as the factory finds layers
// by registered name.
void registerRuntimeArgMax() {
  cv::dnn::LayerFactory::registerLayer(kRuntimeArgMax, RuntimeArgMax::create);
}

}  // namespace caffe
