#include "random_net.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "reference_net.h"

namespace cadrix::testnet {

namespace {

using caffe::LayerParameter;

// Draws from the engine's raw output only, so that every platform draws the
// same networks from a seed.
class Draw {
 public:
  explicit Draw(uint32_t seed) : engine_(seed) {}
  // Both ends are included and hi must not be below lo: between(1, 3) takes the raw value modulo
  // 3, which gives 0 to 2, and adds 1.
  int between(int lo, int hi) { return lo + static_cast<int>(engine_() % (hi - lo + 1)); }
  bool chance(double p) { return engine_() < p * 4294967296.0; }
  float real(float lo, float hi) {
    // The shift leaves 24 bits, which a float holds exactly, so the fraction runs from 0 to just
    // below 1. For real(-2, 2) a raw value of 2^31 gives 2^23 / 2^24 = 0.5, and so 0.
    return lo + (hi - lo) * static_cast<float>(engine_() >> 8) / 16777216.0f;
  }
  // The list must not be empty, since its size is the divisor. The result refers into the list, so
  // with a list written in the call itself it must be used before that full expression ends.
  template <typename T>
  const T& pick(const std::vector<T>& from) {
    return from[engine_() % from.size()];
  }

 private:
  std::mt19937 engine_;
};

const std::vector<LayerParameter::LayerType> kTypes = {
    LayerParameter::ABSVAL,  LayerParameter::ARGMAX,        LayerParameter::BNLL,
    LayerParameter::CONCAT,  LayerParameter::CONVOLUTION,   LayerParameter::ELTWISE,
    LayerParameter::FLATTEN, LayerParameter::INNER_PRODUCT, LayerParameter::LRN,
    LayerParameter::MVN,     LayerParameter::POOLING,       LayerParameter::POWER,
    LayerParameter::PRELU,   LayerParameter::RELU,          LayerParameter::SIGMOID,
    LayerParameter::SOFTMAX, LayerParameter::SPLIT,         LayerParameter::SLICE,
    LayerParameter::TANH,    LayerParameter::THRESHOLD};

// Integer parameters at the edges of int32, which boundary networks draw
// beside the ordinary ones.
const std::vector<uint32_t> kEdges = {
    0, 1, 2, 3, 7, 255, 32767, 65535, 1u << 30, (1u << 30) + 1, 2147483646u, 2147483647u};

// A boundary network stays within these, so that the reference computes it
// quickly: values of all blobs, parameters included, and multiply-adds.
constexpr int64_t kBoundaryValues = int64_t{1} << 17;
constexpr double kBoundaryWork = double{1 << 23};

// The types Caffe computes correctly with the output in the input's blob.
bool inPlaceCapable(LayerParameter::LayerType t) {
  switch (t) {
    case LayerParameter::ABSVAL:
    case LayerParameter::BNLL:
    case LayerParameter::POWER:
    case LayerParameter::PRELU:
    case LayerParameter::RELU:
    case LayerParameter::SIGMOID:
    case LayerParameter::TANH:
    case LayerParameter::THRESHOLD:
    case LayerParameter::MVN:
    case LayerParameter::SOFTMAX:
      return true;
    default:
      return false;
  }
}

// Kernel, pad and stride of a window as the schema's fields give them, for
// estimating work; the reference has checked their forms.
template <typename P>
std::array<int64_t, 6> windowFields(const P& p) {
  return {p.has_kernel_size() ? p.kernel_size() : p.kernel_h(),
          p.has_kernel_size() ? p.kernel_size() : p.kernel_w(),
          p.has_pad_h() ? p.pad_h() : p.pad(),
          p.has_pad_h() ? p.pad_w() : p.pad(),
          p.has_stride_h() ? p.stride_h() : p.stride(),
          p.has_stride_h() ? p.stride_w() : p.stride()};
}

// Values the network holds and an estimate of the multiply-adds of one pass,
// the runtime's convolution counting its kernel over the padded input.
bool withinBoundaryBudget(const reference::Net& net) {
  auto count = [](const reference::Shape& s) { return int64_t{s[0]} * s[1] * s[2] * s[3]; };
  int64_t values = 0;
  for (const reference::Shape& s : net.shapes) values += count(s);
  for (const reference::Layer& l : net.layers)
    for (const reference::Shape& s : l.paramShapes) values += count(s);
  if (values > kBoundaryValues) return false;
  double work = 0.0;
  for (const reference::Layer& l : net.layers) {
    double out = 0.0;
    for (int t : l.tops) out += static_cast<double>(count(net.shapes[t]));
    const reference::Shape& in = net.shapes[l.bottoms[0]];
    double per = static_cast<double>(l.bottoms.size());
    switch (l.param.type()) {
      case LayerParameter::CONVOLUTION: {
        const std::array<int64_t, 6> w = windowFields(l.param.convolution_param());
        per =
            static_cast<double>(in[1] / std::max<int64_t>(1, l.param.convolution_param().group())) *
            static_cast<double>(std::min(w[0], in[2] + 2 * w[2])) *
            static_cast<double>(std::min(w[1], in[3] + 2 * w[3]));
        break;
      }
      case LayerParameter::INNER_PRODUCT:
        per = static_cast<double>(count(in) / std::max(1, in[0]));
        break;
      case LayerParameter::POOLING: {
        const std::array<int64_t, 6> w = windowFields(l.param.pooling_param());
        per = l.param.pooling_param().global_pooling()
                  ? static_cast<double>(in[2]) * in[3]
                  : static_cast<double>(std::min<int64_t>(w[0], in[2])) *
                        static_cast<double>(std::min<int64_t>(w[1], in[3]));
        break;
      }
      case LayerParameter::LRN: {
        const int64_t size = l.param.lrn_param().local_size();
        per = l.param.lrn_param().norm_region() == caffe::LRNParameter::WITHIN_CHANNEL
                  ? static_cast<double>(std::min<int64_t>(size, in[2])) *
                        static_cast<double>(std::min<int64_t>(size, in[3]))
                  : static_cast<double>(std::min<int64_t>(size, in[1]));
        break;
      }
      default:
        break;
    }
    work += out * std::max(1.0, per);
  }
  return work <= kBoundaryWork;
}

struct Generator {
  Draw d;
  const bool boundary;
  // Any type may compute in place, and windows are often drawn to keep
  // their input's shape, which an in-place output needs.
  const bool inPlace;
  RandomNet net;
  std::vector<std::string> blobs;                      // names later layers may read
  std::map<int, std::vector<std::string>> paramNames;  // per type: earlier layers' names
  int next = 0;

  Generator(uint32_t seed, bool boundary, bool inPlace)
      : d(seed), boundary(boundary), inPlace(inPlace) {}

  // An integer parameter: from lo to hi, or in a boundary network with the
  // given chance an edge of int32 instead. An ordinary network takes one
  // draw here, from lo to hi.
  uint32_t size(int lo, int hi, double edge = 0.5) {
    if (boundary && d.chance(edge)) return d.pick(kEdges);
    return static_cast<uint32_t>(d.between(lo, hi));
  }

  // Window fields in one of the forms the schema allows: the single field or
  // the per-direction pair (and, rarely, a mix Caffe refuses).
  template <typename P>
  void drawWindow(P* p, int maxKernel, bool kernel) {
    if (kernel) {
      if (d.chance(0.6)) {
        p->set_kernel_size(size(1, maxKernel));
      } else {
        p->set_kernel_h(size(1, maxKernel));
        p->set_kernel_w(size(1, maxKernel));
      }
    }
    if (d.chance(0.5)) {
      if (d.chance(0.6)) {
        p->set_pad(size(0, 2));
      } else {
        p->set_pad_h(size(0, 2));
        p->set_pad_w(size(0, 2));
      }
    }
    if (d.chance(0.6)) {
      if (d.chance(0.6)) {
        p->set_stride(size(1, 3));
      } else {
        p->set_stride_h(size(1, 3));
        p->set_stride_w(size(1, 3));
      }
    }
  }

  reference::Shape shapeOf(const reference::Net& built, const std::string& name) {
    for (size_t i = 0; i < built.blobNames.size(); ++i)
      if (built.blobNames[i] == name) return built.shapes[i];
    return {0, 0, 0, 0};
  }

  // Other bottoms: mostly blobs of the first one's shape, that one itself
  // included, so that some blobs are read twice.
  std::string another(const reference::Net& built, const std::string& first, bool sameShape) {
    // The first blob is itself one of the listed blobs and passes its own shape test, so it can
    // come back from the pick as well as from the 0.3 chance.
    std::vector<std::string> fits;
    for (const std::string& b : blobs)
      if (!sameShape || shapeOf(built, b) == shapeOf(built, first)) fits.push_back(b);
    return fits.empty() || d.chance(0.3) ? first : d.pick(fits);
  }

  // The count must equal the number of parameter blobs the layer will have, because build refuses
  // any other number of names or share modes. Names are grouped by layer type, not by role, so a
  // bias may draw a weight's name; build then decides whether the shapes allow it.
  void shareParameters(LayerParameter* l, int blobs) {
    std::vector<std::string>& earlier = paramNames[l->type()];
    for (int j = 0; j < blobs; ++j) {
      // The list grows within the loop, so a second blob can draw the name the first has just
      // added and the layer shares with itself. Names of refused drafts stay listed; a later layer
      // that draws one becomes its first holder.
      const bool reuse = !earlier.empty() && d.chance(0.4);
      l->add_param(reuse ? d.pick(earlier) : "p" + std::to_string(next) + "_" + std::to_string(j));
      if (!reuse) earlier.push_back(l->param(j));
    }
    if (d.chance(0.5))
      for (int j = 0; j < blobs; ++j)
        l->add_blob_share_mode(d.chance(0.5) ? LayerParameter::PERMISSIVE : LayerParameter::STRICT);
  }

  // Parameters under which a windowed layer's output has its input's shape:
  // as many outputs as input channels, odd windows padded by half, stride 1.
  void keepShape(LayerParameter* l, const reference::Shape& in) {
    const int half = d.between(0, 1);
    switch (l->type()) {
      case LayerParameter::CONVOLUTION: {
        caffe::ConvolutionParameter* c = l->mutable_convolution_param();
        c->Clear();
        c->set_num_output(in[1]);
        if (d.chance(0.5) && in[1] % 2 == 0) c->set_group(2);
        c->set_kernel_size(2 * half + 1);
        c->set_pad(half);
        break;
      }
      case LayerParameter::INNER_PRODUCT:
        l->mutable_inner_product_param()->set_num_output(in[1]);  // kept on 1 x 1 inputs
        break;
      case LayerParameter::POOLING: {
        caffe::PoolingParameter* p = l->mutable_pooling_param();
        const caffe::PoolingParameter::PoolMethod pool = p->pool();
        p->Clear();
        p->set_pool(pool);
        p->set_kernel_size(2 * half + 1);
        p->set_pad(half);
        break;
      }
      default:
        break;
    }
  }

  LayerParameter propose(const reference::Net& built) {
    LayerParameter l;
    const LayerParameter::LayerType type = d.pick(kTypes);
    l.set_type(type);
    l.set_name("l" + std::to_string(next));
    const std::string first = d.pick(blobs);
    l.add_bottom(first);
    int tops = 1;
    switch (type) {
      case LayerParameter::ARGMAX:
        l.mutable_argmax_param()->set_top_k(size(1, 3));
        l.mutable_argmax_param()->set_out_max_val(d.chance(0.5));
        break;
      case LayerParameter::CONCAT:
        l.mutable_concat_param()->set_concat_dim(boundary         ? size(0, 1)
                                                 : d.chance(0.95) ? d.between(0, 1)
                                                                  : 2);
        for (int i = d.between(1, 2); i > 0; --i) l.add_bottom(another(built, first, false));
        break;
      case LayerParameter::CONVOLUTION: {
        caffe::ConvolutionParameter* c = l.mutable_convolution_param();
        c->set_num_output(size(1, 4));
        if (d.chance(0.4)) c->set_group(size(1, 3));
        if (d.chance(0.3)) c->set_bias_term(false);
        drawWindow(c, 4, true);
        if (d.chance(0.25)) {
          l.add_bottom(another(built, first, true));
          tops = 2;
        }
        if (d.chance(0.3)) shareParameters(&l, c->bias_term() ? 2 : 1);
        break;
      }
      case LayerParameter::ELTWISE: {
        caffe::EltwiseParameter* e = l.mutable_eltwise_param();
        e->set_operation(static_cast<caffe::EltwiseParameter::EltwiseOp>(d.between(0, 2)));
        const int n = d.between(2, 3);
        for (int i = 1; i < n; ++i) l.add_bottom(another(built, first, true));
        if (d.chance(0.4))
          for (int i = 0; i < n; ++i) e->add_coeff(d.pick(std::vector<float>{1, -1, 0.5f, 2}));
        break;
      }
      case LayerParameter::INNER_PRODUCT:
        l.mutable_inner_product_param()->set_num_output(size(1, 5));
        if (d.chance(0.3)) l.mutable_inner_product_param()->set_bias_term(false);
        if (d.chance(0.3)) shareParameters(&l, l.inner_product_param().bias_term() ? 2 : 1);
        break;
      case LayerParameter::LRN: {
        caffe::LRNParameter* p = l.mutable_lrn_param();
        if (boundary && d.chance(0.5)) {
          p->set_local_size(d.pick(kEdges));
        } else {
          p->set_local_size(d.chance(0.95) ? d.pick(std::vector<int>{1, 3, 5}) : 2);
        }
        p->set_alpha(d.real(0.1f, 2.0f));
        p->set_beta(d.pick(std::vector<float>{0.25f, 0.75f, 1.0f}));
        p->set_k(d.pick(std::vector<float>{0.5f, 1.0f, 2.0f}));
        if (d.chance(0.5)) p->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
        break;
      }
      case LayerParameter::MVN:
        l.mutable_mvn_param()->set_normalize_variance(d.chance(0.6));
        l.mutable_mvn_param()->set_across_channels(d.chance(0.4));
        break;
      case LayerParameter::POOLING: {
        caffe::PoolingParameter* p = l.mutable_pooling_param();
        p->set_pool(d.chance(0.5) ? caffe::PoolingParameter::MAX : caffe::PoolingParameter::AVE);
        if (d.chance(0.1)) {
          p->set_global_pooling(true);
        } else {
          drawWindow(p, 5, true);
        }
        if (p->pool() == caffe::PoolingParameter::MAX && d.chance(0.3)) tops = 2;
        break;
      }
      case LayerParameter::POWER: {
        caffe::PowerParameter* p = l.mutable_power_param();
        p->set_power(d.pick(std::vector<float>{1, 2, 3, 0.5f, -1, 0, 1.5f}));
        p->set_scale(d.pick(std::vector<float>{1, 0.5f, -2, 0}));
        p->set_shift(d.pick(std::vector<float>{0, 1, -0.5f, 2}));
        break;
      }
      case LayerParameter::PRELU:
        l.mutable_prelu_param()->set_channel_shared(d.chance(0.5));
        if (d.chance(0.3)) shareParameters(&l, 1);
        break;
      case LayerParameter::RELU:
        l.mutable_relu_param()->set_negative_slope(d.pick(std::vector<float>{0, 0.1f, -0.5f}));
        break;
      case LayerParameter::SPLIT:
        tops = d.between(1, 3);
        break;
      case LayerParameter::SLICE: {
        caffe::SliceParameter* p = l.mutable_slice_param();
        p->set_slice_dim(size(0, 1));
        tops = d.between(2, 3);
        if (d.chance(0.5)) {
          int64_t at = 0;
          for (int i = 1; i < tops; ++i) {
            at += size(1, 2);
            p->add_slice_point(static_cast<uint32_t>(std::min<int64_t>(at, UINT32_MAX)));
          }
        }
        break;
      }
      case LayerParameter::THRESHOLD:
        l.mutable_threshold_param()->set_threshold(d.real(-1.0f, 1.0f));
        break;
      default:  // ABSVAL, BNLL, FLATTEN, SIGMOID, SOFTMAX, TANH: no parameters
        break;
    }
    if (inPlace && d.chance(0.7)) keepShape(&l, shapeOf(built, first));
    for (int j = 0; j < tops; ++j) {
      const bool here =
          j == 0 && (inPlace || inPlaceCapable(type)) && d.chance(inPlace ? 0.6 : 0.35);
      l.add_top(here ? first : "b" + std::to_string(next) + "_" + std::to_string(j));
    }
    if (d.chance(0.05))
      for (int j = 0; j < tops; ++j) l.add_loss_weight(d.pick(std::vector<float>{0, 0.5f, 1}));
    return l;
  }

  void accept(const LayerParameter& l) {
    *net.deploy.add_layers() = l;
    ++next;
    // The one include rule randomNet attaches names the TRAIN phase, so an include here means the
    // layer is absent at TEST and its tops must not be offered to later layers.
    const bool dropped = l.include_size() > 0;
    if (dropped) return;
    for (const std::string& t : l.top())
      if (std::find(blobs.begin(), blobs.end(), t) == blobs.end()) blobs.push_back(t);
  }

  void weights(const reference::Net& built) {
    for (const reference::Layer& l : built.layers) {
      if (l.params.empty()) continue;
      // A sharing layer sometimes brings its own values, which then win.
      if (l.param.param_size() > 0 && d.chance(0.3)) continue;
      // Entries are matched to layers by name alone, so no type is set. A layer passed over above
      // keeps what another holder's entry writes into the shared memory, or zeros if none does.
      LayerParameter* entry = net.train.add_layers();
      entry->set_name(l.param.name());
      for (const reference::Shape& s : l.paramShapes) {
        caffe::BlobProto* b = entry->add_blobs();
        b->set_num(s[0]);
        b->set_channels(s[1]);
        b->set_height(s[2]);
        b->set_width(s[3]);
        for (int64_t i = int64_t{s[0]} * s[1] * s[2] * s[3]; i > 0; --i)
          b->add_data(l.param.type() == LayerParameter::PRELU ? d.real(-0.5f, 1.0f)
                                                              : d.real(-1.0f, 1.0f));
      }
    }
  }
};

}  // namespace

namespace {

// Values of an input of these dimensions, saturated at 2^31.
int64_t inputValues(const int (&dims)[4]) {
  int64_t n = 1;
  for (int v : dims) n = std::min(n * v, int64_t{1} << 31);
  return n;
}

RandomNet generate(uint32_t seed, bool boundary, bool inPlace) {
  Generator g(seed, boundary, inPlace);
  caffe::NetParameter& deploy = g.net.deploy;
  const int inputs = g.d.chance(0.25) ? 2 : 1;
  const int num = g.d.chance(0.3) ? 2 : 1;
  for (int i = 0; i < inputs; ++i) {
    deploy.add_input("in" + std::to_string(i));
    int dims[4];
    int64_t n = 0;
    // A boundary input is small, or so large that the network is refused.
    do {
      for (int d = 0; d < 4; ++d)
        dims[d] = d == 0 ? num : static_cast<int>(g.size(1, d == 1 ? 4 : 6, 0.1));
      n = inputValues(dims);
    } while (n > kBoundaryValues && n <= (int64_t{1} << 26));
    for (int v : dims) deploy.add_input_dim(v);
    g.blobs.push_back(deploy.input(i));
    std::vector<float> values(n <= kBoundaryValues ? n : 0);
    for (float& v : values) v = g.d.real(-2.0f, 2.0f);
    g.net.inputs.push_back(values);
  }
  const int layers = g.d.between(2, 7);
  reference::Net built = reference::build(deploy, g.net.train);
  for (int i = 0; i < layers; ++i) {
    bool added = false;
    for (int attempt = 0; attempt < 30 && !added; ++attempt) {
      LayerParameter l = g.propose(built);
      // Layers for the other phase must not matter; layers kept by a rule must.
      if (g.d.chance(0.08)) l.add_include()->set_phase(caffe::TRAIN);
      if (g.d.chance(0.08)) l.add_exclude()->set_phase(caffe::TRAIN);
      caffe::NetParameter candidate = deploy;
      *candidate.add_layers() = l;
      reference::Net next = reference::build(candidate, g.net.train);
      if (!next.error.empty() || (boundary && !withinBoundaryBudget(next))) continue;
      g.accept(l);
      built = next;
      added = true;
    }
  }
  g.weights(built);
  // One layer more that may be refused: both must agree. A boundary network
  // takes it more often, unless it builds past the budget.
  if (!boundary) {
    if (g.d.chance(0.05)) g.accept(g.propose(built));
  } else if (g.d.chance(0.5)) {
    const LayerParameter l = g.propose(built);
    caffe::NetParameter candidate = deploy;
    *candidate.add_layers() = l;
    const reference::Net next = reference::build(candidate, g.net.train);
    if (!next.error.empty() || withinBoundaryBudget(next)) g.accept(l);
  }
  return g.net;
}

}  // namespace

RandomNet randomNet(uint32_t seed) { return generate(seed, false, false); }

RandomNet boundaryNet(uint32_t seed) { return generate(seed, true, false); }

RandomNet inPlaceNet(uint32_t seed) { return generate(seed, false, true); }

}  // namespace cadrix::testnet
