/*
 * Normalizes each value by a power of the sum of squares around it, taken either over neighbouring
 * channels or over a square window in its own plane. One routine, lrnForward, does the arithmetic
 * for two callers: the model's layer, with settings from its LRNParameter, and an OpenCV dnn
 * layer, with settings from LayerParams. The model's layer checks local_size at set-up, and its
 * later steps rely on that check. OpenCV can create the second layer by name only after
 * registerRuntimeLRN has run.
 */
#include "model/lrn_layer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/shape_utils.hpp>
#include <vector>

#include "model/layer_checks.h"
#include "model/runtime_layers.h"

namespace caffe {

namespace {

// The cast of local_size is unchecked here and relies on LayerSetUp having refused values past
// INT_MAX.
LrnSettings settingsOf(const LRNParameter& p) {
  LrnSettings s;
  s.size = static_cast<int>(p.local_size());
  s.alpha = p.alpha();
  s.beta = p.beta();
  s.k = p.k();
  s.withinChannel = p.norm_region() == LRNParameter::WITHIN_CHANNEL;
  return s;
}

}  // namespace

void LRNLayer<float>::LayerSetUp(const std::vector<Blob<float>*>&,
                                 const std::vector<Blob<float>*>&) {
  const uint32_t size = layer_param_.lrn_param().local_size();
  // An odd size gives the window a centre, with (size - 1) / 2 neighbours on either side. Zero
  // counts as even, so it is refused too and the later division by size is never by zero.
  require(size % 2 == 1, *this, "local_size must be odd");
  // Called for its range check alone; the converted value is not needed.
  sizeField(size, *this, "local_size");
}

void LRNLayer<float>::Reshape(const std::vector<Blob<float>*>& bottom,
                              const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  reshapeOutput(top[0], in.num(), in.channels(), in.height(), in.width(), *this);
}

LayerCost LRNLayer<float>::Cost(const std::vector<Blob<float>*>& top) const {
  const LrnSettings s = settingsOf(layer_param_.lrn_param());
  const BlobShape& in = bottom_shapes()[0];
  const double outputs = ValuesOf(top);
  LayerCost cost = ElementwiseCost(top, 0);
  cost.operations += outputs * kFunctionOperations;
  if (s.withinChannel) {
    // Windows are clipped to the plane, so size 5 on a plane 3 rows high is charged 3 rows.
    const double rows = std::min(s.size, in.height), columns = std::min(s.size, in.width);
    cost.operations += outputs * rows * (columns + kRowOperations) + PlanesIn() * kPlaneOperations;
  } else {
    // Each channel of a window is one pass over the plane, summed into a
    // plane of its own.
    const double window = std::min(s.size, in.channels);
    // One operation per value for each channel in the window, plus a fixed charge for each pass
    // over a plane.
    cost.operations +=
        outputs * window + static_cast<double>(in.num) * in.channels * window * kRowOperations;
    cost.scratchBytes = 4 * int64_t{in.height} * in.width;
  }
  return cost;
}

void LRNLayer<float>::Forward_cpu(const std::vector<Blob<float>*>& bottom,
                                  const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  // In place, the outputs would overwrite inputs that later windows read.
  const std::vector<float> copy(in.cpu_data(), in.cpu_data() + in.count());
  lrnForward(copy.data(), top[0]->mutable_cpu_data(), in.num(), in.channels(), in.height(),
             in.width(), settingsOf(layer_param_.lrn_param()));
}

// in and out must not overlap, because values are written while later windows still read their
// inputs.
void lrnForward(const float* in, float* out, int num, int channels, int height, int width,
                const LrnSettings& s) {
  const int half = (s.size - 1) / 2;
  const std::size_t plane = static_cast<std::size_t>(height) * width;
  if (!s.withinChannel) {
    // The divisor stays the full size even where the window is cut off at the first or last
    // channel.
    const float alphaOverSize = s.alpha / static_cast<float>(s.size);
    // Each position's squares are summed over the window's channels in
    // channel order, a whole plane at a time, so that the channels are read
    // in the order they lie in memory.
    std::vector<float> sum(plane);
    for (int n = 0; n < num; ++n) {
      const float* x = in + static_cast<std::size_t>(n) * channels * plane;
      float* y = out + static_cast<std::size_t>(n) * channels * plane;
      for (int c = 0; c < channels; ++c) {
        // With size 5 and 4 channels, half is 2: channel 0 sums channels 0 to 2, and channel 3
        // sums 1 to 3.
        const int first = std::max(c - half, 0), last = std::min(c + half, channels - 1);
        // The buffer is shared by all channels, so the previous window's sums must be cleared
        // first.
        std::fill(sum.begin(), sum.end(), 0.0f);
        for (int j = first; j <= last; ++j) {
          const float* xj = x + j * plane;
          for (std::size_t i = 0; i < plane; ++i) sum[i] += xj[i] * xj[i];
        }
        for (std::size_t i = 0; i < plane; ++i) {
          const float scale = s.k + alphaOverSize * sum[i];
          y[c * plane + i] = x[c * plane + i] * std::pow(scale, -s.beta);
        }
      }
    }
    return;
  }
  // Caffe averages the squares over the zero-padded n x n window.
  const float area = static_cast<float>(s.size) * static_cast<float>(s.size);
  for (std::size_t p = 0; p < static_cast<std::size_t>(num) * channels; ++p) {
    const float* x = in + p * plane;
    float* y = out + p * plane;
    for (int h = 0; h < height; ++h) {
      for (int w = 0; w < width; ++w) {
        float sum = 0.0f;
        // Positions outside the plane would add only zeros, so they are skipped. A size 3 window
        // at a corner of a larger plane sums 4 values but is still divided by 9.
        for (int i = std::max(h - half, 0); i <= std::min(h + half, height - 1); ++i)
          for (int j = std::max(w - half, 0); j <= std::min(w + half, width - 1); ++j)
            sum += x[i * width + j] * x[i * width + j];
        // The offset is fixed at 1 here; s.k applies only across channels.
        const float scale = sum / area * s.alpha + 1.0f;
        y[h * width + w] = x[h * width + w] * std::pow(scale, -s.beta);
      }
    }
  }
}

namespace {

class RuntimeLRN : public cv::dnn::Layer {
 public:
  explicit RuntimeLRN(const cv::dnn::LayerParams& params) : cv::dnn::Layer(params) {
    // A key absent from params silently takes the default given here.
    s_.size = params.get<int>("local_size", 5);
    s_.alpha = params.get<float>("alpha", 1.0f);
    s_.beta = params.get<float>("beta", 0.75f);
    s_.k = params.get<float>("k", 1.0f);
    s_.withinChannel = params.get<bool>("within_channel", false);
  }

  static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params) {
    return cv::makePtr<RuntimeLRN>(params);
  }

  bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                       std::vector<cv::dnn::MatShape>& outputs,
                       std::vector<cv::dnn::MatShape>&) const override {
    // forward reads four dimensions by index, so any other rank is refused before it runs.
    if (inputs.at(0).size() != 4) throw std::runtime_error("LRN needs a 4-D input");
    outputs.assign(1, inputs[0]);
    // Returning false tells OpenCV that this layer cannot work in place, which matters because
    // forward, unlike Forward_cpu, takes no copy of its input.
    return false;  // outputs read their neighbours' inputs
  }

  void forward(cv::InputArrayOfArrays inputsArr, cv::OutputArrayOfArrays outputsArr,
               cv::OutputArrayOfArrays) override {
    std::vector<cv::Mat> inputs, outputs;
    inputsArr.getMatVector(inputs);
    outputsArr.getMatVector(outputs);
    const cv::Mat& in = inputs[0];
    lrnForward(in.ptr<float>(), outputs[0].ptr<float>(), in.size[0], in.size[1], in.size[2],
               in.size[3], s_);
  }

  int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                 const std::vector<cv::dnn::MatShape>&) const override {
    return static_cast<int64>(cv::dnn::total(inputs.at(0))) * s_.size * 2;
  }

 private:
  LrnSettings s_;
};

}  // namespace

void registerRuntimeLRN() { cv::dnn::LayerFactory::registerLayer(kRuntimeLRN, RuntimeLRN::create); }

}  // namespace caffe
