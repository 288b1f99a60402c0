/*
 * Grows a small random Caffe network from a seed, along with trained values and input data.
 * randomNet draws the inputs, then repeatedly asks the generator for a layer and has the reference
 * build the net with that layer appended; the layer is kept only if the build reports no error.
 * Blob names open to later layers, parameter names open to sharing and the counter behind unique
 * names carry state between these steps. Weights follow once the shapes are settled. All choices
 * come from one engine in sequence, so adding, removing or reordering a draw changes what existing
 * seeds give.
 */
#include "random_net.h"

#include <algorithm>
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

// Window fields in one of the forms the schema allows: the single field or
// the per-direction pair (and, rarely, a mix Caffe refuses).
template <typename P>
void drawWindow(Draw& d, P* p, int maxKernel, bool kernel) {
  if (kernel) {
    if (d.chance(0.6)) {
      p->set_kernel_size(d.between(1, maxKernel));
    } else {
      p->set_kernel_h(d.between(1, maxKernel));
      p->set_kernel_w(d.between(1, maxKernel));
    }
  }
  // Leaving the pad or stride unset exercises the schema's defaults. Pads reach 2 while kernels
  // start at 1, so some pooling drafts have a pad not below the kernel, which the reference
  // refuses.
  if (d.chance(0.5)) {
    if (d.chance(0.6)) {
      p->set_pad(d.between(0, 2));
    } else {
      p->set_pad_h(d.between(0, 2));
      p->set_pad_w(d.between(0, 2));
    }
  }
  if (d.chance(0.6)) {
    if (d.chance(0.6)) {
      p->set_stride(d.between(1, 3));
    } else {
      p->set_stride_h(d.between(1, 3));
      p->set_stride_w(d.between(1, 3));
    }
  }
}

// propose drafts a layer without touching net; accept commits it. Only accept advances next, so
// the draft after a refused one uses the same layer and blob names again.
struct Generator {
  Draw d;
  RandomNet net;
  std::vector<std::string> blobs;                      // names later layers may read
  std::map<int, std::vector<std::string>> paramNames;  // per type: earlier layers' names
  int next = 0;

  explicit Generator(uint32_t seed) : d(seed) {}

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
        l.mutable_argmax_param()->set_top_k(d.between(1, 3));
        l.mutable_argmax_param()->set_out_max_val(d.chance(0.5));
        break;
      case LayerParameter::CONCAT:
        // setUp refuses axis 2, so such a draft is normally drawn again. It reaches the network
        // only in a layer the phase leaves out or in the unchecked last layer.
        l.mutable_concat_param()->set_concat_dim(d.chance(0.95) ? d.between(0, 1) : 2);
        for (int i = d.between(1, 2); i > 0; --i) l.add_bottom(another(built, first, false));
        break;
      case LayerParameter::CONVOLUTION: {
        caffe::ConvolutionParameter* c = l.mutable_convolution_param();
        c->set_num_output(d.between(1, 4));
        if (d.chance(0.4)) c->set_group(d.between(1, 3));
        if (d.chance(0.3)) c->set_bias_term(false);
        drawWindow(d, c, 4, true);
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
        l.mutable_inner_product_param()->set_num_output(d.between(1, 5));
        if (d.chance(0.3)) l.mutable_inner_product_param()->set_bias_term(false);
        if (d.chance(0.3)) shareParameters(&l, l.inner_product_param().bias_term() ? 2 : 1);
        break;
      case LayerParameter::LRN: {
        caffe::LRNParameter* p = l.mutable_lrn_param();
        p->set_local_size(d.chance(0.95) ? d.pick(std::vector<int>{1, 3, 5}) : 2);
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
          drawWindow(d, p, 5, true);
        }
        if (p->pool() == caffe::PoolingParameter::MAX && d.chance(0.3)) tops = 2;
        break;
      }
      case LayerParameter::POWER: {
        caffe::PowerParameter* p = l.mutable_power_param();
        // A power or scale of 0 reaches the constant branch of the reference, and a fractional
        // power of a negative base puts NaN into the network.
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
        p->set_slice_dim(d.between(0, 1));
        tops = d.between(2, 3);
        if (d.chance(0.5)) {
          int at = 0;
          // The running sum makes the points rise strictly: steps of 2 and 1 give points 2 and 3
          // for three tops, which fits only an axis of at least 4.
          for (int i = 1; i < tops; ++i) p->add_slice_point(at += d.between(1, 2));
        }
        break;
      }
      case LayerParameter::THRESHOLD:
        l.mutable_threshold_param()->set_threshold(d.real(-1.0f, 1.0f));
        break;
      default:  // ABSVAL, BNLL, FLATTEN, SIGMOID, SOFTMAX, TANH: no parameters
        break;
    }
    for (int j = 0; j < tops; ++j) {
      // If another layer already reads this blob, split insertion renames the bottom but not the
      // top. The top then counts as a second producer of the name and build refuses the draft.
      const bool inPlace = j == 0 && inPlaceCapable(type) && d.chance(0.35);
      l.add_top(inPlace ? first : "b" + std::to_string(next) + "_" + std::to_string(j));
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

RandomNet randomNet(uint32_t seed) {
  Generator g(seed);
  caffe::NetParameter& deploy = g.net.deploy;
  const int inputs = g.d.chance(0.25) ? 2 : 1;
  const int num = g.d.chance(0.3) ? 2 : 1;
  for (int i = 0; i < inputs; ++i) {
    deploy.add_input("in" + std::to_string(i));
    // Braced initializers are evaluated left to right, unlike function arguments, so the order of
    // these draws is the same with every compiler. The batch size is common to the inputs so that
    // layers can combine them.
    const int dims[4] = {num, g.d.between(1, 4), g.d.between(1, 6), g.d.between(1, 6)};
    int64_t n = 1;
    for (int v : dims) {
      deploy.add_input_dim(v);
      n *= v;
    }
    g.blobs.push_back(deploy.input(i));
    std::vector<float> values(n);
    for (float& v : values) v = g.d.real(-2.0f, 2.0f);
    g.net.inputs.push_back(values);
  }
  const int layers = g.d.between(2, 7);
  // The train net stays empty until the loop is done, so these builds check structure and shapes
  // only.
  reference::Net built = reference::build(deploy, g.net.train);
  for (int i = 0; i < layers; ++i) {
    bool added = false;
    // After 30 refused drafts the position is given up, so a network can have fewer layers than
    // were drawn.
    for (int attempt = 0; attempt < 30 && !added; ++attempt) {
      LayerParameter l = g.propose(built);
      // Layers for the other phase must not matter; layers kept by a rule must.
      if (g.d.chance(0.08)) l.add_include()->set_phase(caffe::TRAIN);
      if (g.d.chance(0.08)) l.add_exclude()->set_phase(caffe::TRAIN);
      caffe::NetParameter candidate = deploy;
      *candidate.add_layers() = l;
      reference::Net next = reference::build(candidate, g.net.train);
      if (!next.error.empty()) continue;
      g.accept(l);
      built = next;
      added = true;
    }
  }
  g.weights(built);
  // Coming after the weights, this layer gets no entry in the train net.
  if (g.d.chance(0.05)) g.accept(g.propose(built));  // may be refused: both must agree
  return g.net;
}

}  // namespace cadrix::testnet
