#include "model/pooling_layer.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <vector>

#include "model/layer_checks.h"
#include "model/runtime_layers.h"

namespace caffe {

void PoolingLayer<float>::LayerSetUp(const BlobVec& bottom, const BlobVec&) {
  const PoolingParameter& p = layer_param_.pooling_param();
  if (p.global_pooling()) {
    // An explicit kernel would contradict global pooling, whose window is taken from the input
    // below.
    require(!(p.has_kernel_size() || p.has_kernel_h() || p.has_kernel_w()), *this,
            "global pooling takes no kernel size");
  }
  geometry_ = resolveWindow(p, *this, p.global_pooling());
  if (p.global_pooling()) {
    // The window covers the whole input, so with pad 0 and stride 1 pooledSize gives (h - h) / 1 +
    // 1 = 1 in each direction.
    geometry_.kernelH = bottom[0]->height();
    geometry_.kernelW = bottom[0]->width();
    require(geometry_.padH == 0 && geometry_.padW == 0 && geometry_.strideH == 1 &&
                geometry_.strideW == 1,
            *this, "global pooling takes pad 0 and stride 1");
  }
  // Caffe computes no stochastic pooling on the CPU.
  require(p.pool() == PoolingParameter::MAX || p.pool() == PoolingParameter::AVE, *this,
          "only MAX and AVE pooling");
  // With the pad smaller than the kernel, the first window, which starts at -pad, still reaches at
  // least one input value.
  if (geometry_.padH != 0 || geometry_.padW != 0) {
    require(geometry_.padH < geometry_.kernelH && geometry_.padW < geometry_.kernelW, *this,
            "pad must be smaller than the kernel");
  }
}

// Rounding up lets a last, partial window count: size 6, kernel 3, stride 2, no pad gives
// ceil(1.5) + 1 = 3 windows, the last starting at 4 and covering two values. 2LL widens the sum to
// 64 bits before anything can overflow an int.
int64_t pooledSize(int64_t size, int pad, int kernel, int stride, bool padded) {
  int64_t pooled =
      static_cast<int64_t>(std::ceil(static_cast<float>(size + 2LL * pad - kernel) / stride)) + 1;
  // The last window starts at (pooled - 1) * stride - pad, and it is dropped if that is at or past
  // size. Size 3, pad 1, kernel 2, stride 2 first gives 3; the third window would start at 3, so 2
  // remain.
  if (padded && (pooled - 1) * stride >= size + pad) --pooled;
  return pooled;
}

void PoolingLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  const Blob<float>& in = *bottom[0];
  const WindowGeometry& g = geometry_;
  const bool padded = g.padH != 0 || g.padW != 0;
  const int64_t ph = pooledSize(in.height(), g.padH, g.kernelH, g.strideH, padded);
  const int64_t pw = pooledSize(in.width(), g.padW, g.kernelW, g.strideW, padded);
  // The mask, when there is a second top, has the same shape as the values.
  for (Blob<float>* t : top) reshapeOutput(t, in.num(), in.channels(), ph, pw, *this);
}

namespace {

// One pooled row or column: its window clipped to the input, and the extent
// of the window clipped only to the padded input, by which AVE divides.
// Starts, ends and extents are formed in 64 bits: with a kernel, pad or
// stride near 2^31 they pass the int range, though every index into the
// input stays inside it.
struct WindowSpan {
  int begin, end;
  int64_t extent;
};

}  // namespace

LayerCost PoolingLayer<float>::Cost(const BlobVec& top) const {
  const BlobShape& in = bottom_shapes()[0];
  const double rows = std::min(geometry_.kernelH, in.height);
  const double columns = std::min(geometry_.kernelW, in.width);
  LayerCost cost = PlanewiseCost(top, 0);
  cost.operations += static_cast<double>(top[0]->count()) * rows * (columns + kRowOperations);
  // The windows of every pooled row and column.
  cost.scratchBytes =
      static_cast<int64_t>(sizeof(WindowSpan)) * (int64_t{top[0]->height()} + top[0]->width());
  return cost;
}

void PoolingLayer<float>::Forward_cpu(const BlobVec& bottom, const BlobVec& top) {
  const Blob<float>& in = *bottom[0];
  const Blob<float>& out = *top[0];
  // Batch and channels are flattened into num * channels independent planes.
  poolingForward(in.cpu_data(), top[0]->mutable_cpu_data(),
                 top.size() > 1 ? top[1]->mutable_cpu_data() : nullptr, in.num() * in.channels(),
                 in.height(), in.width(), out.height(), out.width(), geometry_,
                 layer_param_.pooling_param().pool() == PoolingParameter::MAX);
}

namespace {

std::vector<WindowSpan> windowSpans(int pooled, int size, int kernel, int stride, int pad) {
  std::vector<WindowSpan> spans(static_cast<std::size_t>(pooled));
  for (int i = 0; i < pooled; ++i) {
    const int64_t start = int64_t{i} * stride - pad;
    const int64_t padEnd = std::min(start + kernel, int64_t{size} + pad);
    spans[i] = {static_cast<int>(std::clamp<int64_t>(start, 0, size)),
                static_cast<int>(std::clamp<int64_t>(padEnd, 0, size)), padEnd - start};
  }
  return spans;
}

// Input row h into the outputs of one pooled row, each window's columns
// left to right. A value is taken only when greater, so the first maximum
// wins; mask, when given, receives its index within the plane.
void maxOfRow(const float* xh, int h, int width, const std::vector<WindowSpan>& cols, float* yh,
              float* mh) {
  for (std::size_t pw = 0; pw < cols.size(); ++pw) {
    float best = yh[pw];
    int at = -1;
    for (int w = cols[pw].begin; w < cols[pw].end; ++w) {
      if (xh[w] > best) {
        best = xh[w];
        at = w;
      }
    }
    yh[pw] = best;
    if (mh && at >= 0) mh[pw] = static_cast<float>(h * width + at);
  }
}

void sumOfRow(const float* xh, const std::vector<WindowSpan>& cols, float* yh) {
  for (std::size_t pw = 0; pw < cols.size(); ++pw) {
    float sum = yh[pw];
    for (int w = cols[pw].begin; w < cols[pw].end; ++w) sum += xh[w];
    yh[pw] = sum;
  }
}

// One plane, its input read row by row in memory order, each row into every
// window that holds it: each output still visits its window's rows top down
// and each row left to right, so it sums and compares in the same order as
// window by window, while a window that runs down one column would read
// every value from a new line and page. The windows' starts and ends never
// decrease, so those that hold input row h are the pooled rows [first,
// last); a window wholly past the input holds none.
template <bool kMax>
void poolPlane(const float* x, float* y, float* m, int height, int width,
               const std::vector<WindowSpan>& rows, const std::vector<WindowSpan>& cols) {
  const int pooledH = static_cast<int>(rows.size());
  const std::size_t pooledW = cols.size();
  // A pooled row starts as an empty window: MAX's -FLT_MAX and index -1,
  // AVE's empty sum.
  auto begin = [&](int ph) {
    std::fill_n(y + ph * pooledW, pooledW, kMax ? -FLT_MAX : 0.0f);
    if (m) std::fill_n(m + ph * pooledW, pooledW, -1.0f);
  };
  // AVE divides by the window's area clipped to the padded input, in double:
  // exact wherever Caffe's int product fits, and no overflow where two
  // extents near 2^31 would pass even 2^63.
  auto end = [&](int ph) {
    if (kMax) return;
    float* yh = y + ph * pooledW;
    for (std::size_t pw = 0; pw < pooledW; ++pw)
      yh[pw] /= static_cast<float>(static_cast<double>(rows[ph].extent) * cols[pw].extent);
  };
  int first = 0, last = 0;
  for (int h = 0; h < height; ++h) {
    for (; last < pooledH && rows[last].begin <= h; ++last) begin(last);
    for (; first < last && rows[first].end <= h; ++first) end(first);
    const float* xh = x + static_cast<std::size_t>(h) * width;
    for (int ph = first; ph < last; ++ph) {
      if (kMax) {
        maxOfRow(xh, h, width, cols, y + ph * pooledW, m ? m + ph * pooledW : nullptr);
      } else {
        sumOfRow(xh, cols, y + ph * pooledW);
      }
    }
  }
  for (; last < pooledH; ++last) begin(last);
  for (; first < pooledH; ++first) end(first);
}

}  // namespace

void poolingForward(const float* in, float* out, float* mask, int planes, int height, int width,
                    int pooledH, int pooledW, const WindowGeometry& g, bool max) {
  // The windows are the same in every plane: resolve them once.
  const std::vector<WindowSpan> rows = windowSpans(pooledH, height, g.kernelH, g.strideH, g.padH);
  const std::vector<WindowSpan> cols = windowSpans(pooledW, width, g.kernelW, g.strideW, g.padW);
  const std::size_t inPlane = static_cast<std::size_t>(height) * width;
  const std::size_t outPlane = static_cast<std::size_t>(pooledH) * pooledW;
  for (int p = 0; p < planes; ++p) {
    const float* x = in + p * inPlane;
    float* y = out + p * outPlane;
    float* m = mask ? mask + p * outPlane : nullptr;
    if (max) {
      poolPlane<true>(x, y, m, height, width, rows, cols);
    } else {
      poolPlane<false>(x, y, m, height, width, rows, cols);
    }
  }
}

namespace {

class RuntimePooling : public cv::dnn::Layer {
 public:
  explicit RuntimePooling(const cv::dnn::LayerParams& params)
      : cv::dnn::Layer(params),
        max_(params.get<bool>("max", true)),
        outputs_(params.get<int>("top_count", 1)) {
    // The kernel sizes have no default, so the runtime raises an error when one is missing; pad
    // and stride fall back to 0 and 1.
    g_.kernelH = params.get<int>("kernel_h");
    g_.kernelW = params.get<int>("kernel_w");
    g_.padH = params.get<int>("pad_h", 0);
    g_.padW = params.get<int>("pad_w", 0);
    g_.strideH = params.get<int>("stride_h", 1);
    g_.strideW = params.get<int>("stride_w", 1);
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimePooling>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    const cv::dnn::MatShape& in = inputs.at(0);
    if (in.size() != 4) throw std::runtime_error("pooling needs a 4-D input");
    const bool padded = g_.padH != 0 || g_.padW != 0;
    const int64_t ph = pooledSize(in[2], g_.padH, g_.kernelH, g_.strideH, padded);
    const int64_t pw = pooledSize(in[3], g_.padW, g_.kernelW, g_.strideW, padded);
    // The check runs on the 64-bit sizes, before the casts to int below could cut them. A kernel
    // larger than the padded input can bring a size under 1: size 2, kernel 5, stride 1 gives -2.
    if (ph < 1 || pw < 1 || ph > INT_MAX || pw > INT_MAX)
      throw std::runtime_error("pooling leaves no output");
    // With top_count 2 the second output is the mask, which forward recognises by the number of
    // outputs.
    outputs.assign(outputs_,
                   cv::dnn::MatShape{in[0], in[1], static_cast<int>(ph), static_cast<int>(pw)});
    return false;
  }

  void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    const cv::Mat& in = inputs[0];
    cv::Mat& out = outputs[0];
    poolingForward(in.ptr<float>(), out.ptr<float>(),
                   outputs.size() > 1 ? outputs[1].ptr<float>() : nullptr, in.size[0] * in.size[1],
                   in.size[2], in.size[3], out.size[2], out.size[3], g_, max_);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>&,
                 const std::vector<cv::dnn::MatShape>& outputs) const override {
    // In double: a kernel near 2^31 in both directions passes 2^63.
    const double flops =
        static_cast<double>(cv::dnn::total(outputs.at(0))) * g_.kernelH * g_.kernelW;
    return flops < 9.0e18 ? static_cast<int64>(flops) : std::numeric_limits<int64>::max();
  }

 private:
  WindowGeometry g_;
  bool max_;
  int outputs_;
};

}  // namespace

// Must run before the runtime creates a layer of this type, since it looks the constructor up by
// name.
void registerRuntimePooling() {
  cv::dnn::LayerFactory::registerLayer(kRuntimePooling, RuntimePooling::create);
}

}  // namespace caffe
