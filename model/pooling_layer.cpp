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
    require(!(p.has_kernel_size() || p.has_kernel_h() || p.has_kernel_w()), *this,
            "global pooling takes no kernel size");
  }
  geometry_ = resolveWindow(p, *this, p.global_pooling());
  if (p.global_pooling()) {
    geometry_.kernelH = bottom[0]->height();
    geometry_.kernelW = bottom[0]->width();
    require(geometry_.padH == 0 && geometry_.padW == 0 && geometry_.strideH == 1 &&
                geometry_.strideW == 1,
            *this, "global pooling takes pad 0 and stride 1");
  }
  // Caffe computes no stochastic pooling on the CPU.
  require(p.pool() == PoolingParameter::MAX || p.pool() == PoolingParameter::AVE, *this,
          "only MAX and AVE pooling");
  if (geometry_.padH != 0 || geometry_.padW != 0) {
    require(geometry_.padH < geometry_.kernelH && geometry_.padW < geometry_.kernelW, *this,
            "pad must be smaller than the kernel");
  }
}

int64_t pooledSize(int64_t size, int pad, int kernel, int stride, bool padded) {
  int64_t pooled =
      static_cast<int64_t>(std::ceil(static_cast<float>(size + 2LL * pad - kernel) / stride)) + 1;
  if (padded && (pooled - 1) * stride >= size + pad) --pooled;
  return pooled;
}

void PoolingLayer<float>::Reshape(const BlobVec& bottom, const BlobVec& top) {
  const Blob<float>& in = *bottom[0];
  const WindowGeometry& g = geometry_;
  const bool padded = g.padH != 0 || g.padW != 0;
  const int64_t ph = pooledSize(in.height(), g.padH, g.kernelH, g.strideH, padded);
  const int64_t pw = pooledSize(in.width(), g.padW, g.kernelW, g.strideW, padded);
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
  LayerCost cost = ElementwiseCost(top, 0);
  cost.operations += static_cast<double>(top[0]->count()) * rows * (columns + kRowOperations);
  // The windows of every pooled row and column.
  cost.scratchBytes =
      static_cast<int64_t>(sizeof(WindowSpan)) * (int64_t{top[0]->height()} + top[0]->width());
  return cost;
}

void PoolingLayer<float>::Forward_cpu(const BlobVec& bottom, const BlobVec& top) {
  const Blob<float>& in = *bottom[0];
  const Blob<float>& out = *top[0];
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
    // A window wholly outside the input keeps these: MAX's -FLT_MAX and
    // index -1, AVE's empty sum.
    std::fill(y, y + outPlane, max ? -FLT_MAX : 0.0f);
    if (m) std::fill(m, m + outPlane, -1.0f);
    // The input is read row by row in memory order, each row into every
    // window that holds it: each output still visits its window's rows top
    // down and each row left to right, so it sums and compares in the same
    // order as window by window, while a window that runs down one column
    // would read every value from a new line and page. The pooled rows whose
    // windows hold input row h are [first, last): the windows' starts and
    // ends never decrease.
    int first = 0, last = 0;
    for (int h = 0; h < height; ++h) {
      while (first < pooledH && rows[first].end <= h) ++first;
      while (last < pooledH && rows[last].begin <= h) ++last;
      const float* xh = x + static_cast<std::size_t>(h) * width;
      for (int ph = first; ph < last; ++ph) {
        float* yh = y + static_cast<std::size_t>(ph) * pooledW;
        float* mh = m ? m + static_cast<std::size_t>(ph) * pooledW : nullptr;
        for (int pw = 0; pw < pooledW; ++pw) {
          const WindowSpan& c = cols[pw];
          if (max) {
            // A value is taken only when greater, so the first maximum wins.
            float best = yh[pw];
            int at = -1;
            for (int w = c.begin; w < c.end; ++w) {
              if (xh[w] > best) {
                best = xh[w];
                at = w;
              }
            }
            yh[pw] = best;
            if (mh && at >= 0) mh[pw] = static_cast<float>(h * width + at);
            continue;
          }
          float sum = yh[pw];
          for (int w = c.begin; w < c.end; ++w) sum += xh[w];
          yh[pw] = sum;
        }
      }
    }
    if (max) continue;
    for (int ph = 0; ph < pooledH; ++ph) {
      float* yh = y + static_cast<std::size_t>(ph) * pooledW;
      // The area in double: exact wherever Caffe's int product fits, and
      // no overflow where two extents near 2^31 would pass even 2^63.
      for (int pw = 0; pw < pooledW; ++pw)
        yh[pw] /= static_cast<float>(static_cast<double>(rows[ph].extent) * cols[pw].extent);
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
    if (ph < 1 || pw < 1 || ph > INT_MAX || pw > INT_MAX)
      throw std::runtime_error("pooling leaves no output");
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

void registerRuntimePooling() {
  cv::dnn::LayerFactory::registerLayer(kRuntimePooling, RuntimePooling::create);
}

}  // namespace caffe
