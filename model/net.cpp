#include "model/net.h"

#include <google/protobuf/arena.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

#include "model/io.h"
#include "model/layer_checks.h"
#include "model/layer_factory.h"
#include "model/net_build.h"
#include "model/net_impl.h"
#include "model/net_limits.h"

namespace caffe {

namespace {

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// Caffe's Blob::FromProto, with the value counts checked: the stored shape
// replaces the blob's, and data (and diff, when present) must hold at least
// num x channels x height x width values.
void loadBlob(const BlobProto& proto, Blob<float>* blob, const std::string& where) {
  const int64_t n = proto.num(), c = proto.channels(), h = proto.height(), w = proto.width();
  check(n >= 0 && c >= 0 && h >= 0 && w >= 0, where + ": negative blob dimension");
  const int64_t values = intCount({n, c, h, w});
  check(values >= 0, where + ": blob too large");
  const int count = static_cast<int>(values);
  check(proto.data_size() >= count, where + ": fewer data values than the blob's shape");
  check(proto.diff_size() == 0 || proto.diff_size() >= count,
        where + ": fewer diff values than the blob's shape");
  blob->Reshape(static_cast<int>(n), static_cast<int>(c), static_cast<int>(h), static_cast<int>(w));
  if (count > 0) std::memcpy(blob->mutable_cpu_data(), proto.data().data(), count * sizeof(float));
  if (proto.diff_size() > 0 && count > 0)
    std::memcpy(blob->mutable_cpu_diff(), proto.diff().data(), count * sizeof(float));
}

// Every parameter blob the layer computes with holds the values it reads.
void checkParameterBlobs(const Layer<float>& layer) {
  // Runs after SetUp and again after a weight copy, since loadBlob lets stored data change a
  // blob's shape. Surplus blobs and values pass; a shortfall throws before buildRuntime copies the
  // values out.
  const std::vector<int>& required = layer.required_counts();
  const std::string where = "layer \"" + layer.layer_param().name() + "\"";
  check(layer.blobs().size() >= required.size(), where + ": too few parameter blobs");
  for (size_t j = 0; j < required.size(); ++j)
    check(layer.blobs()[j]->count() >= required[j],
          where + ": parameter blob " + std::to_string(j) + " holds too few values");
}

// All blobs of the network, parameter blobs included, hold at most
// kMaxNetworkValues values together.
void checkValues(const std::vector<std::shared_ptr<Blob<float>>>& blobs,
                 const std::vector<std::shared_ptr<Layer<float>>>& layers) {
  int64_t values = 0;
  for (const std::shared_ptr<Blob<float>>& blob : blobs) values += blob->count();
  for (const std::shared_ptr<Layer<float>>& layer : layers)
    for (const std::shared_ptr<Blob<float>>& blob : layer->blobs()) values += blob->count();
  check(values <= kMaxNetworkValues, "network too large: " + std::to_string(values) + " values");
}

// Caffe's parameter sharing by the param names of the layer's description
// lp: a layer names each of its parameter blobs or none, and a name seen
// before makes the blob share the first holder's memory, after a check of
// all four dimensions or, where blob_share_mode says PERMISSIVE, of the
// count only.
void shareParameters(const Layer<float>& layer, const LayerParameter& lp,
                     std::map<std::string, Blob<float>*>* owners) {
  const std::vector<std::shared_ptr<Blob<float>>>& blobs = layer.blobs();
  const int n = static_cast<int>(blobs.size());
  const std::string where = "layer \"" + lp.name() + "\"";
  check(lp.param_size() == 0 || lp.param_size() == n,
        where + ": param must name every parameter blob or none");
  check(lp.blob_share_mode_size() == 0 || lp.blob_share_mode_size() == n,
        where + ": blob_share_mode must be given for every parameter blob or none");
  for (int j = 0; j < lp.param_size(); ++j) {
    const std::string& name = lp.param(j);
    if (name.empty()) continue;  // anonymous: the layer's own
    auto owner = owners->find(name);
    if (owner == owners->end()) {
      (*owners)[name] = blobs[j].get();
      continue;
    }
    Blob<float>& mine = *blobs[j];
    const Blob<float>& theirs = *owner->second;
    const bool permissive = j < lp.blob_share_mode_size() &&
                            lp.blob_share_mode(j) == LayerParameter_DimCheckMode_PERMISSIVE;
    if (permissive) {
      check(mine.count() == theirs.count(),
            where + ": shared parameter \"" + name + "\" differs in count");
    } else {
      check(mine.num() == theirs.num() && mine.channels() == theirs.channels() &&
                mine.height() == theirs.height() && mine.width() == theirs.width(),
            where + ": shared parameter \"" + name + "\" differs in shape");
    }
    mine.ShareData(theirs);
  }
}

// Names a description gives, before split layers are named after them.
void checkName(const std::string& name, const std::string& what) {
  check(static_cast<int64_t>(name.size()) <= kMaxNameBytes,
        what + " name longer than " + std::to_string(kMaxNameBytes) + " bytes");
}

// The counts a description controls directly, before anything is built from
// them.
void checkStructure(const NetParameter& param) {
  check(param.layers_size() <= kMaxLayers,
        "network description holds more than " + std::to_string(kMaxLayers) + " layers");
  for (const std::string& in : param.input()) checkName(in, "input");
  for (const LayerParameter& lp : param.layers()) {
    checkName(lp.name(), "layer");
    for (const std::string& b : lp.bottom()) checkName(b, "layer \"" + lp.name() + "\": bottom");
    for (const std::string& t : lp.top()) checkName(t, "layer \"" + lp.name() + "\": top");
  }
}

// How the errors name a model file.
struct FileName {
  const char* name;
  const char* holds;
  const char* does;
};
constexpr FileName kDescription{"network description", "holds", "does"};
constexpr FileName kWeights{"weights", "hold", "do"};

// Parses a model file after counting its entries on the wire, so that a
// flood of entries is refused before the parser builds them.
void readModelFile(const char* buf, int len, const FileName& file, NetParameter* param) {
  WireEntries counts;
  const bool wellFormed = CountWireEntries(buf, len, NetParameter::descriptor(),
                                           NetParameter::kLayersFieldNumber, &counts);
  const std::string holds = std::string(file.name) + " " + file.holds + " more than ";
  check(!wellFormed || counts.entries <= kMaxFileEntries,
        holds + std::to_string(kMaxFileEntries) + " entries");
  check(!wellFormed || counts.counted <= kMaxLayers,
        holds + std::to_string(kMaxLayers) + " layer entries");
  check(wellFormed && ReadProtoFromBinaryFile(buf, len, param),
        std::string(file.name) + " " + file.does + " not parse");
}

}  // namespace

// An empty network holds no memory, so that memory that ran out cannot stop
// a failed load from emptying it.
static_assert(std::is_nothrow_default_constructible_v<Net<float>::Impl> &&
              std::is_nothrow_move_assignable_v<Net<float>::Impl>);

void Net<float>::Impl::fail(const char* why) noexcept {
  Impl fresh;
  *this = std::move(fresh);
  try {
    error = why;
  } catch (...) {
    error = "load failed";  // short enough for the string's own buffer
  }
}

void Net<float>::Impl::init(NetParameter& param) {
  checkStructure(param);
  // One copy of the description: filtered and split in place, and each
  // layer's stored blobs loaded into its own before the layer copies its
  // parameters.
  FilterNet(&param);
  InsertSplits(&param);
  check(param.layers_size() <= kMaxLayers,
        "network has more than " + std::to_string(kMaxLayers) + " layers with its split layers");
  int64_t blobCount = param.input_size();
  for (const LayerParameter& lp : param.layers()) blobCount += lp.top_size();
  check(blobCount <= kMaxBlobs,
        "network has more than " + std::to_string(kMaxBlobs) + " blobs (inputs and layer outputs)");

  check(param.input_dim_size() == param.input_size() * 4,
        "input_dim must hold four values per input");
  std::set<std::string> available;
  std::map<std::string, int> blobByName;
  std::map<std::string, Blob<float>*> parameterOwners;
  auto addBlob = [&](const std::string& name) {
    const int id = static_cast<int>(blobs.size());
    blobs.push_back(std::make_shared<Blob<float>>());
    blobNames.push_back(name);
    blobByName[name] = id;
    available.insert(name);
    return id;
  };
  for (int i = 0; i < param.input_size(); ++i) {
    const std::string& name = param.input(i);
    check(blobByName.count(name) == 0, "input \"" + name + "\" declared twice");
    int64_t dims[4];
    for (int d = 0; d < 4; ++d) dims[d] = param.input_dim(4 * i + d);
    check(dims[0] >= 0 && dims[1] >= 0 && dims[2] >= 0 && dims[3] >= 0,
          "input \"" + name + "\": negative dimension");
    check(intCount({dims[0], dims[1], dims[2], dims[3]}) >= 0, "input \"" + name + "\": too large");
    const int id = addBlob(name);
    blobs[id]->Reshape(static_cast<int>(dims[0]), static_cast<int>(dims[1]),
                       static_cast<int>(dims[2]), static_cast<int>(dims[3]));
    inputIds.push_back(id);
    inputs.push_back(blobs[id].get());
  }

  for (int i = 0; i < param.layers_size(); ++i) {
    LayerParameter& lp = *param.mutable_layers(i);
    const std::string where = "layer \"" + lp.name() + "\"";
    // On the description's arena (if any), so that the swap moves pointers.
    google::protobuf::RepeatedPtrField<BlobProto> stored(lp.GetArena());
    stored.Swap(lp.mutable_blobs());
    std::shared_ptr<Layer<float>> layer(GetLayer<float>(lp));
    check(layer != nullptr, where + ": type " + std::to_string(lp.type()) + " is not accepted");
    check(lp.loss_weight_size() == 0 || lp.loss_weight_size() == lp.top_size(),
          where + ": loss_weight must be given once per top or not at all");
    std::vector<Blob<float>*> bottom, top;
    std::vector<int> bottomId, topId;
    for (const std::string& name : lp.bottom()) {
      check(available.count(name) == 1, where + ": unknown bottom \"" + name + "\"");
      const int id = blobByName[name];
      // Only an input can be empty, and the runtime computes nothing from one.
      check(blobs[id]->count() > 0, where + ": bottom \"" + name + "\" holds no values");
      bottom.push_back(blobs[id].get());
      bottomId.push_back(id);
      available.erase(name);
    }
    for (int j = 0; j < lp.top_size(); ++j) {
      const std::string& name = lp.top(j);
      int id;
      if (j < lp.bottom_size() && name == lp.bottom(j)) {
        id = blobByName[name];  // in place
        available.insert(name);
      } else {
        check(blobByName.count(name) == 0, where + ": top \"" + name + "\" produced twice");
        id = addBlob(name);
      }
      top.push_back(blobs[id].get());
      topId.push_back(id);
    }
    for (int j = 0; j < stored.size(); ++j) {
      auto blob = std::make_shared<Blob<float>>();
      loadBlob(stored.Get(j), blob.get(), where + " blob " + std::to_string(j));
      layer->blobs().push_back(blob);
    }
    stored.Clear();
    layer->SetUp(bottom, top);
    // Caffe itself refuses such a layer only at its first pass; computed,
    // it would read its input in a shape it no longer has.
    for (size_t j = 0; j < top.size(); ++j)
      check(
          j >= bottom.size() || top[j] != bottom[j] || top[j]->shape() == layer->bottom_shapes()[j],
          where + ": computes in place but changes the shape of \"" + lp.top(j) + "\"");
    checkParameterBlobs(*layer);
    shareParameters(*layer, lp, &parameterOwners);

    std::vector<float> loss(lp.top_size(), 0.0f);
    for (int j = 0; j < lp.loss_weight_size(); ++j) loss[j] = lp.loss_weight(j);
    layers.push_back(layer);
    layerNames.push_back(lp.name());
    layerTypes.push_back(lp.type());
    bottomVecs.push_back(bottom);
    topVecs.push_back(top);
    bottomIds.push_back(bottomId);
    topIds.push_back(topId);
    lossWeights.push_back(loss);
  }
  // What no layer consumed is the network's output, in name order as in Caffe.
  for (const std::string& name : available) outputs.push_back(blobs[blobByName[name]].get());
  // Checked before the runtime is built, which gives the parameter blobs memory.
  checkValues(blobs, layers);
  buildRuntime();
  loaded = true;
}

namespace {

std::string approximately(double n) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", n);
  return text;
}

}  // namespace

Net<float>::Impl::PassCost Net<float>::Impl::passCost() const {
  PassCost pass;
  pass.costliestOperations = pass.largestBytes = -1;
  // Every input the runtime is given is copied once more. Every blob a layer
  // writes has memory of the runtime's and is copied out of it once a pass;
  // a blob written again in place takes at most one buffer more, since the
  // runtime computes in the input's buffer where it can and reuses buffers
  // no later layer reads.
  for (const Blob<float>* in : inputs) pass.bytes += 2.0 * 4 * in->count();
  std::vector<int> writes(blobs.size(), 0);
  double scratch = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    const LayerCost cost = layers[i]->Cost(topVecs[i]);
    pass.operations += cost.operations;
    if (cost.operations > pass.costliestOperations) {
      pass.costliestOperations = cost.operations;
      pass.costliest = i;
    }
    double mine = static_cast<double>(cost.keptBytes);
    for (const std::shared_ptr<Blob<float>>& p : layers[i]->blobs()) mine += 4.0 * p->count();
    for (int b : topIds[i])
      if (writes[b]++ < 2) mine += (writes[b] == 1 ? 2.0 : 1.0) * 4 * blobs[b]->count();
    pass.bytes += mine;
    scratch = std::max(scratch, static_cast<double>(cost.scratchBytes));
    if (mine + cost.scratchBytes > pass.largestBytes) {
      pass.largestBytes = mine + cost.scratchBytes;
      pass.largest = i;
    }
  }
  pass.bytes += scratch;  // one layer's working buffers at a time
  return pass;
}

void Net<float>::Impl::checkBudgets() const {
  const PassCost pass = passCost();
  check(pass.operations <= kMaxOperations,
        "network takes " + approximately(pass.operations) +
            " operations a pass, past its budget of " + approximately(kMaxOperations) +
            "; the costliest layer is \"" + layerNames[pass.costliest] + "\" (" +
            approximately(pass.costliestOperations) + ")");
  check(pass.bytes <= kMaxNetworkBytes,
        "network needs " + approximately(pass.bytes) + " bytes, past its budget of " +
            approximately(kMaxNetworkBytes) + "; the largest layer is \"" +
            layerNames[pass.largest] + "\" (" + approximately(pass.largestBytes) + ")");
}

void Net<float>::Impl::copyTrainedLayers(const NetParameter& param) {
  check(param.layers_size() <= kMaxLayers,
        "weights hold more than " + std::to_string(kMaxLayers) + " layer entries");
  // Entries go to the first layer of their name.
  std::unordered_map<std::string, size_t> byName;
  for (size_t i = 0; i < layerNames.size(); ++i) byName.emplace(layerNames[i], i);
  for (const LayerParameter& source : param.layers()) {
    const auto found = byName.find(source.name());
    if (found == byName.end()) continue;
    std::vector<std::shared_ptr<Blob<float>>>& blobsOf = layers[found->second]->blobs();
    const std::string where = "weights of layer \"" + source.name() + "\"";
    check(source.blobs_size() >= static_cast<int>(blobsOf.size()), where + ": too few blobs");
    for (size_t j = 0; j < blobsOf.size(); ++j)
      loadBlob(source.blobs(static_cast<int>(j)), blobsOf[j].get(),
               where + " blob " + std::to_string(j));
  }
  for (const std::shared_ptr<Layer<float>>& layer : layers) checkParameterBlobs(*layer);
  // A stored blob may hold more than its layer reads, and takes its stored
  // shape: the weights can take the network past its values.
  checkValues(blobs, layers);
  buildRuntime();
}

void Net<float>::Impl::passFailed(const char* why) noexcept {
  runtimeBroken = true;
  // Outputs the failed pass handed out may be gone with it.
  for (const std::shared_ptr<Blob<float>>& blob : blobs) blob->ShareExternal(nullptr, nullptr);
  try {
    error = std::string("forward pass failed") + (why ? std::string(": ") + why : std::string());
  } catch (...) {
    // Short enough for the string's own buffer: set without memory.
    error = "forward failed";
  }
}

void Net<float>::Impl::forward(const std::vector<Blob<float>*>& bottom, float* loss) {
  if (loss != nullptr) *loss = 0.0f;
  if (!loaded) return;
  // error() tells of this pass alone.
  error.clear();
  if (bottom.size() > inputs.size()) {
    error = "more bottom blobs than network inputs";
    return;
  }
  for (size_t i = 0; i < bottom.size(); ++i) {
    if (bottom[i] == inputs[i]) continue;
    if (bottom[i] == nullptr || bottom[i]->count() != inputs[i]->count()) {
      error = "bottom blob " + std::to_string(i) + " does not fit the network input";
      return;
    }
  }
  try {
    for (size_t i = 0; i < bottom.size(); ++i) {
      if (bottom[i] != inputs[i] && inputs[i]->count() > 0)
        std::memcpy(inputs[i]->mutable_cpu_data(), bottom[i]->cpu_data(),
                    inputs[i]->count() * sizeof(float));
    }
    if (runtimeBroken) {
      buildRuntime();
      runtimeBroken = false;
    }
    if (!hasRuntime) return;
    for (size_t k = 0; k < runtimeInputs.size(); ++k) {
      Blob<float>& in = *inputs[runtimeInputs[k]];
      const int shape[4] = {in.num(), in.channels(), in.height(), in.width()};
      runtime->setInput(cv::Mat(4, shape, CV_32F, in.mutable_cpu_data()), runtimeInputNames[k]);
    }
    runtime->forward(results, requested);
    check(results.size() == requested.size(), "runtime returned too few outputs");
    for (size_t k = 0; k < results.size(); ++k) {
      Blob<float>& blob = *blobs[requestedBlob[k]];
      check(results[k].type() == CV_32F && results[k].isContinuous() &&
                results[k].total() == static_cast<size_t>(blob.count()),
            "runtime output of blob \"" + blobNames[requestedBlob[k]] + "\" has the wrong size");
      blob.ShareExternal(results[k].ptr<float>(), nullptr);
    }
  } catch (const std::exception& e) {
    passFailed(e.what());
    return;
  } catch (...) {
    passFailed(nullptr);
    return;
  }
  if (loss != nullptr) {
    double total = 0.0;
    for (size_t i = 0; i < layers.size(); ++i) {
      for (size_t j = 0; j < lossWeights[i].size(); ++j) {
        if (lossWeights[i][j] == 0.0f) continue;
        const Blob<float>& top = *topVecs[i][j];
        const float* data = top.cpu_data();
        double sum = 0.0;
        for (int k = 0; k < top.count(); ++k) sum += data[k];
        total += lossWeights[i][j] * sum;
      }
    }
    *loss = static_cast<float>(total);
  }
}

Net<float>::Net(char* buf, int len) : impl_(new Impl) {
  try {
    // A parse that runs out of memory leaves its message to the arena.
    google::protobuf::Arena arena;
    NetParameter* param = google::protobuf::Arena::CreateMessage<NetParameter>(&arena);
    readModelFile(buf, len, kDescription, param);
    impl_->init(*param);
  } catch (const std::exception& e) {
    impl_->fail(e.what());
  } catch (...) {
    impl_->fail("unexpected failure");
  }
}

Net<float>::Net(const NetParameter& param) : impl_(new Impl) {
  try {
    // Filtered and split on an arena, as a parsed description is.
    google::protobuf::Arena arena;
    NetParameter* copy = google::protobuf::Arena::CreateMessage<NetParameter>(&arena);
    copy->CopyFrom(param);
    impl_->init(*copy);
  } catch (const std::exception& e) {
    impl_->fail(e.what());
  } catch (...) {
    impl_->fail("unexpected failure");
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Net<float>::~Net() = default;

void Net<float>::CopyTrainedLayersFrom(char* buf, int len) {
  if (!impl_->loaded) return;
  try {
    google::protobuf::Arena arena;
    NetParameter* param = google::protobuf::Arena::CreateMessage<NetParameter>(&arena);
    readModelFile(buf, len, kWeights, param);
    impl_->copyTrainedLayers(*param);
  } catch (const std::exception& e) {
    impl_->fail(e.what());
  } catch (...) {
    impl_->fail("unexpected failure");
  }
}

void Net<float>::CopyTrainedLayersFrom(const NetParameter& param) {
  if (!impl_->loaded) return;
  try {
    impl_->copyTrainedLayers(param);
  } catch (const std::exception& e) {
    impl_->fail(e.what());
  } catch (...) {
    impl_->fail("unexpected failure");
  }
}

bool Net<float>::loaded() const { return impl_->loaded; }
const std::string& Net<float>::error() const { return impl_->error; }
const std::vector<Blob<float>*>& Net<float>::input_blobs() const { return impl_->inputs; }
const std::vector<std::vector<Blob<float>*>>& Net<float>::top_vecs() const {
  return impl_->topVecs;
}
const std::vector<std::vector<Blob<float>*>>& Net<float>::bottom_vecs() const {
  return impl_->bottomVecs;
}
const std::vector<Blob<float>*>& Net<float>::output_blobs() const { return impl_->outputs; }

// Returns the outputs even when the pass failed; only error() tells the difference.
const std::vector<Blob<float>*>& Net<float>::Forward(const std::vector<Blob<float>*>& bottom,
                                                     float* loss) {
  impl_->forward(bottom, loss);
  return impl_->outputs;
}

int Net<float>::num_layers() const { return static_cast<int>(impl_->layers.size()); }
const std::vector<std::string>& Net<float>::layer_names() const { return impl_->layerNames; }
const std::vector<int>& Net<float>::layer_types() const { return impl_->layerTypes; }
const std::vector<std::shared_ptr<Blob<float>>>& Net<float>::layer_blobs(int i) const {
  // After a failure num_layers() is 0, so each index yields the empty list.
  if (i < 0 || i >= num_layers()) return impl_->noBlobs;
  return impl_->layers[i]->blobs();
}

}  // namespace caffe
