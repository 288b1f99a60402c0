#include "model/layers.h"

#include <cmath>
#include <cstdint>

#include "model/convolution_plan.h"
#include "model/layer_checks.h"

namespace caffe {

namespace {

// Serves both parameter messages, which share the pad, stride and kernel field names. With global
// set, the kernel fields are not read and both kernel sides stay 0, so the caller has to supply
// the window size.
template <typename Param>
WindowGeometry resolveAnyWindow(const Param& p, const Layer<float>& layer, bool global) {
  WindowGeometry g;
  if (!global) {
    // The two negations turn this into an exclusive or: exactly one of kernel_size and the
    // complete h/w pair must be given. A kernel_size next to a lone kernel_h passes, and
    // kernel_size is then used.
    require(!p.has_kernel_size() != !(p.has_kernel_h() && p.has_kernel_w()), layer,
            "kernel_size or kernel_h and kernel_w, not both");
    require(p.has_kernel_size() || (p.has_kernel_h() && p.has_kernel_w()), layer,
            "kernel_h and kernel_w are both required");
    g.kernelH = sizeField(p.has_kernel_size() ? p.kernel_size() : p.kernel_h(), layer, "kernel");
    g.kernelW = sizeField(p.has_kernel_size() ? p.kernel_size() : p.kernel_w(), layer, "kernel");
    require(g.kernelH > 0 && g.kernelW > 0, layer, "kernel dimensions cannot be zero");
  }
  // Either no per-direction field is set, or both are and the single one is not. A lone pad_h
  // fails; with nothing set, the schema's default for pad applies.
  require((!p.has_pad() && p.has_pad_h() && p.has_pad_w()) || (!p.has_pad_h() && !p.has_pad_w()),
          layer, "pad or pad_h and pad_w");
  require((!p.has_stride() && p.has_stride_h() && p.has_stride_w()) ||
              (!p.has_stride_h() && !p.has_stride_w()),
          layer, "stride or stride_h and stride_w");
  // The checks above make pad_h and pad_w come together, so testing has_pad_h decides for both
  // directions. Stride works the same way.
  g.padH = sizeField(p.has_pad_h() ? p.pad_h() : p.pad(), layer, "pad");
  g.padW = sizeField(p.has_pad_h() ? p.pad_w() : p.pad(), layer, "pad");
  g.strideH = sizeField(p.has_stride_h() ? p.stride_h() : p.stride(), layer, "stride");
  g.strideW = sizeField(p.has_stride_h() ? p.stride_w() : p.stride(), layer, "stride");
  require(g.strideH > 0 && g.strideW > 0, layer, "stride cannot be zero");
  return g;
}

// A parameter blob made by set-up: zeros, as the schema carries no fillers.
void makeBlobs(Layer<float>& layer, const std::vector<std::vector<int>>& shapes) {
  // Blobs that are already there stay as they are, so required_counts_, not their shape, tells
  // what the computation reads.
  if (!layer.blobs().empty()) return;  // the description gave them
  for (const std::vector<int>& s : shapes)
    layer.blobs().push_back(std::make_shared<Blob<float>>(s[0], s[1], s[2], s[3]));
}

// The values of a parameter blob of shape s, refused past an int.
int blobCount(const std::vector<int>& s, const Layer<float>& layer) {
  const int64_t n = intCount({s[0], s[1], s[2], s[3]});
  require(n >= 0, layer, "weights too large");
  return static_cast<int>(n);
}

// Checks the shapes set-up gives the parameter blobs, makes the blobs the
// description left out, and records what the computation reads.
void setUpParameters(Layer<float>& layer, const std::vector<std::vector<int>>& shapes,
                     std::vector<int>* required) {
  std::vector<int> counts;
  for (const std::vector<int>& s : shapes) counts.push_back(blobCount(s, layer));
  makeBlobs(layer, shapes);
  *required = counts;
}

}  // namespace

WindowGeometry resolveWindow(const ConvolutionParameter& p, const Layer<float>& layer) {
  return resolveAnyWindow(p, layer, false);
}

WindowGeometry resolveWindow(const PoolingParameter& p, const Layer<float>& layer, bool global) {
  return resolveAnyWindow(p, layer, global);
}

void ReLULayer<float>::LayerSetUp(const BlobVec&, const BlobVec&) {
  require(std::isfinite(layer_param_.relu_param().negative_slope()), *this,
          "negative_slope must be finite");
}

// Sums the sizes along the chosen axis and demands equality on the others. With concat_dim 1,
// inputs of 2x3x8x8 and 2x5x8x8 give 2x8x8x8. The sums are 64-bit, so a total beyond int reaches
// reshapeOutput intact and is refused there.
void ConcatLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  const uint32_t dim = layer_param_.concat_param().concat_dim();
  require(dim <= 1, *this, "concat_dim can only be 0 (num) or 1 (channels)");
  const Blob<float>& first = *bottom[0];
  int64_t n = first.num(), c = first.channels();
  for (size_t i = 1; i < bottom.size(); ++i) {
    const Blob<float>& b = *bottom[i];
    require(b.height() == first.height() && b.width() == first.width() &&
                (dim == 0 ? b.channels() == first.channels() : b.num() == first.num()),
            *this, "inputs differ outside the concatenation axis");
    (dim == 0 ? n : c) += dim == 0 ? b.num() : b.channels();
  }
  reshapeOutput(top[0], n, c, first.height(), first.width(), *this);
}

void ConvolutionLayer<float>::LayerSetUp(const BlobVec& bottom, const BlobVec&) {
  const ConvolutionParameter& p = layer_param_.convolution_param();
  geometry_ = resolveWindow(p, *this);
  const int numOutput = sizeField(p.num_output(), *this, "num_output");
  const int group = sizeField(p.group(), *this, "group");
  const int channels = bottom[0]->channels();
  require(numOutput > 0, *this, "num_output must be positive");
  require(group > 0, *this, "group must be positive");
  require(channels % group == 0, *this, "channels must be a multiple of group");
  require(numOutput % group == 0, *this, "num_output must be a multiple of group");
  std::vector<std::vector<int>> shapes = {
      {numOutput, channels / group, geometry_.kernelH, geometry_.kernelW}};
  if (p.bias_term()) shapes.push_back({1, 1, 1, numOutput});
  setUpParameters(*this, shapes, &required_counts_);
}

void ConvolutionLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  const Blob<float>& in = *bottom[0];
  for (size_t i = 1; i < bottom.size(); ++i)
    require(sameShape(*bottom[i], in), *this, "inputs differ in shape");
  const WindowGeometry& g = geometry_;
  // C++ division truncates toward zero, so a kernel up to stride - 1 larger
  // than the padded input still gives one output row or column, read over
  // zeros outside; anything larger leaves no output.
  const int64_t h = (static_cast<int64_t>(in.height()) + 2LL * g.padH - g.kernelH) / g.strideH + 1;
  // Width 5, pad 1, kernel 3 and stride 2 give (5 + 2 - 3) / 2 + 1 = 3. Width 3 without padding
  // and kernel 4 gives -1 / 2 + 1 = 1, while kernel 5 gives 0, which reshapeOutput refuses.
  const int64_t w = (static_cast<int64_t>(in.width()) + 2LL * g.padW - g.kernelW) / g.strideW + 1;
  // The cast cannot change the value, as LayerSetUp has already bounded num_output to int.
  const int numOutput = static_cast<int>(layer_param_.convolution_param().num_output());
  // Outputs are shaped after all inputs were checked: an output may be an input.
  for (Blob<float>* t : top) reshapeOutput(t, in.num(), numOutput, h, w, *this);
}

namespace {

// A convolution's runtime cost over all its input and output pairs.
LayerCost convolutionCost(const Layer<float>& layer, const WindowGeometry& g, int group,
                          const BlobVec& top) {
  LayerCost cost;
  for (size_t i = 0; i < top.size(); ++i) {
    const ConvolutionPlan plan =
        planConvolution(g, layer.bottom_shapes()[i], top[i]->shape(), group);
    // A run of the row copy costs about as much as a short loop, or more
    // where runs lie far apart (a 1 x 1 kernel over many channels), and
    // more again where each run fetches lines of its own. Each item of each
    // group is a pass of the runtime's own, of about 60 to 150 ns however
    // little it computes.
    constexpr double kSampleOperations = 128;
    cost.operations += plan.multiplyAdds + plan.rowValues + kRowOperations * plan.rowRuns +
                       plan.lineOperations + plan.blockOutputs + kSampleOperations * plan.samples;
    // One set of filters and one row buffer serve every pair.
    cost.keptBytes = plan.weightBytes;
    cost.scratchBytes = plan.scratchBytes;
  }
  return cost;
}

}  // namespace

LayerCost ConvolutionLayer<float>::Cost(const BlobVec& top) const {
  LayerCost cost = convolutionCost(*this, geometry_,
                                   static_cast<int>(layer_param_.convolution_param().group()), top);
  cost.operations += ElementwiseCost(top, 0).operations;
  return cost;
}

void FlattenLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  const Blob<float>& in = *bottom[0];
  // Keeps num and folds the rest into channels: 2x3x4x5 becomes 2x60x1x1.
  reshapeOutput(top[0], in.num(), static_cast<int64_t>(in.channels()) * in.height() * in.width(), 1,
                1, *this);
}

void InnerProductLayer<float>::LayerSetUp(const BlobVec& bottom, const BlobVec&) {
  const InnerProductParameter& p = layer_param_.inner_product_param();
  const int n = sizeField(p.num_output(), *this, "num_output");
  const Blob<float>& in = *bottom[0];
  require(in.num() > 0, *this, "empty input");
  const int k = in.count() / in.num();
  std::vector<std::vector<int>> shapes = {{1, 1, n, k}};
  if (p.bias_term()) shapes.push_back({1, 1, 1, n});
  setUpParameters(*this, shapes, &required_counts_);
}

void InnerProductLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  // LayerSetUp does not test num_output for zero by itself; reshapeOutput refuses it as an empty
  // output.
  reshapeOutput(top[0], bottom[0]->num(), layer_param_.inner_product_param().num_output(), 1, 1,
                *this);
}

LayerCost InnerProductLayer<float>::Cost(const BlobVec& top) const {
  WindowGeometry whole;
  whole.kernelH = bottom_shapes()[0].height;
  whole.kernelW = bottom_shapes()[0].width;
  LayerCost cost = convolutionCost(*this, whole, 1, top);
  cost.operations += ElementwiseCost(top, 0).operations;
  return cost;
}

void SplitLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  const Blob<float>& in = *bottom[0];
  for (Blob<float>* t : top) {
    // Compares blob pointers, before this output is touched.
    require(t != bottom[0], *this, "a split cannot compute in place");
    reshapeOutput(t, in.num(), in.channels(), in.height(), in.width(), *this);
  }
}

void SliceLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  const SliceParameter& p = layer_param_.slice_param();
  require(p.slice_dim() <= 1, *this, "slice_dim can only be 0 (num) or 1 (channels)");
  const bool byNum = p.slice_dim() == 0;
  const Blob<float>& in = *bottom[0];
  const int total = byNum ? in.num() : in.channels();
  const int parts = static_cast<int>(top.size());
  std::vector<int64_t> sizes;
  // Slice points are the start offsets of the second and later parts. A dimension of 10 with
  // points 3 and 7 gives sizes 3, 4 and 3. Starting prev at 0 also rules out a first point of 0.
  if (p.slice_point_size() > 0) {
    require(p.slice_point_size() == parts - 1, *this, "one slice point fewer than outputs");
    int64_t prev = 0;
    for (uint32_t point : p.slice_point()) {
      require(point > prev, *this, "slice points must increase");
      sizes.push_back(point - prev);
      prev = point;
    }
    // A last point at or beyond the end makes this zero or negative; the check in the loop below
    // catches it.
    sizes.push_back(total - prev);
  } else {
    // The count rules checked in SetUp guarantee at least two outputs, so parts is not zero here.
    require(total % parts == 0, *this, "outputs must divide the sliced dimension evenly");
    sizes.assign(parts, total / parts);
  }
  // Slices are computed before any output is reshaped, since an output may
  // be the input itself.
  const int n = in.num(), c = in.channels(), h = in.height(), w = in.width();
  for (int i = 0; i < parts; ++i) {
    require(sizes[i] >= 1, *this, "empty slice");
    reshapeOutput(top[i], byNum ? sizes[i] : n, byNum ? c : sizes[i], h, w, *this);
  }
}

}  // namespace caffe
