#include "tools/reference_model/reference_model.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "model/caffe.pb.h"

namespace cadrix {
namespace refmodel {

const char* const kDeployFileName = "cadrix_saliency_deploy.prototxt";
const char* const kTrainFileName = "cadrix_saliency_train";

namespace {

using caffe::BlobProto;
using caffe::LayerParameter;
using caffe::NetParameter;

// The engine's input: mean-subtracted B, G, R planes of a 112 x 112 image.
constexpr int kInputSide = 112;
constexpr float kMeanB = 104.0f;
constexpr float kMeanG = 117.0f;
constexpr float kMeanR = 123.0f;

// The map is read at 28 x 28, so the features are pooled down to it in two octaves.
constexpr int kMapSide = 28;

// Feature channels: intensity, red-green and blue-yellow opponency.
constexpr int kFeatures = 3;
// Broadly tuned channels before opponency: intensity, red, green, blue, yellow.
constexpr int kTuned = 5;

// Gaussian scales of the pyramid, in map cells. Every pair (centre, surround) with the centre
// finer than the surround gives one centre-surround difference per feature.
constexpr double kScales[] = {1.0, 2.0, 4.0, 8.0};
constexpr int kScaleCount = 4;
constexpr int kPairCount = kScaleCount * (kScaleCount - 1) / 2;
// Kernels reach three sigmas, but never further than the map itself.
constexpr double kKernelReachSigmas = 3.0;
constexpr int kMaxRadius = kMapSide - 1;

// Smoothing of the conspicuity maps before they are summed, in cells.
constexpr double kConspicuitySigma = 1.0;

// The summed saliency is expressed in units of this contrast (pixel levels of one feature,
// averaged over the scale pairs). A map of ones normalised together with the saliency stands for
// that much contrast everywhere, so a nearly flat image is measured against it and its noise is
// not magnified into peaks.
constexpr double kNoiseContrast = 2.0;

// Centre prior: a map of ones blurred with zero padding, shaped to 1 at the centre and this much
// in the corners.
constexpr double kPriorSigma = 10.0;
constexpr double kPriorCorner = 0.6;

// Below-average normalised saliency is damped rather than cut.
constexpr float kNegativeSlope = 0.25f;

// The normalised saliency maps to 0.5 at this z-score; kGain sets how fast the map reaches 0 and
// 1 around it. A flat image normalises to exactly -1 everywhere.
constexpr double kSalientZ = 2.0;
constexpr double kGain = 2.0;

struct Shape {
  int num, channels, height, width;
};

BlobProto* addBlob(LayerParameter* entry, Shape shape, const std::vector<float>& data) {
  BlobProto* blob = entry->add_blobs();
  blob->set_num(shape.num);
  blob->set_channels(shape.channels);
  blob->set_height(shape.height);
  blob->set_width(shape.width);
  for (float value : data) blob->add_data(value);
  return blob;
}

// Normalised 1-D Gaussian of the given sigma, 2r + 1 taps.
std::vector<double> gaussian(double sigma) {
  int radius = static_cast<int>(std::ceil(kKernelReachSigmas * sigma));
  if (radius > kMaxRadius) radius = kMaxRadius;
  std::vector<double> taps(2 * radius + 1);
  double sum = 0.0;
  for (int k = -radius; k <= radius; ++k) {
    taps[k + radius] = std::exp(-0.5 * k * k / (sigma * sigma));
    sum += taps[k + radius];
  }
  for (double& tap : taps) tap /= sum;
  return taps;
}

class Builder {
 public:
  Builder(NetParameter* deploy, NetParameter* train) : deploy_(deploy), train_(train) {}

  LayerParameter* layer(const char* name, LayerParameter::LayerType type,
                        std::initializer_list<const char*> bottoms,
                        std::initializer_list<const char*> tops) {
    LayerParameter* layer = deploy_->add_layers();
    layer->set_name(name);
    layer->set_type(type);
    for (const char* bottom : bottoms) layer->add_bottom(bottom);
    for (const char* top : tops) layer->add_top(top);
    return layer;
  }

  // The weights file's entry for a layer: only its name and blobs are read.
  LayerParameter* weights(const char* name) {
    LayerParameter* entry = train_->add_layers();
    entry->set_name(name);
    return entry;
  }

  // A 1 x 1 convolution with the given out x in matrix (row-major) and optional bias.
  void pointwise(const char* name, const char* bottom, const char* top, int in, int out,
                 const std::vector<float>& matrix, const std::vector<float>* bias) {
    LayerParameter* conv = layer(name, LayerParameter::CONVOLUTION, {bottom}, {top});
    caffe::ConvolutionParameter* param = conv->mutable_convolution_param();
    param->set_num_output(out);
    param->set_kernel_size(1);
    param->set_bias_term(bias != nullptr);
    LayerParameter* entry = weights(name);
    addBlob(entry, {out, in, 1, 1}, matrix);
    if (bias) addBlob(entry, {1, 1, 1, out}, *bias);
  }

  // A depthwise (one group per channel) 1-D convolution along rows or columns, zero-padded so
  // that the map keeps its size.
  void depthwise(const char* name, const char* bottom, const char* top, int channels,
                 const std::vector<double>& taps, bool horizontal) {
    const int size = static_cast<int>(taps.size());
    LayerParameter* conv = layer(name, LayerParameter::CONVOLUTION, {bottom}, {top});
    caffe::ConvolutionParameter* param = conv->mutable_convolution_param();
    param->set_num_output(channels);
    param->set_group(channels);
    param->set_bias_term(false);
    param->set_kernel_h(horizontal ? 1 : size);
    param->set_kernel_w(horizontal ? size : 1);
    param->set_pad_h(horizontal ? 0 : size / 2);
    param->set_pad_w(horizontal ? size / 2 : 0);
    std::vector<float> data;
    for (int c = 0; c < channels; ++c) {
      for (double tap : taps) data.push_back(static_cast<float>(tap));
    }
    addBlob(weights(name), {channels, 1, horizontal ? 1 : size, horizontal ? size : 1}, data);
  }

  void power(const char* name, const char* bottom, const char* top, double scale, double shift) {
    caffe::PowerParameter* param =
        layer(name, LayerParameter::POWER, {bottom}, {top})->mutable_power_param();
    param->set_power(1.0f);
    param->set_scale(static_cast<float>(scale));
    param->set_shift(static_cast<float>(shift));
  }

  void averagePool(const char* name, const char* bottom, const char* top) {
    caffe::PoolingParameter* param =
        layer(name, LayerParameter::POOLING, {bottom}, {top})->mutable_pooling_param();
    param->set_pool(caffe::PoolingParameter::AVE);
    param->set_kernel_size(2);
    param->set_stride(2);
  }

 private:
  NetParameter* deploy_;
  NetParameter* train_;
};

// Pixel values as the network sees them are x - mean; the colour tuning adds the mean back
// through its bias so that the rectification acts on true colours. Rows: intensity, then the
// broadly tuned red, green, blue and yellow of the classic saliency model (yellow simplified to
// (r + g) / 2 - b), all on a 0..1 scale. Columns: the input planes B, G, R.
void colourStage(Builder& net) {
  const double third = 1.0 / 3.0;
  const double tuning[kTuned][3] = {
      {third, third, third},  // intensity
      {-0.5, -0.5, 1.0},      // red
      {-0.5, 1.0, -0.5},      // green
      {1.0, -0.5, -0.5},      // blue
      {-1.0, 0.5, 0.5},       // yellow
  };
  const double mean[3] = {kMeanB, kMeanG, kMeanR};
  std::vector<float> matrix, bias;
  for (const auto& row : tuning) {
    double offset = 0.0;
    for (int c = 0; c < 3; ++c) {
      matrix.push_back(static_cast<float>(row[c] / 255.0));
      offset += row[c] * mean[c] / 255.0;
    }
    bias.push_back(static_cast<float>(offset));
  }
  net.pointwise("colour_tuning", "data", "tuned", 3, kTuned, matrix, &bias);
  net.layer("colour_rectify", LayerParameter::RELU, {"tuned"}, {"tuned"});

  // Opponency: intensity passes, red - green, blue - yellow.
  const std::vector<float> opponency = {
      1, 0, 0,  0, 0,   // intensity
      0, 1, -1, 0, 0,   // red-green
      0, 0, 0,  1, -1,  // blue-yellow
  };
  net.pointwise("opponency", "tuned", "opponent", kTuned, kFeatures, opponency, nullptr);

  net.averagePool("octave_56", "opponent", "opponent_56");
  net.averagePool("octave_28", "opponent_56", "features");

  // Removing each feature's mean first makes a flat image all zeros and keeps the zero padding of
  // the blurs below from inventing contrast at the borders.
  net.layer("feature_centring", LayerParameter::MVN, {"features"}, {"centred"})
      ->mutable_mvn_param()
      ->set_normalize_variance(false);
}

const char* const kBlurH[] = {"blur1_rows", "blur2_rows", "blur4_rows", "blur8_rows"};
const char* const kBlurV[] = {"blur1", "blur2", "blur4", "blur8"};
const char* const kRowTops[] = {"rows1", "rows2", "rows4", "rows8"};
const char* const kDiff[] = {"cs_1_2", "cs_1_4", "cs_1_8", "cs_2_4", "cs_2_8", "cs_4_8"};
const char* const kDiffAbs[] = {"cs_1_2_abs", "cs_1_4_abs", "cs_1_8_abs",
                                "cs_2_4_abs", "cs_2_8_abs", "cs_4_8_abs"};

// Centre-surround contrast: |G_c - G_s| for every pair of scales, per feature.
void contrastStage(Builder& net) {
  for (int s = 0; s < kScaleCount; ++s) {
    const std::vector<double> taps = gaussian(kScales[s]);
    net.depthwise(kBlurH[s], "centred", kRowTops[s], kFeatures, taps, true);
    net.depthwise(kBlurV[s], kRowTops[s], kBlurV[s], kFeatures, taps, false);
  }
  int pair = 0;
  for (int c = 0; c < kScaleCount; ++c) {
    for (int s = c + 1; s < kScaleCount; ++s, ++pair) {
      LayerParameter* diff =
          net.layer(kDiff[pair], LayerParameter::ELTWISE, {kBlurV[c], kBlurV[s]}, {kDiff[pair]});
      caffe::EltwiseParameter* param = diff->mutable_eltwise_param();
      param->set_operation(caffe::EltwiseParameter::SUM);
      param->add_coeff(1.0f);
      param->add_coeff(-1.0f);
      net.layer(kDiffAbs[pair], LayerParameter::ABSVAL, {kDiff[pair]}, {kDiff[pair]});
    }
  }
  LayerParameter* concat = net.layer("contrast_stack", LayerParameter::CONCAT, {}, {"contrast"});
  for (const char* name : kDiff) concat->add_bottom(name);
  concat->mutable_concat_param()->set_concat_dim(1);
}

// Conspicuity per feature (the mean over its scale pairs), smoothed, then summed into one map
// in units of the noise contrast.
void combineStage(Builder& net) {
  std::vector<float> conspicuity(kFeatures * kPairCount * kFeatures, 0.0f);
  for (int f = 0; f < kFeatures; ++f) {
    for (int p = 0; p < kPairCount; ++p) {
      conspicuity[f * kPairCount * kFeatures + p * kFeatures + f] =
          static_cast<float>(1.0 / kPairCount);
    }
  }
  net.pointwise("conspicuity", "contrast", "conspicuity", kPairCount * kFeatures, kFeatures,
                conspicuity, nullptr);
  const std::vector<double> taps = gaussian(kConspicuitySigma);
  net.depthwise("conspicuity_rows", "conspicuity", "conspicuity_rows", kFeatures, taps, true);
  net.depthwise("conspicuity_smooth", "conspicuity_rows", "conspicuity_smooth", kFeatures, taps,
                false);
  const float unit = static_cast<float>(255.0 / kNoiseContrast);
  net.pointwise("saliency_sum", "conspicuity_smooth", "saliency", kFeatures, 1,
                std::vector<float>(kFeatures, unit), nullptr);
}

// The centre prior weights the saliency; then the saliency is normalised together with a map of
// ones, which gives a flat image exactly -1 and leaves real contrast nearly unaffected.
void normaliseStage(Builder& net) {
  net.power("unit", "saliency", "ones", 0.0, 1.0);

  const std::vector<double> taps = gaussian(kPriorSigma);
  net.depthwise("prior_rows", "ones", "prior_rows", 1, taps, true);
  net.depthwise("prior_blur", "prior_rows", "prior_blur", 1, taps, false);
  // The blurred ones are p(i) p(j), p the kernel mass inside the map; map its centre value to 1
  // and its corner value to kPriorCorner.
  const int radius = static_cast<int>(taps.size()) / 2;
  auto inside = [&](int cell) {
    double mass = 0.0;
    for (int k = -radius; k <= radius; ++k) {
      if (cell + k >= 0 && cell + k < kMapSide) mass += taps[k + radius];
    }
    return mass;
  };
  const double centre = inside(kMapSide / 2) * inside(kMapSide / 2);
  const double corner = inside(0) * inside(0);
  const double scale = (1.0 - kPriorCorner) / (centre - corner);
  net.power("prior_shape", "prior_blur", "prior", scale, 1.0 - scale * centre);

  net.layer("centre_weighting", LayerParameter::ELTWISE, {"saliency", "prior"}, {"weighted"})
      ->mutable_eltwise_param()
      ->set_operation(caffe::EltwiseParameter::PROD);

  net.layer("ballast", LayerParameter::CONCAT, {"weighted", "ones"}, {"ballasted"})
      ->mutable_concat_param()
      ->set_concat_dim(1);
  LayerParameter* mvn =
      net.layer("normalisation", LayerParameter::MVN, {"ballasted"}, {"normalised"});
  mvn->mutable_mvn_param()->set_normalize_variance(true);
  mvn->mutable_mvn_param()->set_across_channels(true);
  LayerParameter* slice =
      net.layer("unballast", LayerParameter::SLICE, {"normalised"}, {"zscore", "ballast_z"});
  slice->mutable_slice_param()->set_slice_dim(1);
  slice->mutable_slice_param()->add_slice_point(1);

  net.layer("damp_below_mean", LayerParameter::PRELU, {"zscore"}, {"damped"})
      ->mutable_prelu_param()
      ->set_channel_shared(true);
  addBlob(net.weights("damp_below_mean"), {1, 1, 1, 1}, {kNegativeSlope});

  net.power("saliency_logit", "damped", "logit", kGain, -kGain * kSalientZ);
  net.layer("saliency_map", LayerParameter::SIGMOID, {"logit"}, {"map"});
}

}  // namespace

void buildReferenceModel(NetParameter* deploy, NetParameter* train) {
  deploy->Clear();
  train->Clear();
  deploy->set_name("cadrix_reference_saliency");
  train->set_name("cadrix_reference_saliency");
  deploy->add_input("data");
  for (int dim : {1, 3, kInputSide, kInputSide}) deploy->add_input_dim(dim);

  Builder net(deploy, train);
  colourStage(net);
  contrastStage(net);
  combineStage(net);
  normaliseStage(net);
}

std::string serializeModelFile(const NetParameter& message) {
  std::string bytes;
  {
    google::protobuf::io::StringOutputStream stream(&bytes);
    google::protobuf::io::CodedOutputStream coded(&stream);
    coded.SetSerializationDeterministic(true);
    message.SerializeToCodedStream(&coded);
  }
  return bytes;
}

namespace {

// Writes through a temporary name so that a failed write never leaves a truncated model file.
bool writeFile(const std::string& path, const std::string& bytes, std::string* error) {
  const std::string temporary = path + ".partial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      std::remove(temporary.c_str());
      *error = "cannot write " + temporary;
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    *error = "cannot rename " + temporary + " to " + path;
    return false;
  }
  return true;
}

}  // namespace

bool writeReferenceModel(const std::string& dir, std::string* error) {
  NetParameter deploy, train;
  buildReferenceModel(&deploy, &train);
  const std::string prefix = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  return writeFile(prefix + kDeployFileName, serializeModelFile(deploy), error) &&
         writeFile(prefix + kTrainFileName, serializeModelFile(train), error);
}

}  // namespace refmodel
}  // namespace cadrix
