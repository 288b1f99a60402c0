#include "model/net_build.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/common.h"

namespace caffe {

namespace {

using StageSet = std::unordered_set<std::string>;

// A rule's stages are looked up in a set of the state's, so that long lists
// on both sides cost their lengths, not their product.
bool meetsRule(const NetState& state, const StageSet& stages, const NetStateRule& rule) {
  if (rule.has_phase() && rule.phase() != state.phase()) return false;
  if (rule.has_min_level() && state.level() < rule.min_level()) return false;
  if (rule.has_max_level() && state.level() > rule.max_level()) return false;
  for (const std::string& stage : rule.stage())
    if (stages.count(stage) == 0) return false;
  for (const std::string& stage : rule.not_stage())
    if (stages.count(stage) != 0) return false;
  return true;
}

StageSet stagesOf(const NetState& state) {
  return StageSet(state.stage().begin(), state.stage().end());
}

}  // namespace

bool StateMeetsRule(const NetState& state, const NetStateRule& rule) {
  return meetsRule(state, stagesOf(state), rule);
}

void FilterNet(NetParameter* net) {
  NetState state(net->state());
  if (!state.has_phase()) state.set_phase(Caffe::phase() == Caffe::TRAIN ? TRAIN : TEST);
  const StageSet stages = stagesOf(state);
  google::protobuf::RepeatedPtrField<LayerParameter>& layers = *net->mutable_layers();
  int kept = 0;
  for (int i = 0; i < layers.size(); ++i) {
    const LayerParameter& layer = layers.Get(i);
    bool included = layer.include_size() == 0;
    for (int j = 0; included && j < layer.exclude_size(); ++j)
      if (meetsRule(state, stages, layer.exclude(j))) included = false;
    for (int j = 0; !included && j < layer.include_size(); ++j)
      if (meetsRule(state, stages, layer.include(j))) included = true;
    if (included) layers.SwapElements(kept++, i);
  }
  layers.DeleteSubrange(kept, layers.size() - kept);
}

// Blob "data" of layer "input" at index 0 gives "data_input_0_split"; its outputs add "_0", "_1"
// and so on.
std::string SplitLayerName(const std::string& layerName, const std::string& blobName, int blobIdx) {
  return blobName + "_" + layerName + "_" + std::to_string(blobIdx) + "_split";
}

std::string SplitBlobName(const std::string& layerName, const std::string& blobName, int blobIdx,
                          int splitIdx) {
  return blobName + "_" + layerName + "_" + std::to_string(blobIdx) + "_split_" +
         std::to_string(splitIdx);
}

namespace {

using TopIdx = std::pair<int, int>;  // (layer, top); layer -1 is the network input

// A non-zero loss goes on the first output and the others get 0, so 0.5 over three outputs becomes
// 0.5, 0, 0. That is one weight per top, as init demands.
void configureSplit(const std::string& layerName, const std::string& blobName, int blobIdx,
                    int count, float lossWeight, LayerParameter* split) {
  split->Clear();
  split->add_bottom(blobName);
  split->set_name(SplitLayerName(layerName, blobName, blobIdx));
  split->set_type(LayerParameter_LayerType_SPLIT);
  for (int k = 0; k < count; ++k) {
    split->add_top(SplitBlobName(layerName, blobName, blobIdx, k));
    if (lossWeight != 0.0f) split->add_loss_weight(k == 0 ? lossWeight : 0.0f);
  }
}

}  // namespace

void InsertSplits(NetParameter* net) {
  const NetParameter& param = *net;
  std::map<std::string, TopIdx> lastTop;
  std::map<TopIdx, TopIdx> bottomSource;
  std::map<TopIdx, int> readers;
  std::map<TopIdx, float> lossWeight;
  std::map<TopIdx, int> nextSplit;
  std::map<int, std::string> layerName;
  layerName[-1] = "input";
  for (int i = 0; i < param.input_size(); ++i) lastTop[param.input(i)] = {-1, i};
  for (int i = 0; i < param.layers_size(); ++i) {
    const LayerParameter& layer = param.layers(i);
    layerName[i] = layer.name();
    for (int j = 0; j < layer.bottom_size(); ++j) {
      auto found = lastTop.find(layer.bottom(j));
      if (found == lastTop.end())
        throw std::runtime_error("layer \"" + layer.name() + "\": unknown bottom \"" +
                                 layer.bottom(j) + "\"");
      bottomSource[{i, j}] = found->second;
      ++readers[found->second];
    }
    for (int j = 0; j < layer.top_size(); ++j) lastTop[layer.top(j)] = {i, j};
    // A loss on an output reads it like one more bottom.
    const int losses = std::min(layer.loss_weight_size(), layer.top_size());
    for (int j = 0; j < losses; ++j) {
      const TopIdx& top = lastTop[layer.top(j)];
      lossWeight[top] = layer.loss_weight(j);
      if (lossWeight[top] != 0.0f) ++readers[top];
    }
  }
  // The split layers are added at the end of the list, then every layer is
  // swapped into its place. No layer ever leaves the list, so memory that
  // runs out part way leaks none.
  const int count = net->layers_size();
  google::protobuf::RepeatedPtrField<LayerParameter>& layers = *net->mutable_layers();
  std::vector<int> order;  // the list's indices in their final order
  order.reserve(static_cast<size_t>(count));
  auto addSplit = [&](const std::string& layer, const std::string& blob, int blobIdx, int n,
                      float weight) {
    LayerParameter* split = layers.Add();
    order.push_back(layers.size() - 1);
    configureSplit(layer, blob, blobIdx, n, weight, split);
  };
  for (int i = 0; i < param.input_size(); ++i) {
    const int n = readers[{-1, i}];
    if (n > 1) addSplit(layerName[-1], param.input(i), i, n, 0.0f);
  }
  for (int i = 0; i < count; ++i) {
    order.push_back(i);
    // Elements keep their addresses while the list grows.
    LayerParameter* layer = layers.Mutable(i);
    for (int j = 0; j < layer->bottom_size(); ++j) {
      const TopIdx& top = bottomSource[{i, j}];
      if (readers[top] > 1)
        layer->set_bottom(
            j, SplitBlobName(layerName[top.first], layer->bottom(j), top.second, nextSplit[top]++));
    }
    for (int j = 0; j < layer->top_size(); ++j) {
      const TopIdx top{i, j};
      const int n = readers[top];
      if (n <= 1) continue;
      const float weight = lossWeight[top];
      addSplit(layerName[i], layer->top(j), j, n, weight);
      // The split now carries the loss, on its first output.
      if (weight != 0.0f) {
        layer->clear_loss_weight();
        ++nextSplit[top];
      }
    }
  }
  // at[p]: the index, in `order`'s terms, of the layer now at place p.
  std::vector<int> at(order.size()), where(order.size());
  for (size_t p = 0; p < order.size(); ++p) at[p] = where[p] = static_cast<int>(p);
  for (size_t k = 0; k < order.size(); ++k) {
    const int p = where[order[k]];
    if (p == static_cast<int>(k)) continue;
    layers.SwapElements(static_cast<int>(k), p);
    const int displaced = at[k];
    at[k] = order[k];
    where[order[k]] = static_cast<int>(k);
    at[p] = displaced;
    where[displaced] = p;
  }
}

}  // namespace caffe
