/*
 * Works out in plain loops what a Caffe network yields, giving each value a tolerance within which
 * another implementation's result may differ. Building filters the layers by network state,
 * inserts splits, runs the shape and parameter checks layer by layer, and then copies trained
 * values in by layer name. A failed check throws, and build turns the exception into a Net that
 * holds just the error text. The forward pass walks the layers in order over one state vector
 * indexed by blob, handing finished blobs to the caller's check. Values the check returns replace
 * the reference's own, so deviations do not pile up from layer to layer. Parameter values sit
 * behind shared pointers, which is how layers that name the same parameter read one vector.
 */
#include "reference_net.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

namespace cadrix::reference {

namespace {

using caffe::LayerParameter;
using caffe::NetParameter;

// Deviation allowed per unit of magnitude of a single-precision result.
constexpr double kRelative = 1e-4;

// Build catches the exception and stores the text as the net's error. Being noreturn, this can end
// a function that returns a value, as in the default case of setUp.
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// Values of a shape of non-negative dimensions, saturated at 2^31, above
// every limit below; the product before each step is at most 2^31, so no
// step passes 2^62.
int64_t count(const Shape& s) {
  // A zero dimension still gives 0 after saturation: {65536, 65536, 1, 0} is capped at 2^31 and
  // then multiplied by 0. Callers use that 0 to detect empty blobs.
  int64_t n = 1;
  for (int d : s) n = std::min(n * d, int64_t{1} << 31);
  return n;
}

// What the runtime can hold. A blob's count is formed as Caffe forms it, num
// times channels times height times width, left to right, and every step
// must stay within an int (Caffe's own arithmetic overflows past it); all
// blobs of a network, parameter blobs included, hold at most 2^26 values.
constexpr int64_t kMaxNetworkValues = int64_t{1} << 26;

// Refuses where count would saturate, and the order of dimensions matters: {65536, 65536, 1, 0} is
// refused at the second step although its product is 0, while {0, 65536, 65536, 1} passes with 0.
// Dimensions must already be known to be non-negative, since a negative product would slip under
// the limit.
int64_t blobCount(const Shape& s, const std::string& what) {
  int64_t n = 1;
  for (int d : s) {
    n *= d;
    if (n > INT_MAX) refuse(what + " too large");
  }
  return n;
}

// An output of 64-bit dimensions: each at least 1 (Caffe has nothing to run
// otherwise) and the whole within an int.
Shape output(int64_t n, int64_t c, int64_t h, int64_t w) {
  for (int64_t d : {n, c, h, w}) {
    if (d < 1) refuse("empty output");
    if (d > INT_MAX) refuse("output too large");
  }
  // The casts lose nothing, because the loop has just bounded the four values to 1..INT_MAX.
  const Shape s{static_cast<int>(n), static_cast<int>(c), static_cast<int>(h), static_cast<int>(w)};
  blobCount(s, "output");
  return s;
}

// A size field of the schema (uint32), which the runtime takes as an int.
int sizeField(uint32_t v) {
  if (v > static_cast<uint32_t>(INT_MAX)) refuse("size field past INT_MAX");
  return static_cast<int>(v);
}

// ---------------------------------------------------------------- building

bool meets(const caffe::NetState& state, const caffe::NetStateRule& rule) {
  // Conditions the rule leaves unset do not count against the state, so an empty rule matches any
  // state. Those that are set must hold together.
  if (rule.has_phase() && rule.phase() != state.phase()) return false;
  if (rule.has_min_level() && state.level() < rule.min_level()) return false;
  if (rule.has_max_level() && state.level() > rule.max_level()) return false;
  auto has = [&](const std::string& stage) {
    return std::find(state.stage().begin(), state.stage().end(), stage) != state.stage().end();
  };
  // The state must have all of the rule's stages and none of its not_stage entries.
  for (const std::string& s : rule.stage())
    if (!has(s)) return false;
  for (const std::string& s : rule.not_stage())
    if (has(s)) return false;
  return true;
}

// Returns copies of the layers that take part in the network's state, in their original order. The
// split insertion depends on that order, because a name refers to its latest producer.
std::vector<LayerParameter> filtered(const NetParameter& net) {
  caffe::NetState state = net.state();
  // A network that names no phase is filtered as a test network, so a layer with include { phase:
  // TRAIN } drops out.
  if (!state.has_phase()) state.set_phase(caffe::TEST);
  std::vector<LayerParameter> kept;
  for (const LayerParameter& l : net.layers()) {
    bool keep = false;
    // One matching include rule is enough to keep a layer, and its exclude rules are then not
    // consulted. Without include rules, one matching exclude rule drops it.
    if (l.include_size() > 0) {
      for (const caffe::NetStateRule& r : l.include()) keep = keep || meets(state, r);
    } else {
      keep = true;
      for (const caffe::NetStateRule& r : l.exclude()) keep = keep && !meets(state, r);
    }
    if (keep) kept.push_back(l);
  }
  return kept;
}

// Caffe's split insertion: each produced blob (a layer's top, or an input)
// read more than once, a non-zero loss weight counting as one more read,
// gets a SPLIT layer right after its producer, whose k-th top the k-th
// reader reads instead; a split of a loss output carries the loss on top 0.
std::vector<LayerParameter> withSplits(const NetParameter& net,
                                       const std::vector<LayerParameter>& layers) {
  using Producer = std::pair<int, int>;  // layer (-1: input), top index
  // Reads are counted per producer and not per name, since an in-place layer makes a new producer
  // of an old name. If layer 0 writes "a", layer 1 rewrites it in place and two later layers read
  // it, {0, 0} has one read and {1, 0} has two, so the split goes after layer 1.
  std::map<std::string, Producer> latest;
  std::map<Producer, int> reads;
  std::map<Producer, float> loss;
  // Holds the producer behind each bottom as it was when the layer came up. The second pass needs
  // this record, because by then latest describes the end of the network.
  std::vector<std::vector<Producer>> source(layers.size());
  for (int i = 0; i < net.input_size(); ++i) latest[net.input(i)] = {-1, i};
  for (size_t i = 0; i < layers.size(); ++i) {
    for (const std::string& b : layers[i].bottom()) {
      // A bottom has to be produced by an earlier layer or be an input; the order of the layers in
      // the model is the order of execution.
      if (!latest.count(b)) refuse("unknown bottom " + b);
      source[i].push_back(latest[b]);
      ++reads[latest[b]];
    }
    // Tops are registered after the bottoms are resolved, so that an in-place layer reads the
    // previous producer and not itself.
    for (int j = 0; j < layers[i].top_size(); ++j)
      latest[layers[i].top(j)] = {static_cast<int>(i), j};
    // The smaller of the two sizes only keeps the index in range here. Build refuses a weight
    // count that differs from the number of tops.
    for (int j = 0; j < std::min(layers[i].loss_weight_size(), layers[i].top_size()); ++j) {
      const Producer p = latest[layers[i].top(j)];
      loss[p] = layers[i].loss_weight(j);
      if (loss[p] != 0.0f) ++reads[p];
    }
  }
  auto name = [&](int layer) { return layer < 0 ? std::string("input") : layers[layer].name(); };
  // Reader 0 of the first input "data" gets "data_input_0_split_0", and reader 1 of top 0 of a
  // layer "c" writing "a" gets "a_c_0_split_1".
  auto splitBlob = [&](const Producer& p, const std::string& blob, int k) {
    return blob + "_" + name(p.first) + "_" + std::to_string(p.second) + "_split_" +
           std::to_string(k);
  };
  // The next unused split top of each producer. Readers take theirs in layer order, which fixes
  // which reader gets which name.
  std::map<Producer, int> used;
  std::vector<LayerParameter> out;
  auto addSplit = [&](const Producer& p, const std::string& blob) {
    LayerParameter s;
    s.set_name(blob + "_" + name(p.first) + "_" + std::to_string(p.second) + "_split");
    s.set_type(LayerParameter::SPLIT);
    s.add_bottom(blob);
    // With a loss, every top gets a weight, zero past the first, because build requires the number
    // of weights to be zero or equal to the number of tops.
    for (int k = 0; k < reads[p]; ++k) {
      s.add_top(splitBlob(p, blob, k));
      if (loss[p] != 0.0f) s.add_loss_weight(k == 0 ? loss[p] : 0.0f);
    }
    out.push_back(s);
  };
  // Inputs have no producing layer, so their splits go ahead of the first layer.
  for (int i = 0; i < net.input_size(); ++i)
    if (reads[{-1, i}] > 1) addSplit({-1, i}, net.input(i));
  for (size_t i = 0; i < layers.size(); ++i) {
    LayerParameter l = layers[i];
    for (int j = 0; j < l.bottom_size(); ++j) {
      const Producer& p = source[i][j];
      // An in-place layer that shares its input with another reader loses its in-place form here:
      // the bottom is renamed while the top keeps the old name. Build then refuses that top as a
      // blob produced twice.
      if (reads[p] > 1) l.set_bottom(j, splitBlob(p, l.bottom(j), used[p]++));
    }
    std::vector<std::pair<Producer, std::string>> splits;
    for (int j = 0; j < l.top_size(); ++j) {
      const Producer p{static_cast<int>(i), j};
      if (reads[p] <= 1) continue;
      splits.push_back({p, l.top(j)});
      if (loss[p] != 0.0f) {
        // The loss moves to the split's top 0; a weight left on this layer as well would count the
        // same values twice.
        l.clear_loss_weight();
        ++used[p];  // the loss reads the split's first top
      }
    }
    // The producer goes out before its splits, since build accepts a bottom only once an earlier
    // layer has made it.
    out.push_back(l);
    for (const auto& s : splits) addSplit(s.first, s.second);
  }
  return out;
}

// Kernel, pad and stride by height and width. A kernel of 0 stands for global pooling until
// poolWindow fills in the input's size.
struct Window {
  int kh = 0, kw = 0, ph = 0, pw = 0, sh = 1, sw = 1;
};

// Serves both the convolution and the pooling parameters, which use the same field names. With
// global set, the kernel fields are not looked at.
template <typename P>
Window window(const P& p, bool global) {
  Window w;
  if (!global) {
    // Equality means that neither form is complete or that both are. kernel_h alone is refused,
    // and so is kernel_size together with both others; kernel_size with just one of them passes,
    // and the extra field is ignored.
    const bool square = p.has_kernel_size(), both = p.has_kernel_h() && p.has_kernel_w();
    if (square == both) refuse("kernel_size or kernel_h and kernel_w");
    w.kh = sizeField(square ? p.kernel_size() : p.kernel_h());
    w.kw = sizeField(square ? p.kernel_size() : p.kernel_w());
    if (w.kh <= 0 || w.kw <= 0) refuse("zero kernel");
  }
  // Either the h and w pair is complete and the square field absent, or neither of the pair is
  // set. A lone pad_h is refused; with no field set, the schema's default applies.
  if (!((!p.has_pad() && p.has_pad_h() && p.has_pad_w()) || (!p.has_pad_h() && !p.has_pad_w())))
    refuse("pad or pad_h and pad_w");
  if (!((!p.has_stride() && p.has_stride_h() && p.has_stride_w()) ||
        (!p.has_stride_h() && !p.has_stride_w())))
    refuse("stride or stride_h and stride_w");
  // Testing the h field alone is enough, because the checks above refuse a pair with one half
  // missing. The same goes for the strides.
  w.ph = sizeField(p.has_pad_h() ? p.pad_h() : p.pad());
  w.pw = sizeField(p.has_pad_h() ? p.pad_w() : p.pad());
  w.sh = sizeField(p.has_stride_h() ? p.stride_h() : p.stride());
  w.sw = sizeField(p.has_stride_h() ? p.stride_w() : p.stride());
  // Caffe would divide by zero.
  if (w.sh <= 0 || w.sw <= 0) refuse("zero stride");
  return w;
}

// The pooling window with global pooling resolved. The kernel then covers the input's whole height
// and width, and with pad 0 and stride 1 the output is one value per channel.
Window poolWindow(const caffe::PoolingParameter& p, const Shape& in) {
  if (p.global_pooling() && (p.has_kernel_size() || p.has_kernel_h() || p.has_kernel_w()))
    refuse("global pooling with a kernel");
  Window w = window(p, p.global_pooling());
  if (p.global_pooling()) {
    w.kh = in[2];
    w.kw = in[3];
    if (w.ph || w.pw || w.sh != 1 || w.sw != 1) refuse("global pooling with pad or stride");
  }
  return w;
}

// Caffe's formula (the quotient in single precision), in 64 bits where
// Caffe's int arithmetic would overflow.
int64_t pooled(int size, int pad, int kernel, int stride, bool padded) {
  // Rounding up lets the last window hang over the end: size 6, kernel 3, stride 2 gives ceil(3 /
  // 2) + 1 = 3 windows, at 0, 2 and 4, where the convolution's formula gives 2.
  int64_t n = static_cast<int64_t>(
                  std::ceil(static_cast<float>(int64_t{size} + 2LL * pad - kernel) / stride)) +
              1;
  // Drops a last window that would start in the bottom padding. Size 5, pad 1, kernel 2, stride 2
  // gives ceil(5 / 2) + 1 = 4, and as 3 * 2 reaches 5 + 1, three windows remain. Without padding
  // this step is skipped, so a window can lie past the input.
  if (padded && (n - 1) * stride >= int64_t{size} + pad) --n;
  return n;
}

// A parameter blob made by set-up. One over the network's limit would make
// it too large anyway, and is not allocated.
void parameter(Layer& l, const Shape& s) {
  if (blobCount(s, "weights") > kMaxNetworkValues) refuse("network too large");
  // The zeros stand until build copies trained values in. A layer the trained network does not
  // name computes with them.
  l.params.push_back(std::make_shared<std::vector<float>>(count(s), 0.0f));
  l.paramShapes.push_back(s);
}

// The convolution's output in one direction; C++ division truncates toward zero.
int64_t convolved(int size, int pad, int kernel, int stride) {
  // A kernel that overshoots the padded input by less than a stride still gives one output: size
  // 2, kernel 3, stride 2 is -1 / 2 + 1 = 0 + 1 = 1. With stride 1 the same sizes give 0, which
  // output() refuses.
  return (int64_t{size} + 2LL * pad - kernel) / stride + 1;
}

// Each layer's checks, output shapes and parameter blobs, as Caffe's set-up.
std::vector<Shape> setUp(Layer& l, const std::vector<Shape>& in) {
  // Returns one shape per top, and appends parameter blobs to the layer when it has none. The
  // computations later skip these checks and rely on them, so a type or range newly accepted here
  // needs its counterpart in run.
  const LayerParameter& p = l.param;
  const size_t nb = in.size(), nt = static_cast<size_t>(p.top_size());
  auto counts = [&](size_t minB, size_t maxB, size_t minT, size_t maxT) {
    if (nb < minB || nb > maxB || nt < minT || nt > maxT) refuse("blob counts");
  };
  // Blobs the layer brings itself are kept whatever their shape. Build later tests through
  // required() that they hold enough values.
  const bool given = !l.params.empty();
  auto same = [&](const Shape& s) { return std::vector<Shape>(nt, s); };
  switch (p.type()) {
    case LayerParameter::ABSVAL:
    case LayerParameter::BNLL:
    case LayerParameter::POWER:
    case LayerParameter::RELU:
    case LayerParameter::SIGMOID:
    case LayerParameter::TANH:
    case LayerParameter::THRESHOLD:
    case LayerParameter::MVN:
    case LayerParameter::SOFTMAX:
    case LayerParameter::LRN:
      counts(1, 1, 1, 1);
      // The window must have a middle: size 5 reaches 2 to each side. A size of 0 is refused here
      // too, being even, which keeps it out of the divisions in lrn.
      if (p.type() == LayerParameter::LRN && sizeField(p.lrn_param().local_size()) % 2 == 0)
        refuse("even local_size");
      // Caffe's max(x, 0) + slope * min(x, 0) is NaN for every positive x
      // with an infinite slope, which the runtime cannot compute: refused.
      if (p.type() == LayerParameter::RELU && !std::isfinite(p.relu_param().negative_slope()))
        refuse("negative_slope not finite");
      return same(in[0]);
    case LayerParameter::PRELU:
      counts(1, 1, 1, 1);
      if (!given) parameter(l, {1, 1, 1, p.prelu_param().channel_shared() ? 1 : in[0][1]});
      return same(in[0]);
    case LayerParameter::SPLIT:
      counts(1, 1, 1, INT_MAX);
      for (const std::string& t : p.top())
        if (t == p.bottom(0)) refuse("split in place");
      return same(in[0]);
    case LayerParameter::FLATTEN:
      counts(1, 1, 1, 1);
      return same(output(in[0][0], int64_t{in[0][1]} * in[0][2] * in[0][3], 1, 1));
    case LayerParameter::ARGMAX: {
      counts(1, 1, 1, 1);
      const caffe::ArgMaxParameter& a = p.argmax_param();
      // The item count is tested first because the last test divides by it. A 2x3x4x1 input has 12
      // values per item, so top_k may be 1 to 12.
      if (in[0][0] < 1 || a.top_k() < 1 || a.top_k() > count(in[0]) / in[0][0]) refuse("top_k");
      return same(output(in[0][0], a.out_max_val() ? 2 : 1, a.top_k(), 1));
    }
    case LayerParameter::CONCAT: {
      counts(2, INT_MAX, 1, 1);
      const uint32_t dim = p.concat_param().concat_dim();
      if (dim > 1) refuse("concat_dim");
      int64_t joined = in[0][dim];
      for (size_t i = 1; i < nb; ++i) {
        // With dim limited to 0 or 1, 1 - dim is the other of the two joinable axes. On axis 1,
        // 2x3x4x4 and 2x5x4x4 join to 2x8x4x4.
        if (in[i][2] != in[0][2] || in[i][3] != in[0][3] || in[i][1 - dim] != in[0][1 - dim])
          refuse("concat shapes");
        joined += in[i][dim];
      }
      return same(
          output(dim == 0 ? joined : in[0][0], dim == 1 ? joined : in[0][1], in[0][2], in[0][3]));
    }
    case LayerParameter::SLICE: {
      counts(1, 1, 2, INT_MAX);
      const caffe::SliceParameter& sp = p.slice_param();
      if (sp.slice_dim() > 1) refuse("slice_dim");
      const int dim = static_cast<int>(sp.slice_dim()), total = in[0][dim];
      std::vector<Shape> out;
      if (sp.slice_point_size() > 0) {
        if (static_cast<size_t>(sp.slice_point_size()) != nt - 1) refuse("slice points");
        int64_t prev = 0;
        for (size_t i = 0; i <= static_cast<size_t>(sp.slice_point_size()); ++i) {
          // The points are positions on the axis, and its full length serves as the last end. Ten
          // channels cut at 3 and 7 give slices of 3, 4 and 3.
          const int64_t at = i < static_cast<size_t>(sp.slice_point_size())
                                 ? int64_t{sp.slice_point(static_cast<int>(i))}
                                 : total;
          // Points must rise strictly, starting above 0, so that no slice is empty. A point at or
          // past the axis length fails when the final end is compared with it.
          if (at <= prev) refuse("slice points");
          Shape s = in[0];
          s[dim] = static_cast<int>(at - prev);  // within the sliced dimension
          out.push_back(s);
          prev = at;
        }
      } else {
        // Without slice points the axis is shared out evenly: 6 channels over 3 tops make 2 each,
        // and 7 over 3 are refused.
        if (total % static_cast<int>(nt) != 0) refuse("uneven slices");
        Shape s = in[0];
        s[dim] = total / static_cast<int>(nt);
        out.assign(nt, s);
      }
      return out;
    }
    case LayerParameter::ELTWISE: {
      counts(2, INT_MAX, 1, 1);
      const caffe::EltwiseParameter& e = p.eltwise_param();
      // Coefficients are either left out, in which case a sum weighs its inputs by 1, or given one
      // per bottom.
      if (e.coeff_size() != 0 && static_cast<size_t>(e.coeff_size()) != nb) refuse("coeff count");
      if (e.operation() == caffe::EltwiseParameter::PROD && e.coeff_size() > 0)
        refuse("coeff with PROD");
      for (const Shape& s : in)
        if (s != in[0]) refuse("eltwise shapes");
      return same(in[0]);
    }
    case LayerParameter::INNER_PRODUCT: {
      counts(1, 1, 1, 1);
      const int n = sizeField(p.inner_product_param().num_output());
      if (in[0][0] < 1) refuse("empty input");
      // The values of one item: a 2x3x4x4 input has 96 / 2 = 48, so a weight row has 48 entries.
      // The check above keeps the divisor from being zero.
      const int k = static_cast<int>(count(in[0]) / in[0][0]);
      // The size the computation needs is bounded even when the layer brings its own blobs, which
      // may have another shape.
      blobCount({1, 1, n, k}, "weights");
      if (!given) {
        parameter(l, {1, 1, n, k});
        if (p.inner_product_param().bias_term()) parameter(l, {1, 1, 1, n});
      }
      return same(output(in[0][0], n, 1, 1));
    }
    case LayerParameter::CONVOLUTION: {
      // Bottoms and tops pair up by position, and all pairs use the same weights, hence the demand
      // below for equal input shapes.
      if (nb < 1 || nb != nt) refuse("blob counts");
      const caffe::ConvolutionParameter& c = p.convolution_param();
      const Window w = window(c, false);
      const int out = sizeField(c.num_output()), group = sizeField(c.group());
      // The groups must divide inputs and outputs evenly, and group is tested before it is used as
      // a divisor. With 4 input channels, 6 outputs and 2 groups, an output reads 2 channels and
      // the weights are 6x2 times the kernel.
      if (out <= 0 || group <= 0 || in[0][1] % group || out % group) refuse("groups");
      for (const Shape& s : in)
        if (s != in[0]) refuse("convolution inputs differ");
      blobCount({out, in[0][1] / group, w.kh, w.kw}, "weights");
      if (!given) {
        parameter(l, {out, in[0][1] / group, w.kh, w.kw});
        if (c.bias_term()) parameter(l, {1, 1, 1, out});
      }
      // Past an int, Caffe's own arithmetic overflows; the runtime's
      // convolution forms int offsets over the padded input, from a window
      // in the top padding to a row past the last channel.
      const int64_t paddedH = int64_t{in[0][2]} + 2LL * w.ph,
                    paddedW = int64_t{in[0][3]} + 2LL * w.pw;
      const int64_t rows = (int64_t{in[0][1]} + 1) * in[0][2] + 2LL * w.ph;
      if (paddedH > INT_MAX || paddedW > INT_MAX || rows > INT_MAX ||
          rows * in[0][3] + paddedW > INT_MAX)
        refuse("padded input too large");
      return same(output(in[0][0], out, convolved(in[0][2], w.ph, w.kh, w.sh),
                         convolved(in[0][3], w.pw, w.kw, w.sw)));
    }
    case LayerParameter::POOLING: {
      const caffe::PoolingParameter& pp = p.pooling_param();
      const bool max = pp.pool() == caffe::PoolingParameter::MAX;
      // The second top, which only maximum pooling may have, receives the position of the maximum.
      counts(1, 1, 1, max ? 2 : 1);
      const Window w = poolWindow(pp, in[0]);
      if (!max && pp.pool() != caffe::PoolingParameter::AVE) refuse("stochastic pooling");
      const bool padded = w.ph || w.pw;
      // A pad as large as the kernel would place the first window wholly in the padding: it starts
      // at -pad and ends at kernel - pad, which is then 0 or less.
      if (padded && (w.ph >= w.kh || w.pw >= w.kw)) refuse("pad not below kernel");
      return same(output(in[0][0], in[0][1], pooled(in[0][2], w.ph, w.kh, w.sh, padded),
                         pooled(in[0][3], w.pw, w.kw, w.sw, padded)));
    }
    default:
      refuse("type not accepted");
  }
}

// The values each layer's computation reads from its parameter blobs.
std::vector<int64_t> required(const Layer& l, const std::vector<Shape>& in) {
  // The counts are listed in the order of the layer's parameter blobs, weights before bias. Build
  // asks for them after trained values are loaded, because loading can replace a blob's shape by a
  // smaller one.
  const LayerParameter& p = l.param;
  if (p.type() == LayerParameter::CONVOLUTION) {
    const caffe::ConvolutionParameter& c = p.convolution_param();
    const Window w = window(c, false);
    // The casts of num_output and group rely on setUp, which has already refused values that do
    // not fit an int and a group of zero.
    std::vector<int64_t> r = {count(
        {static_cast<int>(c.num_output()), in[0][1] / static_cast<int>(c.group()), w.kh, w.kw})};
    if (c.bias_term()) r.push_back(c.num_output());
    return r;
  }
  if (p.type() == LayerParameter::INNER_PRODUCT) {
    const int64_t n = p.inner_product_param().num_output();
    std::vector<int64_t> r = {n * (count(in[0]) / in[0][0])};
    if (p.inner_product_param().bias_term()) r.push_back(n);
    return r;
  }
  if (p.type() == LayerParameter::PRELU) return {p.prelu_param().channel_shared() ? 1 : in[0][1]};
  return {};
}

// Copies a stored blob into a parameter and takes over its shape. In a vector shared with other
// layers, the copy is seen by all holders; when the values do not fit, this holder alone gets a
// new vector and leaves the sharing.
void load(const caffe::BlobProto& b, std::shared_ptr<std::vector<float>>* values, Shape* shape) {
  const Shape s{b.num(), b.channels(), b.height(), b.width()};
  for (int d : s)
    if (d < 0) refuse("negative blob dimension");
  const int64_t n = blobCount(s, "blob");
  // Surplus values are allowed and ignored. Gradients are not read, yet when present they must be
  // enough to fill the blob as well.
  if (b.data_size() < n || (b.diff_size() != 0 && b.diff_size() < n)) refuse("too few values");
  // A blob keeps its memory, and so any sharing, while the values fit.
  if (static_cast<int64_t>((*values)->size()) < n)
    *values = std::make_shared<std::vector<float>>(n);
  // A reused vector can stay longer than n, so its size does not tell how many values are valid;
  // the shape does.
  std::copy(b.data().begin(), b.data().begin() + n, (*values)->begin());
  *shape = s;
}

}  // namespace

std::string shapeText(const Shape& s) {
  return std::to_string(s[0]) + "x" + std::to_string(s[1]) + "x" + std::to_string(s[2]) + "x" +
         std::to_string(s[3]);
}

// The order of the steps matters: splits before shapes, so that a blob has at most one reader;
// parameter sharing before trained values, so that these reach all holders; and the size check on
// parameters last. A failure at any step gives up the whole network.
Net build(const NetParameter& deploy, const NetParameter& train) {
  Net net;
  try {
    const std::vector<LayerParameter> layers = withSplits(deploy, filtered(deploy));
    // Four dimensions per input are read by index below, so the count is settled first.
    if (deploy.input_dim_size() != 4 * deploy.input_size()) refuse("input_dim");
    std::map<std::string, int> byName;
    // Blobs that have been produced and not yet read. After split insertion a second read of a
    // blob means the model itself is at fault, and it is refused.
    std::set<std::string> available;
    // Gives the blob the next index, the same in blobNames and shapes. Layers and the forward pass
    // refer to blobs by this index.
    auto addBlob = [&](const std::string& name, const Shape& s) {
      if (byName.count(name)) refuse("blob " + name + " produced twice");
      byName[name] = static_cast<int>(net.blobNames.size());
      net.blobNames.push_back(name);
      net.shapes.push_back(s);
      available.insert(name);
      return byName[name];
    };
    for (int i = 0; i < deploy.input_size(); ++i) {
      Shape s;
      for (int d = 0; d < 4; ++d) s[d] = deploy.input_dim(4 * i + d);
      for (int d : s)
        if (d < 0) refuse("negative input dimension");
      blobCount(s, "input");
      net.inputs.push_back(addBlob(deploy.input(i), s));
    }
    std::map<std::string, std::pair<size_t, size_t>> owners;  // param name: (layer, blob)
    // Input shapes by layer, parallel to net.layers, kept for the final check on parameter sizes.
    std::vector<std::vector<Shape>> inShapes;
    for (const LayerParameter& lp : layers) {
      Layer l;
      l.param = lp;
      if (lp.loss_weight_size() != 0 && lp.loss_weight_size() != lp.top_size())
        refuse("loss_weight count");
      std::vector<Shape> in;
      for (const std::string& b : lp.bottom()) {
        if (!available.count(b)) refuse("bottom " + b + " not available");
        // The runtime computes nothing from an empty input.
        if (count(net.shapes[byName[b]]) == 0) refuse("bottom " + b + " empty");
        // Reading uses the blob up. An in-place output below makes it available again for the next
        // reader.
        available.erase(b);
        l.bottoms.push_back(byName[b]);
        in.push_back(net.shapes[byName[b]]);
      }
      for (const caffe::BlobProto& b : lp.blobs()) {
        // The blob starts as an empty vector, so load allocates one of the right length unless the
        // stored shape holds no values.
        l.params.push_back(std::make_shared<std::vector<float>>());
        l.paramShapes.emplace_back();
        load(b, &l.params.back(), &l.paramShapes.back());
      }
      const std::vector<Shape> out = setUp(l, in);
      for (int j = 0; j < lp.top_size(); ++j) {
        // Outputs with no values leave Caffe nothing to run: refused.
        for (int d : out[j])
          if (d < 1) refuse("empty output");
        // In place means that the top and the bottom at the same position have the same name. Any
        // other reuse of a name goes to addBlob and is refused there.
        if (j < lp.bottom_size() && lp.top(j) == lp.bottom(j)) {
          const int id = byName[lp.top(j)];
          // At its first pass Caffe meets the input in the output's shape,
          // and refuses it or reads it as if it had the old one.
          if (out[j] != net.shapes[id]) refuse("in place but changes the shape");
          available.insert(lp.top(j));
          l.tops.push_back(id);
        } else {
          l.tops.push_back(addBlob(lp.top(j), out[j]));
        }
      }
      // Counted after setUp, which may just have added the blobs. The param and blob_share_mode
      // lists must be absent or have one entry per blob.
      const size_t n = l.params.size();
      if (lp.param_size() != 0 && static_cast<size_t>(lp.param_size()) != n) refuse("param count");
      if (lp.blob_share_mode_size() != 0 && static_cast<size_t>(lp.blob_share_mode_size()) != n)
        refuse("blob_share_mode count");
      for (int j = 0; j < lp.param_size(); ++j) {
        const std::string& name = lp.param(j);
        if (name.empty()) continue;
        if (!owners.count(name)) {
          // The first layer to use a name becomes its owner. The layer is appended further down,
          // so the current length of net.layers is the index it will get.
          owners[name] = {net.layers.size(), static_cast<size_t>(j)};
          continue;
        }
        // The first holder may be this layer itself.
        const Layer& owner =
            owners[name].first == net.layers.size() ? l : net.layers[owners[name].first];
        const Shape& theirs = owner.paramShapes[owners[name].second];
        // Permissive sharing compares the number of values alone: 1x1x2x6 and 1x1x3x4 both hold 12
        // and may share. Otherwise the shapes must be equal.
        const bool permissive =
            j < lp.blob_share_mode_size() && lp.blob_share_mode(j) == LayerParameter::PERMISSIVE;
        if (permissive ? count(theirs) != count(l.paramShapes[j]) : theirs != l.paramShapes[j])
          refuse("shared parameter " + name + " differs");
        // The layer gives up its own vector for the owner's and keeps its own shape. Values it
        // brought for this blob are lost in favour of the owner's.
        l.params[j] = owner.params[owners[name].second];
      }
      net.layers.push_back(l);
      inShapes.push_back(in);
    }
    // The total includes the blobs made by inserted splits, and a shared parameter counts once per
    // layer that holds it.
    int64_t values = 0;
    for (const Shape& s : net.shapes) values += count(s);
    for (const Layer& l : net.layers)
      for (const Shape& s : l.paramShapes) values += count(s);
    if (values > kMaxNetworkValues) refuse("network too large");
    // Trained layers are matched by name and not filtered by phase. Names the network lacks are
    // skipped, and where a shared parameter appears in several trained layers, the later copy
    // overwrites the earlier while it fits.
    for (const LayerParameter& source : train.layers()) {
      auto target = std::find_if(net.layers.begin(), net.layers.end(),
                                 [&](const Layer& l) { return l.param.name() == source.name(); });
      if (target == net.layers.end()) continue;
      // Extra blobs in the trained layer are ignored, while missing ones are refused, as the loop
      // below indexes them by the target's count.
      if (static_cast<size_t>(source.blobs_size()) < target->params.size()) refuse("too few blobs");
      for (size_t j = 0; j < target->params.size(); ++j)
        load(source.blobs(static_cast<int>(j)), &target->params[j], &target->paramShapes[j]);
    }
    for (size_t i = 0; i < net.layers.size(); ++i) {
      const std::vector<int64_t> need = required(net.layers[i], inShapes[i]);
      for (size_t j = 0; j < need.size(); ++j)
        if (count(net.layers[i].paramShapes[j]) < need[j]) refuse("parameter blob too small");
    }
    // For a convolution followed by an in-place layer, the entry names the in-place layer. The
    // forward pass compares a blob only after this writer; a blob that no layer writes, such as a
    // plain input, keeps -1.
    net.lastWriter.assign(net.blobNames.size(), -1);
    for (size_t i = 0; i < net.layers.size(); ++i)
      for (int t : net.layers[i].tops) net.lastWriter[t] = static_cast<int>(i);
  } catch (const std::exception& e) {
    // A fresh Net is returned, so the caller sees the error without a half-built network beside
    // it.
    Net refused;
    refused.error = e.what();
    return refused;
  }
  return net;
}

namespace {

// ------------------------------------------------------------ the layers

struct Blob {
  // Values and tolerances are parallel arrays in the order item, channel, row, column, with the
  // column moving fastest.
  Shape s;
  Values x;
  double v(int n, int c, int h, int w) const { return x.v[at(n, c, h, w)]; }
  double t(int n, int c, int h, int w) const { return x.tolerance[at(n, c, h, w)]; }
  // In a 1x2x3x4 blob, (0, 1, 2, 3) is ((0 * 2 + 1) * 3 + 2) * 4 + 3 = 23, the last of 24 values.
  // The product is formed in size_t, and the indices are not checked.
  size_t at(int n, int c, int h, int w) const {
    return ((static_cast<size_t>(n) * s[1] + c) * s[2] + h) * s[3] + w;
  }
  size_t size() const { return x.v.size(); }
};

// Tolerances start at zero, which means an exact result. Layers that set none, such as argmax,
// depend on this.
Blob make(const Shape& s) {
  Blob b;
  b.s = s;
  b.x.v.assign(count(s), 0.0);
  b.x.tolerance.assign(count(s), 0.0);
  return b;
}

// An elementwise layer: f gives the value (computed in single precision, as
// Caffe does) and the slope that carries the input's deviation.
template <typename F>
Blob unary(const Blob& in, F f, double floor = 0.0) {
  Blob out = make(in.s);
  for (size_t i = 0; i < in.size(); ++i) {
    double slope = 0.0;
    const float y = f(static_cast<float>(in.x.v[i]), &slope);
    out.x.v[i] = y;
    // Two parts add up: the input's deviation times the slope, and rounding relative to the
    // result. The floor gives results near zero an absolute allowance; a floor of 1e-3 adds 1e-7.
    out.x.tolerance[i] = std::fabs(slope) * in.x.tolerance[i] + kRelative * (std::fabs(y) + floor);
  }
  return out;
}

Blob power(const Blob& in, const caffe::PowerParameter& p) {
  const float a = p.scale(), b = p.shift(), e = p.power();
  // With a zero scale or power the input is not read, so a NaN in it does not reach the output.
  // Scale 0, shift 2 and power 3 give 8 everywhere.
  if (a * e == 0.0f) {
    const float c = e == 0.0f ? 1.0f : std::pow(b, e);
    return unary(in, [c](float, double* slope) {
      *slope = 0.0;
      return c;
    });
  }
  Blob out = make(in.s);
  for (size_t i = 0; i < in.size(); ++i) {
    const float x = static_cast<float>(in.x.v[i]);
    // Caffe skips the steps that change nothing, which keeps a zero's sign.
    float base = x;
    if (a != 1.0f) base *= a;
    if (b != 0.0f) base += b;
    const float y = e == 1.0f ? base : std::pow(base, e);
    out.x.v[i] = y;
    // The base is rounded twice; its deviation grows by the slope of the power.
    const double slope = std::fabs(e) * std::pow(std::fabs(base), e - 1.0f);
    // The slope is that of the power at the base; squaring a base of 3 gives 2 * 3 = 6. The shift
    // counts towards the rounding because scaled input and shift may cancel and leave a small base
    // with a comparatively large error.
    out.x.tolerance[i] =
        slope * (std::fabs(a) * in.x.tolerance[i] + kRelative * (std::fabs(x * a) + std::fabs(b))) +
        kRelative * std::fabs(y);
  }
  return out;
}

// Sums the taps directly for every output position. Beside the sum it gathers the magnitudes of
// the terms, for rounding, and the input tolerances weighed by the absolute weights.
Blob convolution(const Blob& in, const Layer& l) {
  const caffe::ConvolutionParameter& c = l.param.convolution_param();
  const Window w = window(c, false);
  const int out = static_cast<int>(c.num_output()), group = static_cast<int>(c.group());
  const int cg = in.s[1] / group, og = out / group;
  const Shape s = output(in.s[0], out, convolved(in.s[2], w.ph, w.kh, w.sh),
                         convolved(in.s[3], w.pw, w.kw, w.sw));
  Blob r = make(s);
  const std::vector<float>& weights = *l.params[0];
  for (int n = 0; n < s[0]; ++n)
    for (int o = 0; o < out; ++o)
      for (int y = 0; y < s[2]; ++y)
        for (int x = 0; x < s[3]; ++x) {
          double sum = c.bias_term() ? (*l.params[1])[o] : 0.0;
          // The tolerance scales with the summed magnitudes and not with the result: 1000 - 999.9
          // leaves 0.1, but its rounding error is that of numbers near 1000.
          double mag = std::fabs(sum), dev = 0.0;
          // Only the kernel's taps over the input: the rest read zeros.
          const int64_t y0 = int64_t{y} * w.sh - w.ph, x0 = int64_t{x} * w.sw - w.pw;
          // With pad 1, kernel 3 and stride 1, output row 0 starts at y0 = -1, so taps 1 and 2
          // fall on input rows 0 and 1 when the input has at least two rows.
          const int64_t i0 = std::max<int64_t>(0, -y0), i1 = std::min<int64_t>(w.kh, in.s[2] - y0);
          const int64_t j0 = std::max<int64_t>(0, -x0), j1 = std::min<int64_t>(w.kw, in.s[3] - x0);
          for (int k = 0; k < cg; ++k)
            for (int64_t i = i0; i < i1; ++i)
              for (int64_t j = j0; j < j1; ++j) {
                const int yy = static_cast<int>(y0 + i), xx = static_cast<int>(x0 + j);
                // The output's group picks the block of input channels. With 4 inputs, 6 outputs
                // and 2 groups, cg is 2 and og is 3, so output 4 is in group 1 and reads channels
                // 2 and 3.
                const int ch = (o / og) * cg + k;
                const double wt =
                    weights[((static_cast<size_t>(o) * cg + k) * w.kh + i) * w.kw + j];
                sum += wt * in.v(n, ch, yy, xx);
                mag += std::fabs(wt * in.v(n, ch, yy, xx));
                dev += std::fabs(wt) * in.t(n, ch, yy, xx);
              }
          r.x.v[r.at(n, o, y, x)] = sum;
          r.x.tolerance[r.at(n, o, y, x)] = dev + kRelative * mag;
        }
  return r;
}

// Treats an item as one flat row and multiplies it by the n by k weight matrix, stored row by row
// per output. Tolerances are formed as in the convolution.
Blob innerProduct(const Blob& in, const Layer& l) {
  const caffe::InnerProductParameter& p = l.param.inner_product_param();
  const int n = static_cast<int>(p.num_output());
  const size_t k = in.size() / in.s[0];
  Blob r = make({in.s[0], n, 1, 1});
  for (int b = 0; b < in.s[0]; ++b)
    for (int o = 0; o < n; ++o) {
      double sum = p.bias_term() ? (*l.params[1])[o] : 0.0;
      double mag = std::fabs(sum), dev = 0.0;
      for (size_t i = 0; i < k; ++i) {
        const double wt = (*l.params[0])[o * k + i];
        sum += wt * in.x.v[b * k + i];
        mag += std::fabs(wt * in.x.v[b * k + i]);
        dev += std::fabs(wt) * in.x.tolerance[b * k + i];
      }
      r.x.v[b * n + o] = sum;
      r.x.tolerance[b * n + o] = dev + kRelative * mag;
    }
  return r;
}

// Returns the pooled values and, if a second top is asked for, the positions of the maxima. The
// output size is recomputed with the same functions as in setUp, so the two agree.
std::vector<Blob> pooling(const Blob& in, const Layer& l, size_t tops) {
  const caffe::PoolingParameter& p = l.param.pooling_param();
  const Window w = poolWindow(p, in.s);
  const bool padded = w.ph || w.pw, max = p.pool() == caffe::PoolingParameter::MAX;
  const Shape s = output(in.s[0], in.s[1], pooled(in.s[2], w.ph, w.kh, w.sh, padded),
                         pooled(in.s[3], w.pw, w.kw, w.sw, padded));
  Blob r = make(s), mask = make(s);
  for (int n = 0; n < s[0]; ++n)
    for (int c = 0; c < s[1]; ++c)
      for (int y = 0; y < s[2]; ++y)
        for (int x = 0; x < s[3]; ++x) {
          // Windows in 64 bits: a kernel, pad or stride near 2^31 passes an int.
          const int64_t y0 = int64_t{y} * w.sh - w.ph, x0 = int64_t{x} * w.sw - w.pw;
          const size_t o = r.at(n, c, y, x);
          const int64_t top = std::max<int64_t>(y0, 0), left = std::max<int64_t>(x0, 0);
          if (max) {
            // A window wholly outside the input keeps Caffe's start value.
            double best = -FLT_MAX, dev = 0.0;
            // Stays -1 when the window holds no input value above the start value. The strict
            // comparison below lets the first of equal maxima win and passes over NaN.
            int at = -1;
            for (int64_t i = top; i < std::min<int64_t>(y0 + w.kh, in.s[2]); ++i)
              for (int64_t j = left; j < std::min<int64_t>(x0 + w.kw, in.s[3]); ++j)
                if (in.v(n, c, i, j) > best) {
                  best = in.v(n, c, i, j);
                  dev = in.t(n, c, i, j);
                  // The position is counted within the channel's plane: row 2, column 1 of a plane
                  // 4 wide is 9.
                  at = static_cast<int>(i * in.s[3] + j);
                }
            r.x.v[o] = best;
            r.x.tolerance[o] = dev;
            mask.x.v[o] = at;
            continue;
          }
          // Caffe divides by the window clipped to the padded input, even
          // where that leaves no area.
          const int64_t y1 = std::min<int64_t>(y0 + w.kh, int64_t{in.s[2]} + w.ph),
                        x1 = std::min<int64_t>(x0 + w.kw, int64_t{in.s[3]} + w.pw);
          // Exact in double wherever Caffe's int product fits.
          const double area = static_cast<double>(y1 - y0) * static_cast<double>(x1 - x0);
          double sum = 0.0, mag = 0.0, dev = 0.0;
          for (int64_t i = top; i < std::min<int64_t>(y1, in.s[2]); ++i)
            for (int64_t j = left; j < std::min<int64_t>(x1, in.s[3]); ++j) {
              sum += in.v(n, c, i, j);
              mag += std::fabs(in.v(n, c, i, j));
              dev += in.t(n, c, i, j);
            }
          r.x.v[o] = static_cast<float>(sum) / static_cast<float>(area);
          // The divisor is held at 1 or more, so that an area of zero does not make the tolerance
          // infinite or NaN.
          r.x.tolerance[o] = (dev + kRelative * mag) / std::max(1.0, std::fabs(area));
        }
  std::vector<Blob> out{r};
  if (tops > 1) out.push_back(mask);
  return out;
}

// Divides a value by a power of the summed squares around it, taken over neighbouring channels at
// the same position or over a square of the same channel.
Blob lrn(const Blob& in, const caffe::LRNParameter& p) {
  const int size = static_cast<int>(p.local_size()), half = size / 2;
  const bool within = p.norm_region() == caffe::LRNParameter::WITHIN_CHANNEL;
  Blob r = make(in.s);
  for (int n = 0; n < in.s[0]; ++n)
    for (int c = 0; c < in.s[1]; ++c)
      for (int y = 0; y < in.s[2]; ++y)
        for (int x = 0; x < in.s[3]; ++x) {
          // In single precision, as Caffe: a square past the range makes the
          // scale infinite and the output zero.
          float sum = 0.0f;
          auto square = [&](int k, int i, int j) {
            const float v = static_cast<float>(in.v(n, k, i, j));
            return v * v;
          };
          if (within) {
            for (int i = std::max(y - half, 0); i <= std::min(y + half, in.s[2] - 1); ++i)
              for (int j = std::max(x - half, 0); j <= std::min(x + half, in.s[3] - 1); ++j)
                sum += square(c, i, j);
          } else {
            for (int k = std::max(c - half, 0); k <= std::min(c + half, in.s[1] - 1); ++k)
              sum += square(k, y, x);
          }
          // The window's area in double, since its int product overflows.
          const float area = static_cast<float>(static_cast<double>(size) * size);
          // The divisor is the full window even where it is clipped at an edge: with size 5, a
          // corner sums 9 squares and still divides by 25. Within a channel the constant term is
          // 1, and k is used across channels only.
          const float base = within ? 1.0f + p.alpha() * sum / area
                                    : p.k() + p.alpha() / static_cast<float>(size) * sum;
          const double y0 = in.v(n, c, y, x) * std::pow(base, -p.beta());
          r.x.v[r.at(n, c, y, x)] = y0;
          // An error in the base is multiplied by beta in the power, hence the term that grows
          // with beta.
          r.x.tolerance[r.at(n, c, y, x)] =
              kRelative * std::fabs(y0) * (2.0 + 2.0 * std::fabs(p.beta()));
        }
  return r;
}

// Normalises over the channels, separately for every item and position.
Blob softmax(const Blob& in) {
  Blob r = make(in.s);
  for (int n = 0; n < in.s[0]; ++n)
    for (int y = 0; y < in.s[2]; ++y)
      for (int x = 0; x < in.s[3]; ++x) {
        double top = -INFINITY, low = INFINITY, dev = 0.0, sum = 0.0;
        for (int c = 0; c < in.s[1]; ++c) {
          top = std::max(top, in.v(n, c, y, x));
          low = std::min(low, in.v(n, c, y, x));
          dev = std::max(dev, in.t(n, c, y, x));
        }
        // Subtracting the largest value first makes the largest term exp(0) = 1, so nothing
        // overflows and the sum is at least 1. Values 1000 and 999 give terms of 1 and about
        // 0.368.
        for (int c = 0; c < in.s[1]; ++c) sum += std::exp(in.v(n, c, y, x) - top);
        for (int c = 0; c < in.s[1]; ++c) {
          const double p = std::exp(in.v(n, c, y, x) - top) / sum;
          r.x.v[r.at(n, c, y, x)] = p;
          // The input's deviation counts twice, as it moves both the term and the sum. The
          // rounding part grows with the spread of the values, and 1e-3 leaves an allowance for
          // probabilities near zero.
          r.x.tolerance[r.at(n, c, y, x)] =
              2.0 * p * dev + kRelative * (p * (2.0 + top - low) + 1e-3);
        }
      }
  return r;
}

// Per item and channel (or per item), (x - mean) / (sqrt(variance) + 1e-10)
// with the variance as E(x^2) - E(x)^2; a variance that rounding leaves
// below zero counts as zero.
Blob mvn(const Blob& in, const caffe::MVNParameter& p) {
  Blob r = make(in.s);
  // A 2x3x4x4 input makes 6 groups of 16 values, or 2 groups of 48 across channels. Both are
  // contiguous in memory, so a group is just a range of indices.
  const size_t groups = p.across_channels() ? in.s[0] : size_t{1} * in.s[0] * in.s[1];
  const size_t dim = in.size() / groups;
  for (size_t g = 0; g < groups; ++g) {
    double sum = 0.0, sq = 0.0, dev = 0.0;
    for (size_t i = g * dim; i < (g + 1) * dim; ++i) {
      sum += in.x.v[i];
      sq += in.x.v[i] * in.x.v[i];
      dev = std::max(dev, in.x.tolerance[i]);
    }
    const double mean = sum / dim, meanSq = sq / dim;
    const double sigma = std::sqrt(std::max(0.0, meanSq - mean * mean));
    const double scale = p.normalize_variance() ? sigma + 1e-10 : 1.0;
    for (size_t i = g * dim; i < (g + 1) * dim; ++i) {
      const double y = (in.x.v[i] - static_cast<float>(mean)) / scale;
      r.x.v[i] = y;
      // Rounding in the variance moves sigma by about meanSq / sigma.
      const double rel = p.normalize_variance() ? 4.0 * meanSq / (scale * scale) : 0.0;
      // For a nearly constant group the result is mostly rounding, and the tolerance opens up to
      // match. Exact inputs that are all 1 have a scale of 1e-10 and get 1e-4 * 2 / 1e-10 = 2e6.
      r.x.tolerance[i] =
          2.0 * dev / scale * (1.0 + rel) +
          kRelative * ((std::fabs(in.x.v[i]) + std::fabs(mean)) / scale + std::fabs(y) * rel);
    }
  }
  return r;
}

// Ranks the flattened values of an item and writes the top k indices to channel 0, with their
// values in channel 1 if asked for. setUp has made sure that k does not exceed the number of
// values.
Blob argmax(const Blob& in, const caffe::ArgMaxParameter& p) {
  const int k = static_cast<int>(p.top_k()), dim = static_cast<int>(in.size() / in.s[0]);
  Blob r = make({in.s[0], p.out_max_val() ? 2 : 1, k, 1});
  for (int n = 0; n < in.s[0]; ++n) {
    std::vector<std::pair<double, int>> ranked;
    for (int j = 0; j < dim; ++j) ranked.push_back({in.x.v[n * dim + j], j});
    // Descending by value, then by index. Caffe leaves NaN's place undefined;
    // this system ranks it last.
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
      // NaN needs its own case, because a plain comparison with it is false both ways and would
      // break the strict ordering std::sort requires.
      if (std::isnan(a.first) != std::isnan(b.first)) return std::isnan(b.first);
      // Equal values, and NaN against NaN, fall through to the index, higher first: 5, 7, 7 ranks
      // as indices 2, 1, 0.
      if (a.first != b.first && !std::isnan(a.first)) return a.first > b.first;
      return a.second > b.second;
    });
    for (int j = 0; j < k; ++j) {
      r.x.v[r.at(n, 0, j, 0)] = ranked[j].second;
      if (p.out_max_val()) r.x.v[r.at(n, 1, j, 0)] = ranked[j].first;
    }
  }
  return r;
}

Blob eltwise(const std::vector<const Blob*>& in, const caffe::EltwiseParameter& p) {
  Blob r = make(in[0]->s);
  for (size_t i = 0; i < r.size(); ++i) {
    double y = 0.0, mag = 0.0, dev = 0.0;
    switch (p.operation()) {
      case caffe::EltwiseParameter::PROD:
        y = 1.0;
        for (const Blob* b : in) y *= b->x.v[i];
        for (const Blob* b : in)
          dev += std::fabs(y / (b->x.v[i] == 0 ? 1 : b->x.v[i])) * b->x.tolerance[i];
        // Rounding is counted once per factor, relative to the product.
        mag = in.size() * std::fabs(y);
        break;
      case caffe::EltwiseParameter::SUM:
        for (size_t k = 0; k < in.size(); ++k) {
          const double c = p.coeff_size() ? p.coeff(static_cast<int>(k)) : 1.0;
          y += c * in[k]->x.v[i];
          mag += std::fabs(c * in[k]->x.v[i]);
          dev += std::fabs(c) * in[k]->x.tolerance[i];
        }
        break;
      case caffe::EltwiseParameter::MAX: {
        // The first pair takes the first only when it is greater.
        size_t best = in[0]->x.v[i] > in[1]->x.v[i] ? 0 : 1;
        // The order of comparisons decides where NaN ends up. A NaN in the first input gives way
        // to the second, one in the second stays, since nothing compares greater, and one in a
        // later input is not taken.
        for (size_t k = 2; k < in.size(); ++k)
          if (in[k]->x.v[i] > in[best]->x.v[i]) best = k;
        y = in[best]->x.v[i];
        // The widest tolerance among the inputs is used and not the winner's, because within the
        // deviations another input may win.
        for (const Blob* b : in) dev = std::max(dev, b->x.tolerance[i]);
        break;
      }
    }
    r.x.v[i] = y;
    r.x.tolerance[i] = dev + kRelative * mag;
  }
  return r;
}

// Returns one blob per top, in order, for a layer that setUp has accepted; that also guarantees
// the first bottom exists. Results are new blobs, so an in-place layer still reads its untouched
// input.
std::vector<Blob> run(const Layer& l, const std::vector<const Blob*>& in) {
  const LayerParameter& p = l.param;
  const Blob& x = *in[0];
  switch (p.type()) {
    case LayerParameter::ABSVAL:
      return {unary(x, [](float v, double* s) {
        *s = 1.0;
        return std::fabs(v);
      })};
    case LayerParameter::BNLL:
      return {unary(
          x,
          [](float v, double* s) {
            *s = 1.0;
            // For positive v, log(1 + e^v) is written as v + log(1 + e^-v), which keeps the
            // exponential from overflowing: 1000 gives 1000 and not infinity.
            return static_cast<float>(v > 0 ? v + std::log1p(std::exp(-static_cast<double>(v)))
                                            : std::log1p(std::exp(static_cast<double>(v))));
          },
          1e-3)};
    case LayerParameter::RELU: {
      const float slope = p.relu_param().negative_slope();
      // The steeper of the two branches bounds the slope, since an input near zero may fall on
      // either side.
      return {unary(x, [slope](float v, double* s) {
        *s = std::max(1.0f, std::fabs(slope));
        return v > 0 ? v : v * slope;
      })};
    }
    case LayerParameter::PRELU: {
      const bool shared = p.prelu_param().channel_shared();
      Blob r = make(x.s);
      const size_t plane = size_t{1} * x.s[2] * x.s[3];
      for (size_t i = 0; i < x.size(); ++i) {
        // The slope is picked by channel. In a 2x3x4x5 blob a plane has 20 values, so value 70 is
        // in plane 3, which is item 1, channel 0.
        const float a = (*l.params[0])[shared ? 0 : (i / plane) % x.s[1]];
        // (x if x >= 0) + (a x if x <= 0): NaN gives 0.
        const float v = static_cast<float>(x.x.v[i]);
        r.x.v[i] = (v >= 0 ? v : 0.0f) + (v <= 0 ? a * v : 0.0f);
        r.x.tolerance[i] =
            std::max(1.0f, std::fabs(a)) * x.x.tolerance[i] + kRelative * std::fabs(r.x.v[i]);
      }
      return {r};
    }
    case LayerParameter::SIGMOID:
      // The slope is the curve's steepest, 0.25 at zero, so the carried deviation is an upper
      // bound elsewhere. The hyperbolic tangent below uses its own steepest slope, 1.
      return {unary(
          x,
          [](float v, double* s) {
            *s = 0.25;
            return static_cast<float>(1.0 / (1.0 + std::exp(-static_cast<double>(v))));
          },
          1e-3)};
    case LayerParameter::TANH:
      return {unary(
          x,
          [](float v, double* s) {
            *s = 1.0;
            return static_cast<float>(std::tanh(static_cast<double>(v)));
          },
          1e-3)};
    case LayerParameter::THRESHOLD: {
      Blob r = make(x.s);
      const double t = p.threshold_param().threshold();
      for (size_t i = 0; i < x.size(); ++i) {
        r.x.v[i] = x.x.v[i] > t ? 1.0 : 0.0;
        // Within the input's deviation of the threshold, either side may come out.
        r.x.tolerance[i] = std::fabs(x.x.v[i] - t) <= x.x.tolerance[i] ? 1.0 : 0.0;
      }
      return {r};
    }
    case LayerParameter::POWER:
      return {power(x, p.power_param())};
    case LayerParameter::MVN:
      return {mvn(x, p.mvn_param())};
    case LayerParameter::SOFTMAX:
      return {softmax(x)};
    case LayerParameter::LRN:
      return {lrn(x, p.lrn_param())};
    case LayerParameter::ARGMAX:
      return {argmax(x, p.argmax_param())};
    case LayerParameter::FLATTEN: {
      Blob r = x;
      // The memory order is already that of the flat blob, so only the shape changes.
      r.s = {x.s[0], x.s[1] * x.s[2] * x.s[3], 1, 1};
      return {r};
    }
    case LayerParameter::SPLIT:
      return std::vector<Blob>(p.top_size(), x);
    case LayerParameter::CONCAT: {
      const int dim = static_cast<int>(p.concat_param().concat_dim());
      Shape s = x.s;
      for (size_t i = 1; i < in.size(); ++i) s[dim] += in[i]->s[dim];
      Blob r = make(s);
      // Blocks of (channels x plane) per item for axis 1, whole blobs for axis 0.
      const size_t outer = dim == 0 ? 1 : s[0];
      size_t at = 0;
      for (size_t n = 0; n < outer; ++n)
        for (const Blob* b : in) {
          // On axis 1, a block is one item's share of a bottom. Joining 2x3x4x4 and 2x5x4x4 writes
          // 48 then 80 values for item 0, and the same again for item 1.
          const size_t block = b->size() / outer;
          for (size_t i = 0; i < block; ++i, ++at) {
            r.x.v[at] = b->x.v[n * block + i];
            r.x.tolerance[at] = b->x.tolerance[n * block + i];
          }
        }
      return {r};
    }
    case LayerParameter::SLICE: {
      // The shapes come from setUp, so the slicing rules are kept in one place. It takes a layer
      // it may change, hence the copy.
      Layer copy = l;
      const std::vector<Shape> shapes = setUp(copy, {x.s});
      const int dim = static_cast<int>(p.slice_param().slice_dim());
      const size_t outer = dim == 0 ? 1 : x.s[0], block = x.size() / outer;
      std::vector<Blob> out;
      size_t offset = 0;
      for (const Shape& s : shapes) {
        Blob r = make(s);
        const size_t part = r.size() / outer;
        for (size_t n = 0; n < outer; ++n)
          for (size_t i = 0; i < part; ++i) {
            // The part's offset is added within each item's block. For 2x10x1x1 cut at 3 and 7,
            // the second part of item 1 starts at 10 + 3 = 13.
            r.x.v[n * part + i] = x.x.v[n * block + offset + i];
            r.x.tolerance[n * part + i] = x.x.tolerance[n * block + offset + i];
          }
        offset += part;
        out.push_back(r);
      }
      return out;
    }
    case LayerParameter::ELTWISE:
      return {eltwise(in, p.eltwise_param())};
    case LayerParameter::INNER_PRODUCT:
      return {innerProduct(x, l)};
    case LayerParameter::CONVOLUTION: {
      std::vector<Blob> out;
      for (const Blob* b : in) out.push_back(convolution(*b, l));
      return out;
    }
    case LayerParameter::POOLING:
      return pooling(x, l, p.top_size());
    default:
      // setUp refuses types it does not know, so this is reached only if a type is accepted there
      // without a computation here. It is a logic error and not a refusal of the model.
      throw std::logic_error("no reference for type " + std::to_string(p.type()));
  }
}

// Results are single-precision values, as Caffe stores them. Where the
// magnitude summed exceeds the range, the order of summation decides
// whether an overflow happens; results below the normal range may come out
// as zero, as the runtime flushes them.
void settle(Blob* b) {
  for (size_t i = 0; i < b->size(); ++i) {
    double& v = b->x.v[i];
    double& t = b->x.tolerance[i];
    // Dividing the tolerance by kRelative recovers at least the summed magnitude. A result of 1
    // from terms adding up to 4e38 has a tolerance of about 4e34, which leads back to 4e38, above
    // FLT_MAX, so any outcome is accepted. This has to come before the cast, which can turn a
    // finite double into infinity.
    if (std::isfinite(v) && (std::fabs(v) + t / kRelative > FLT_MAX)) t = INFINITY;
    v = static_cast<float>(v);
    t += FLT_MIN;
  }
}

}  // namespace

// Runs the network and returns the weighted loss. The check is called once for each blob that a
// layer writes, with the final reference values; a result of another size, such as an empty one,
// leaves the reference's values and tolerances in place.
double forward(const Net& net, const std::vector<std::vector<float>>& inputs,
               const std::function<std::vector<float>(int blob, const Values& want)>& check) {
  std::vector<Blob> state(net.blobNames.size());
  for (size_t k = 0; k < net.inputs.size(); ++k) {
    Blob& b = state[net.inputs[k]];
    b = make(net.shapes[net.inputs[k]]);
    // The inputs come in the order of net.inputs, and none may hold more values than its blob has
    // room for.
    std::copy(inputs[k].begin(), inputs[k].end(), b.x.v.begin());
  }
  double loss = 0.0;
  for (size_t i = 0; i < net.layers.size(); ++i) {
    const Layer& l = net.layers[i];
    std::vector<const Blob*> in;
    // The pointers stay valid because state is not resized, and the outputs are moved in only
    // after run has returned.
    for (int b : l.bottoms) in.push_back(&state[b]);
    std::vector<Blob> out = run(l, in);
    for (Blob& b : out) settle(&b);
    for (size_t j = 0; j < l.tops.size(); ++j) state[l.tops[j]] = std::move(out[j]);
    // The loss is summed before the check's values replace the reference's, so it is made of the
    // reference's own results.
    for (size_t j = 0; j < l.tops.size(); ++j) {
      const int b = l.tops[j];
      // Only outputs with a weight count (so a NaN elsewhere does not).
      if (j < static_cast<size_t>(l.param.loss_weight_size()) && l.param.loss_weight(j) != 0.0f)
        for (double v : state[b].x.v) loss += l.param.loss_weight(static_cast<int>(j)) * v;
      // A blob about to be rewritten in place is not compared yet. The in-place layer then reads
      // the reference's values together with their tolerances, and the comparison follows after
      // the last writer.
      if (net.lastWriter[b] != static_cast<int>(i)) continue;
      // Later readers read what the runtime computed.
      const std::vector<float> got = check(b, state[b].x);
      if (got.size() != state[b].size()) continue;
      state[b].x.v.assign(got.begin(), got.end());
      // The runtime reads values below the normal range as zero.
      for (size_t k = 0; k < got.size(); ++k)
        state[b].x.tolerance[k] = std::fabs(got[k]) < FLT_MIN ? std::fabs(got[k]) : 0.0;
    }
  }
  return loss;
}

}  // namespace cadrix::reference
