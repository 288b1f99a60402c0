// One forward pass of the saliency network: through the facade the engine
// uses, and through the runtime underneath to its last layer, on the same
// network. The facade must cost at most 1.2 times the runtime alone. Then a
// load and first pass of the costliest networks that the loader admits,
// which must stay within about 10 s each.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "memory/peak_allocation.h"
#include "model/caffe.pb.h"
#include "model/common.h"
#include "model/net.h"
#include "model/net_impl.h"
#include "model/net_limits.h"
#include "tests/model/limit_nets.h"
#include "tests/support/model_files.h"

namespace {

using caffe::LayerParameter;

// Measures what the caffe::Net facade adds to a forward pass by timing it against the runtime it
// wraps. A model travels as two serialized messages, the layer structure and the weights, which
// either benchmarkModel builds or referenceModel reads from disk. load turns such a pair into a
// ready network with its input filled, and forwardPass does so twice, warms both copies up and
// times them in turn. Structure and weights are tied together by layer name, so the helpers that
// build a model must use the same name in both messages.
struct ModelBytes {
  std::string deploy;
  std::string train;
};

using cadrix::testnet::addLayer;

// Adds an entry that carries just a name and blobs, without type or connections. Each shape must
// have four numbers, in the order num, channels, height, width.
void addWeights(caffe::NetParameter* train, const std::string& name,
                const std::vector<std::vector<int>>& shapes) {
  LayerParameter* entry = train->add_layers();
  entry->set_name(name);
  // Restarting the seed in each call makes the weights depend on the shapes alone, so every run
  // builds the same model.
  unsigned seed = 12345;
  for (const std::vector<int>& s : shapes) {
    caffe::BlobProto* blob = entry->add_blobs();
    blob->set_num(s[0]);
    blob->set_channels(s[1]);
    blob->set_height(s[2]);
    blob->set_width(s[3]);
    const int count = s[0] * s[1] * s[2] * s[3];
    for (int i = 0; i < count; ++i) {
      // The arithmetic relies on unsigned wraparound, which is well defined; a signed seed would
      // overflow.
      seed = seed * 1103515245u + 12345u;
      // Fifteen bits over 32768 give a value in [0, 1), and dividing by count keeps the sum of a
      // blob below 1, so activations do not grow from layer to layer. A blob of 3 x 1 x 3 x 3 has
      // 27 weights, each under 1/27.
      blob->add_data(static_cast<float>((seed >> 16) & 0x7fff) / 32768.0f / count);
    }
  }
}

LayerParameter* addConv(caffe::NetParameter* deploy, caffe::NetParameter* train,
                        const std::string& name, const std::string& bottom, const std::string& top,
                        int in, int out, int kernel, int group) {
  LayerParameter* layer = addLayer(deploy, name, LayerParameter::CONVOLUTION, {bottom}, {top});
  caffe::ConvolutionParameter* c = layer->mutable_convolution_param();
  c->set_num_output(out);
  c->set_kernel_size(kernel);
  // Keeps height and width for odd kernels at stride 1: with kernel 7 the pad is 3, and 28 + 6 - 7
  // + 1 = 28. An even kernel would enlarge the map by one and break the layers that combine maps.
  c->set_pad(kernel / 2);
  c->set_group(group);
  // Filters first, then one bias per output. Each filter sees in / group channels, so group must
  // divide in and out: 3 in, 3 out, group 3 and kernel 7 give {3, 1, 7, 7}.
  addWeights(train, name, {{out, in / group, kernel, kernel}, {1, 1, 1, out}});
  return layer;
}

// A network of the reference model's kind, 50 layers as built: colour
// opponency at 112 x 112, pooling to 28 x 28, centre-surround differences at
// four scales (a shared blob, so a split layer), their combination, MVN,
// PReLU, a centre prior and the output range.
ModelBytes benchmarkModel() {
  caffe::NetParameter deploy, train;
  deploy.add_input("data");
  for (int d : {1, 3, 112, 112}) deploy.add_input_dim(d);
  addConv(&deploy, &train, "opponent", "data", "opponent", 3, 3, 1, 1);
  LayerParameter* pool = addLayer(&deploy, "pool", LayerParameter::POOLING, {"opponent"}, {"pool"});
  pool->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
  // Kernel and stride of 4 do not overlap: (112 - 4) / 4 + 1 = 28.
  pool->mutable_pooling_param()->set_kernel_size(4);
  pool->mutable_pooling_param()->set_stride(4);
  std::vector<std::string> contrasts;
  const int centre[] = {1, 3, 5, 7};
  const int surround[] = {7, 11, 15, 19};
  for (int s = 0; s < 4; ++s) {
    const std::string k = std::to_string(s);
    addConv(&deploy, &train, "centre" + k, "pool", "centre" + k, 3, 3, centre[s], 3);
    addConv(&deploy, &train, "surround" + k, "pool", "surround" + k, 3, 3, surround[s], 3);
    LayerParameter* diff = addLayer(&deploy, "diff" + k, LayerParameter::ELTWISE,
                                    {"centre" + k, "surround" + k}, {"diff" + k});
    // Coefficients go with the bottoms in order, so the element-wise sum becomes centre minus
    // surround.
    diff->mutable_eltwise_param()->add_coeff(1.0f);
    diff->mutable_eltwise_param()->add_coeff(-1.0f);
    addLayer(&deploy, "abs" + k, LayerParameter::ABSVAL, {"diff" + k}, {"diff" + k});
    contrasts.push_back("diff" + k);
  }
  // Four maps of 3 channels join into the 12 that the next convolution declares as its input.
  addLayer(&deploy, "contrast", LayerParameter::CONCAT, contrasts, {"contrast"});
  addConv(&deploy, &train, "combine", "contrast", "combine", 12, 4, 1, 1);
  addLayer(&deploy, "combine_relu", LayerParameter::RELU, {"combine"}, {"combine"});
  addConv(&deploy, &train, "smooth", "combine", "smooth", 4, 4, 3, 4);
  addLayer(&deploy, "norm", LayerParameter::MVN, {"smooth"}, {"norm"});
  addLayer(&deploy, "prelu", LayerParameter::PRELU, {"norm"}, {"norm"});
  addWeights(&train, "prelu", {{1, 1, 1, 1}});
  addConv(&deploy, &train, "prior", "norm", "prior", 4, 4, 5, 4);
  LayerParameter* weighted =
      addLayer(&deploy, "weighted", LayerParameter::ELTWISE, {"norm", "prior"}, {"weighted"});
  // A product needs equal shapes: the prior keeps 4 channels and, with kernel 5 and pad 2, the 28
  // x 28 size. Both bottoms go back to norm, which is the second blob with several readers and so
  // the second split.
  weighted->mutable_eltwise_param()->set_operation(caffe::EltwiseParameter::PROD);
  std::string last = "weighted";
  // Pad with cheap range-setting layers to 50 layers as built (two splits).
  for (int i = 0; deploy.layers_size() + 2 < 50; ++i) {
    // 26 layers exist before this loop, so it adds 22, range0 to range21, for 48 plus the two
    // splits. The last index is odd, which makes the final layer a sigmoid with output between 0
    // and 1. A layer added above shortens this chain by one; a further shared blob would need the
    // 2 adjusted.
    const std::string name = "range" + std::to_string(i);
    LayerParameter* layer = addLayer(
        &deploy, name, i % 2 ? LayerParameter::SIGMOID : LayerParameter::POWER, {last}, {name});
    if (i % 2 == 0) layer->mutable_power_param()->set_scale(1.5f);
    last = name;
  }
  ModelBytes bytes;
  deploy.SerializeToString(&bytes.deploy);
  train.SerializeToString(&bytes.train);
  return bytes;
}

// The reference model as the build writes it, next to the benchmark's own
// folder, or in CADRIX_MODEL_DIR.
bool referenceModel(ModelBytes* bytes) {
  std::string dir;
  if (const char* env = std::getenv("CADRIX_MODEL_DIR")) {
    dir = env;
  } else {
    char exe[PATH_MAX];
    // readlink writes no terminator, so the length it returns is what bounds the string below.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0) return false;
    dir.assign(exe, static_cast<size_t>(n));
    dir = dir.substr(0, dir.rfind('/')) + "/../model-files";
  }
  return readFile(dir + "/cadrix_saliency_deploy.prototxt", bytes->deploy) &&
         readFile(dir + "/cadrix_saliency_train", bytes->train);
}

std::unique_ptr<caffe::Net<float>> load(ModelBytes& bytes) {
  // Mode and phase are Caffe-wide settings, not arguments of the network, so they are set before
  // it is constructed.
  caffe::Caffe::set_mode(caffe::Caffe::CPU);
  caffe::Caffe::set_phase(caffe::Caffe::TEST);
  auto net = std::make_unique<caffe::Net<float>>(bytes.deploy.data(),
                                                 static_cast<int>(bytes.deploy.size()));
  net->CopyTrainedLayersFrom(bytes.train.data(), static_cast<int>(bytes.train.size()));
  // Null stands for a model that cannot be timed; forwardPass turns it into a skipped benchmark.
  if (!net->loaded() || net->input_blobs().empty()) return nullptr;
  float* in = net->input_blobs()[0]->mutable_cpu_data();
  // A repeating ramp from -120 to 130: element 250 gets 130 and element 251 starts again at -120.
  // Only the first input blob is filled.
  for (int i = 0; i < net->input_blobs()[0]->count(); ++i)
    in[i] = static_cast<float>(i % 251) - 120.0f;
  return net;
}

void runtimeForward(caffe::Net<float>& net) {
  caffe::Net<float>::Impl& impl = *net.impl();
  for (size_t k = 0; k < impl.runtimeInputs.size(); ++k) {
    caffe::Blob<float>& in = *impl.inputs[impl.runtimeInputs[k]];
    const int shape[4] = {in.num(), in.channels(), in.height(), in.width()};
    impl.runtime->setInput(cv::Mat(4, shape, CV_32F, in.mutable_cpu_data()),
                           impl.runtimeInputNames[k]);
  }
  cv::Mat out = impl.runtime->forward(impl.lastRuntimeLayer);
  benchmark::DoNotOptimize(out.data);
}

double flops(caffe::Net<float>& net) {
  caffe::Net<float>::Impl& impl = *net.impl();
  std::vector<cv::dnn::MatShape> shapes;
  for (int k : impl.runtimeInputs) {
    const caffe::Blob<float>& in = *impl.inputs[k];
    shapes.push_back({in.num(), in.channels(), in.height(), in.width()});
  }
  return static_cast<double>(impl.runtime->getFLOPS(shapes));
}

// Alternates facade and runtime passes on two copies of the network (each
// keeps its own set of requested outputs) and reports both and their ratio.
void forwardPass(benchmark::State& state, ModelBytes bytes) {
  std::unique_ptr<caffe::Net<float>> facade = load(bytes);
  std::unique_ptr<caffe::Net<float>> runtime = load(bytes);
  // The null tests must stay first, since the last one dereferences runtime.
  if (!facade || !runtime || !runtime->impl()->hasRuntime) {
    state.SkipWithError("model does not load");
    return;
  }
  // Warm both up: the first pass sets the runtime network up.
  facade->Forward(facade->input_blobs());
  runtimeForward(*runtime);
  using Clock = std::chrono::steady_clock;
  // The library's own time covers both passes of an iteration together, so each side is summed
  // separately here.
  double facadeSeconds = 0.0, runtimeSeconds = 0.0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    facade->Forward(facade->input_blobs());
    // One reading ends the facade's span and starts the runtime's, which leaves no gap between
    // them.
    const auto t1 = Clock::now();
    runtimeForward(*runtime);
    const auto t2 = Clock::now();
    facadeSeconds += std::chrono::duration<double>(t1 - t0).count();
    runtimeSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["layers"] = facade->num_layers();
  state.counters["MFLOPs"] = flops(*facade) / 1e6;
  state.counters["facade_ms"] = facadeSeconds / n * 1e3;
  state.counters["runtime_ms"] = runtimeSeconds / n * 1e3;
  // Above 1 the facade is slower: 6.0 s against 5.0 s gives 1.2. The value is reported, not
  // enforced.
  state.counters["ratio"] = runtimeSeconds > 0 ? facadeSeconds / runtimeSeconds : 0.0;
}

void BM_BenchmarkModel(benchmark::State& state) { forwardPass(state, benchmarkModel()); }
BENCHMARK(BM_BenchmarkModel)->Unit(benchmark::kMillisecond);

void BM_ReferenceModel(benchmark::State& state) {
  ModelBytes bytes;
  if (!referenceModel(&bytes)) {
    // Skipping with a return ends just this case, so the built model is still measured where the
    // files are absent.
    state.SkipWithError("reference model files not found");
    return;
  }
  forwardPass(state, bytes);
}
BENCHMARK(BM_ReferenceModel)->Unit(benchmark::kMillisecond);

// The costliest networks the loader's budgets admit (tests/model/
// limit_nets.h), one load and first pass an iteration, as start-up and the
// first detection would run them: with the operations and bytes the loader
// counted, and the most the heap held.
void admitted(benchmark::State& state,
              void (*build)(caffe::NetParameter* deploy, caffe::NetParameter* train)) {
  caffe::NetParameter deploy, train;
  build(&deploy, &train);
  const std::string bytes = cadrix::testnet::serialize(deploy);
  const std::string weights = cadrix::testnet::serialize(train);
  caffe::Net<float>::Impl::PassCost counted;
  bool loaded = true;
  size_t peak = 0;
  for (auto _ : state) {
    peak = bench::peakBytesDuring([&] {
      std::unique_ptr<caffe::Net<float>> net = cadrix::testnet::loadNet(bytes, weights);
      loaded = net->loaded() && net->error().empty();
      if (!loaded) return;
      net->Forward(net->input_blobs());
      counted = net->impl()->passCost();
    });
    if (!loaded) break;
  }
  if (!loaded) {
    state.SkipWithError("the network is refused");
    return;
  }
  state.counters["operations"] = counted.operations;
  state.counters["counted_MB"] = counted.bytes / 1048576;
  state.counters["heap_peak_MB"] = static_cast<double>(peak) / 1048576;
}

using namespace cadrix::testnet;
using caffe::NetParameter;

void avePooling(NetParameter* d, NetParameter*) {
  pooling(d, {1, 1, 1000, 1000}, kPoolingAtBudget, caffe::PoolingParameter::AVE);
}
void maxPooling(NetParameter* d, NetParameter*) {
  pooling(d, {1, 1, 1000, 1000}, kPoolingAtBudget, caffe::PoolingParameter::MAX);
}
void aveColumnPooling(NetParameter* d, NetParameter*) {
  columnPooling(d, kColumnPoolingAtBudget, caffe::PoolingParameter::AVE);
}
void maxColumnPooling(NetParameter* d, NetParameter*) {
  columnPooling(d, kColumnPoolingAtBudget, caffe::PoolingParameter::MAX);
}
void largeKernel(NetParameter* d, NetParameter*) {
  convolution(d, {1, 1, 500, 500}, kConvolutionAtBudget, 1);
}
void columnKernel(NetParameter* d, NetParameter*) {
  columnConvolution(d, kColumnConvolutionAtBudget);
}
// Window rows 32 values long and far apart, every 32nd column, 1024 rows
// down 16 channels of 1092 x 1024: the slowest convolution per operation
// found, 5.95e9.
void tallWindows(NetParameter* d, NetParameter*) {
  caffe::ConvolutionParameter* c =
      single(d, {1, 16, 1092, 1024}, caffe::LayerParameter::CONVOLUTION)
          ->mutable_convolution_param();
  c->set_num_output(1);
  c->set_kernel_h(1024);
  c->set_kernel_w(32);
  c->set_stride_h(1);
  c->set_stride_w(32);
}
void lrnWithin(NetParameter* d, NetParameter*) {
  lrn(d, {1, 1, 512, 512}, kLrnWithinAtBudget, true);
}
void lrnAcross(NetParameter* d, NetParameter*) {
  lrn(d, {1, 65536, 1, 1}, kLrnAcrossAtBudget, false);
}
// 95 LRN layers in place across 2^22 channels of one value each, whose
// loops and pow cost most: 5.98e9.
void lrnAcrossPlanesOfOne(NetParameter* d, NetParameter*) {
  addInput(d, "in", 1, 1 << 22, 1, 1);
  for (int i = 0; i < 95; ++i)
    addLayer(d, "lrn" + std::to_string(i), caffe::LayerParameter::LRN, {"in"}, {"in"})
        ->mutable_lrn_param()
        ->set_local_size(1);
}
void relusInPlace(NetParameter* d, NetParameter*) {
  reluChain(d, {1, 16, 1024, 1024}, kReluChainAtBudget);
}
// Values, not operations, bound an ArgMax: 2^25 of them, sorted for the top 2^16.
void argmax(NetParameter* d, NetParameter*) {
  single(d, {32, 1, 1024, 1024}, caffe::LayerParameter::ARGMAX)
      ->mutable_argmax_param()
      ->set_top_k(1 << 16);
}
// Bytes bound an ArgMax of every value: 23.9M of them, in a scrambled order.
void scrambledArgmaxAtBudget(NetParameter* d, NetParameter* t) {
  scrambledArgmax(d, t, kArgmaxAtBudget);
}
void rowBuffer(NetParameter* d, NetParameter*) {
  convolution(d, {1, 16, kRowBufferAtBudget, kRowBufferAtBudget + 31}, kRowBufferAtBudget, 1);
}
void longestChain(NetParameter* d, NetParameter*) { chain(d, static_cast<int>(caffe::kMaxLayers)); }
void widestFanOut(NetParameter* d, NetParameter*) {
  fanOut(d, static_cast<int>(caffe::kMaxLayers) - 1);
}
void widestSplit(NetParameter* d, NetParameter*) {
  split(d, static_cast<int>(caffe::kMaxBlobs) - 1);
}
void vgg16Convolutions(NetParameter* d, NetParameter*) { vgg16(d); }

struct Admitted {
  const char* name;
  void (*build)(NetParameter*, NetParameter*);
};
const Admitted kAdmitted[] = {
    {"ave_pooling", avePooling},
    {"max_pooling", maxPooling},
    {"ave_pooling_one_column", aveColumnPooling},
    {"max_pooling_one_column", maxColumnPooling},
    {"large_kernel", largeKernel},
    {"kernel_one_column", columnKernel},
    {"kernel_rows_apart", tallWindows},
    {"lrn_within", lrnWithin},
    {"lrn_across", lrnAcross},
    {"lrn_across_planes_of_one", lrnAcrossPlanesOfOne},
    {"relus_in_place", relusInPlace},
    {"argmax", argmax},
    {"argmax_scrambled", scrambledArgmaxAtBudget},
    {"row_buffer", rowBuffer},
    {"longest_chain", longestChain},
    {"widest_fan_out", widestFanOut},
    {"widest_split", widestSplit},
    // An ordinary large network, for comparison.
    {"vgg16_convolutions", vgg16Convolutions},
};
const bool registered = [] {
  for (const Admitted& a : kAdmitted)
    benchmark::RegisterBenchmark((std::string("admitted/") + a.name).c_str(), admitted, a.build)
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
  return true;
}();

}  // namespace
