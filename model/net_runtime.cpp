// Builds the runtime network from the layers as built: one runtime layer
// per layer, in order, with the layer's Caffe parameters translated.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <opencv2/dnn/shape_utils.hpp>
#include <stdexcept>

#include "model/convolution_plan.h"
#include "model/layer_checks.h"
#include "model/layers.h"
#include "model/net_impl.h"
#include "model/pooling_layer.h"
#include "model/runtime_layers.h"

namespace caffe {

Nchw nchwOf(const std::vector<int>& shape) {
  Nchw s;
  if (!shape.empty()) s.num = shape[0];
  if (shape.size() > 1) s.channels = shape[1];
  for (size_t d = 2; d < shape.size(); ++d) s.spatial *= shape[d];
  return s;
}

Nchw nchwOf(const cv::Mat& m) { return nchwOf(std::vector<int>(m.size.p, m.size.p + m.dims)); }

bool RuntimeInPlaceLayer::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, const int,
                                          std::vector<cv::dnn::MatShape>& outputs,
                                          std::vector<cv::dnn::MatShape>&) const {
  outputs.assign(1, inputs.at(0));
  return true;
}

void RuntimeInPlaceLayer::forward(cv::InputArrayOfArrays inputsArr,
                                  cv::OutputArrayOfArrays outputsArr, cv::OutputArrayOfArrays) {
  std::vector<cv::Mat> inputs, outputs;
  inputsArr.getMatVector(inputs);
  outputsArr.getMatVector(outputs);
  run(inputs.at(0), outputs.at(0));
}

void registerRuntimeLayers() {
  // The runtime refuses a type registered twice, so each is registered once
  // for the process; one whose registration failed (memory ran out) is tried
  // again by the next build.
  using Registration = void (*)();
  static constexpr Registration kRegistrations[] = {
      registerRuntimePReLU,     registerRuntimeArgMax,
      registerRuntimeThreshold, registerRuntimeMVN,
      registerRuntimePooling,   registerRuntimePower,
      registerRuntimeLRN,       registerRuntimeEltwise,
      registerRuntimeSoftmax,   registerRuntimePairedConvolution};
  constexpr size_t kCount = sizeof kRegistrations / sizeof kRegistrations[0];
  static std::mutex lock;
  static bool registered[kCount] = {};
  std::lock_guard<std::mutex> guard(lock);
  for (size_t i = 0; i < kCount; ++i) {
    if (registered[i]) continue;
    kRegistrations[i]();
    registered[i] = true;
  }
}

namespace {

// The first count values of blob, as a runtime array of the given shape.
cv::Mat parameterMat(const Blob<float>& blob, std::vector<int> shape) {
  cv::Mat out(static_cast<int>(shape.size()), shape.data(), CV_32F);
  // An empty array has no memory to copy into, and an empty blob none to copy from.
  if (out.total() > 0) std::memcpy(out.ptr<float>(), blob.cpu_data(), out.total() * sizeof(float));
  return out;
}

cv::dnn::DictValue intArray(const std::vector<int>& values) {
  return cv::dnn::DictValue::arrayInt(values.data(), static_cast<int>(values.size()));
}

void setWindow(cv::dnn::LayerParams& lp, const WindowGeometry& g) {
  lp.set("kernel_h", g.kernelH);
  lp.set("kernel_w", g.kernelW);
  lp.set("pad_h", g.padH);
  lp.set("pad_w", g.padW);
  lp.set("stride_h", g.strideH);
  lp.set("stride_w", g.strideW);
}

// The runtime's convolution forms int offsets into the padded input: a
// window's rows may start in the top padding and end below the last
// channel, its columns run from the left padding to the right. An input
// whose offsets pass INT_MAX does not fit it, nor one whose padded height
// or width does (Caffe's own int arithmetic overflows there). Each factor is
// within INT_MAX before it is multiplied, so nothing here passes 2^63.
void requireRuntimeConvolutionFits(const WindowGeometry& g, const BlobShape& in,
                                   const Layer<float>& layer) {
  const int64_t paddedH = int64_t{in.height} + 2LL * g.padH;
  const int64_t paddedW = int64_t{in.width} + 2LL * g.padW;
  require(paddedH <= INT_MAX && paddedW <= INT_MAX, layer, "padded input too large");
  const int64_t rows = (int64_t{in.channels} + 1) * in.height + 2LL * g.padH;
  require(rows <= INT_MAX && rows * in.width + paddedW <= INT_MAX, layer,
          "padded input too large for the runtime's convolution");
}

// A convolution in the runtime's terms, as Caffe computes it, its kernel cut
// to the padded input.
void setConvolution(cv::dnn::LayerParams& lp, const WindowGeometry& g, const BlobShape& in,
                    const Blob<float>& weights, int numOutput, int group, const Blob<float>* bias,
                    const Layer<float>& layer) {
  requireRuntimeConvolutionFits(g, in, layer);
  const WindowGeometry cut = runtimeWindow(g, in);
  const int kernelH = cut.kernelH, kernelW = cut.kernelW;
  setWindow(lp, cut);
  lp.set("num_output", numOutput);
  lp.set("group", group);
  lp.set("bias_term", bias != nullptr);
  const int channels = in.channels / group;
  const std::vector<int> shape = {numOutput, channels, kernelH, kernelW};
  cv::Mat w(4, shape.data(), CV_32F);
  const float* from = weights.cpu_data();
  float* to = w.ptr<float>();
  const int64_t filters = int64_t{numOutput} * channels;
  for (int64_t o = 0; o < filters; ++o)
    for (int i = 0; i < kernelH; ++i)
      for (int j = 0; j < kernelW; ++j)
        *to++ = from[(static_cast<size_t>(o) * g.kernelH + i) * g.kernelW + j];
  lp.blobs.push_back(w);
  if (bias) lp.blobs.push_back(parameterMat(*bias, {1, numOutput}));
}

// The translation table: Caffe's parameters in the runtime's terms. The
// inputs are taken as the layer's set-up found them.
cv::dnn::LayerParams translate(const Layer<float>& layer, const std::vector<Blob<float>*>& top) {
  const LayerParameter& p = layer.layer_param();
  const std::vector<BlobShape>& bottom = layer.bottom_shapes();
  const std::vector<std::shared_ptr<Blob<float>>>& blobs = layer.blobs();
  cv::dnn::LayerParams lp;
  switch (p.type()) {
    case LayerParameter_LayerType_ABSVAL:
      lp.type = "AbsVal";
      break;
    case LayerParameter_LayerType_BNLL:
      lp.type = "BNLL";
      break;
    case LayerParameter_LayerType_SIGMOID:
      lp.type = "Sigmoid";
      break;
    case LayerParameter_LayerType_TANH:
      lp.type = "TanH";
      break;
    case LayerParameter_LayerType_RELU:
      lp.type = "ReLU";
      lp.set("negative_slope", p.relu_param().negative_slope());
      break;
    case LayerParameter_LayerType_POWER:
      lp.type = kRuntimePower;
      lp.set("power", p.power_param().power());
      lp.set("scale", p.power_param().scale());
      lp.set("shift", p.power_param().shift());
      break;
    case LayerParameter_LayerType_CONCAT:
      lp.type = "Concat";
      lp.set("axis", static_cast<int>(p.concat_param().concat_dim()));
      break;
    case LayerParameter_LayerType_SLICE: {
      lp.type = "Slice";
      const bool byNum = p.slice_param().slice_dim() == 0;
      lp.set("axis", byNum ? 0 : 1);
      // The points as set-up resolved them, so that the runtime never has to
      // guess the number of parts.
      std::vector<int> points;
      int at = 0;
      for (size_t i = 0; i + 1 < top.size(); ++i) {
        at += byNum ? top[i]->num() : top[i]->channels();
        points.push_back(at);
      }
      lp.set("slice_point", intArray(points));
      break;
    }
    case LayerParameter_LayerType_SPLIT:
      lp.type = "Split";
      lp.set("top_count", static_cast<int>(top.size()));
      break;
    case LayerParameter_LayerType_FLATTEN:
      // The runtime's Flatten gives N x K; Caffe's later layers see N x K x 1 x 1.
      lp.type = "Reshape";
      lp.set("dim", intArray({top[0]->num(), top[0]->channels(), 1, 1}));
      break;
    case LayerParameter_LayerType_SOFTMAX:
      lp.type = kRuntimeSoftmax;
      break;
    case LayerParameter_LayerType_ELTWISE: {
      lp.type = kRuntimeEltwise;
      const EltwiseParameter& e = p.eltwise_param();
      lp.set("operation", static_cast<int>(e.operation()));
      // Caffe ignores coefficients of MAX (and refuses them for PROD).
      if (e.operation() == EltwiseParameter::SUM && e.coeff_size() > 0) {
        std::vector<double> coeff(e.coeff().begin(), e.coeff().end());
        lp.set("coeff",
               cv::dnn::DictValue::arrayReal(coeff.data(), static_cast<int>(coeff.size())));
      }
      break;
    }
    case LayerParameter_LayerType_LRN: {
      lp.type = kRuntimeLRN;
      const LRNParameter& l = p.lrn_param();
      lp.set("local_size", static_cast<int>(l.local_size()));
      lp.set("alpha", l.alpha());
      lp.set("beta", l.beta());
      lp.set("k", l.k());
      lp.set("within_channel", l.norm_region() == LRNParameter::WITHIN_CHANNEL);
      break;
    }
    case LayerParameter_LayerType_POOLING:
      lp.type = kRuntimePooling;
      lp.set("max", p.pooling_param().pool() == PoolingParameter::MAX);
      lp.set("top_count", static_cast<int>(top.size()));
      setWindow(lp, static_cast<const PoolingLayer<float>&>(layer).geometry());
      break;
    case LayerParameter_LayerType_CONVOLUTION: {
      const ConvolutionParameter& c = p.convolution_param();
      lp.type = bottom.size() > 1 ? kRuntimePairedConvolution : "Convolution";
      setConvolution(lp, static_cast<const ConvolutionLayer<float>&>(layer).geometry(), bottom[0],
                     *blobs[0], static_cast<int>(c.num_output()), static_cast<int>(c.group()),
                     c.bias_term() ? blobs[1].get() : nullptr, layer);
      break;
    }
    case LayerParameter_LayerType_INNER_PRODUCT: {
      // A convolution whose kernel is the whole input computes the inner
      // product and, unlike the runtime's InnerProduct, keeps four axes.
      const InnerProductParameter& ip = p.inner_product_param();
      WindowGeometry whole;
      whole.kernelH = bottom[0].height;
      whole.kernelW = bottom[0].width;
      lp.type = "Convolution";
      setConvolution(lp, whole, bottom[0], *blobs[0], static_cast<int>(ip.num_output()), 1,
                     ip.bias_term() ? blobs[1].get() : nullptr, layer);
      break;
    }
    case LayerParameter_LayerType_PRELU: {
      lp.type = kRuntimePReLU;
      const bool shared = p.prelu_param().channel_shared();
      lp.set("channel_shared", shared);
      lp.blobs.push_back(parameterMat(*blobs[0], {1, shared ? 1 : bottom[0].channels}));
      break;
    }
    case LayerParameter_LayerType_ARGMAX:
      lp.type = kRuntimeArgMax;
      lp.set("top_k", static_cast<int>(p.argmax_param().top_k()));
      lp.set("out_max_val", p.argmax_param().out_max_val());
      break;
    case LayerParameter_LayerType_THRESHOLD:
      lp.type = kRuntimeThreshold;
      lp.set("threshold", p.threshold_param().threshold());
      break;
    case LayerParameter_LayerType_MVN:
      lp.type = kRuntimeMVN;
      lp.set("normalize_variance", p.mvn_param().normalize_variance());
      lp.set("across_channels", p.mvn_param().across_channels());
      break;
    default:
      throw std::logic_error("layer type without a runtime translation");
  }
  return lp;
}

}  // namespace

void Net<float>::Impl::buildRuntime() {
  registerRuntimeLayers();
  hasRuntime = false;
  // Blobs may point into the last pass's outputs, which go with the old
  // runtime network: they fall back to their own memory.
  for (const std::shared_ptr<Blob<float>>& blob : blobs) blob->ShareExternal(nullptr, nullptr);
  runtime.reset();
  requested.clear();
  requestedBlob.clear();
  results.clear();
  runtimeInputs.clear();
  runtimeInputNames.clear();
  lastRuntimeLayer.clear();
  if (layers.empty()) return;  // nothing to compute: outputs are the inputs
  checkBudgets();

  cv::dnn::Net net;
  net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
  net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
  // With fusion on, the runtime may fold a layer into the next, and a folded
  // layer's output, asked for by name, is not what the layer computed.
  net.enableFusion(false);

  // The runtime insists that every input it is given be read, so it is given
  // only the inputs that some layer reads before any layer overwrites them.
  std::vector<int> inputOf(blobs.size(), -1);
  for (size_t k = 0; k < inputIds.size(); ++k) inputOf[inputIds[k]] = static_cast<int>(k);
  std::vector<bool> read(inputIds.size(), false);
  std::vector<bool> written(blobs.size(), false);
  for (size_t i = 0; i < layers.size(); ++i) {
    for (int b : bottomIds[i])
      if (inputOf[b] >= 0 && !written[b]) read[inputOf[b]] = true;
    for (int b : topIds[i]) written[b] = true;
  }
  std::vector<std::pair<int, int>> pin(blobs.size(), {-1, -1});         // runtime (layer, output)
  std::vector<std::pair<int, int>> lastWriter(blobs.size(), {-1, -1});  // (layer index, top)
  std::vector<cv::dnn::MatShape> inputShapes;
  for (size_t k = 0; k < inputIds.size(); ++k) {
    if (!read[k]) continue;
    pin[inputIds[k]] = {0, static_cast<int>(runtimeInputs.size())};
    runtimeInputs.push_back(static_cast<int>(k));
    runtimeInputNames.push_back("input" + std::to_string(k));
    const Blob<float>& in = *inputs[k];
    inputShapes.push_back({in.num(), in.channels(), in.height(), in.width()});
  }
  net.setInputsNames(runtimeInputNames);

  for (size_t i = 0; i < layers.size(); ++i) {
    cv::dnn::LayerParams lp = translate(*layers[i], topVecs[i]);
    lp.name = "layer" + std::to_string(i);
    const int id = net.addLayer(lp.name, lp.type, lp);
    if (id != static_cast<int>(i) + 1) throw std::logic_error("runtime layer ids out of step");
    for (size_t j = 0; j < bottomIds[i].size(); ++j) {
      const std::pair<int, int>& from = pin[bottomIds[i][j]];
      net.connect(from.first, from.second, id, static_cast<int>(j));
    }
    for (size_t j = 0; j < topIds[i].size(); ++j) {
      pin[topIds[i][j]] = {id, static_cast<int>(j)};
      lastWriter[topIds[i][j]] = {static_cast<int>(i), static_cast<int>(j)};
    }
  }
  lastRuntimeLayer = "layer" + std::to_string(layers.size() - 1);

  // The runtime hands out a layer's first output by the layer's name; the
  // other outputs of a layer are asked for through an identity layer each,
  // added after all the real ones so that the ids stay in step.
  for (size_t b = 0; b < blobs.size(); ++b) {
    const std::pair<int, int>& w = lastWriter[b];
    if (w.first < 0) continue;  // an input no layer wrote: its data is ours
    cv::String name = "layer" + std::to_string(w.first);
    if (w.second > 0) {
      name += "_out" + std::to_string(w.second);
      cv::dnn::LayerParams tap;
      tap.name = name;
      tap.type = "Identity";
      const int id = net.addLayer(tap.name, tap.type, tap);
      net.connect(w.first + 1, w.second, id, 0);
    }
    requested.push_back(name);
    requestedBlob.push_back(static_cast<int>(b));
  }

  // Shape inference up front: a layer the runtime cannot shape fails the
  // load here rather than in the first forward pass.
  std::vector<int> ids;
  std::vector<std::vector<cv::dnn::MatShape>> inShapes, outShapes;
  net.getLayersShapes(inputShapes, ids, inShapes, outShapes);
  for (size_t n = 0; n < ids.size(); ++n) {
    const int i = ids[n] - 1;
    if (i < 0 || i >= static_cast<int>(layers.size())) continue;
    if (outShapes[n].size() < topVecs[i].size())
      throw std::runtime_error("layer \"" + layerNames[i] + "\": runtime gives too few outputs");
    for (size_t j = 0; j < topVecs[i].size(); ++j) {
      const Blob<float>& top = *topVecs[i][j];
      if (outShapes[n][j] !=
          cv::dnn::MatShape{top.num(), top.channels(), top.height(), top.width()})
        throw std::runtime_error("layer \"" + layerNames[i] +
                                 "\": runtime output shape differs from Caffe's");
    }
  }
  runtime = std::make_unique<cv::dnn::Net>(net);
  hasRuntime = true;
}

}  // namespace caffe
