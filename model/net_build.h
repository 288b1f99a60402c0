// The two rewrites of a network description that come before its layers are
// built: filtering by the network state, and Caffe's automatic split layers.
#pragma once

#include <string>

#include "model/caffe.pb.h"

namespace caffe {

// True when state meets every condition rule sets.
bool StateMeetsRule(const NetState& state, const NetStateRule& rule);

// Copies param into filtered without the layers that the state leaves out.
// The state is param's own, its phase taken from the settings object when
// param gives none. A layer with include rules is kept when one of them is
// met; a layer without is kept unless one of its exclude rules is met.
void FilterNet(const NetParameter& param, NetParameter* filtered);

// Copies param into split, inserting a SPLIT layer after every output (and
// at the start for every network input) that more than one bottom reads, a
// non-zero loss_weight counting as one more reader. Throws
// std::runtime_error when a bottom names no earlier output or input.
void InsertSplits(const NetParameter& param, NetParameter* split);

std::string SplitLayerName(const std::string& layerName, const std::string& blobName, int blobIdx);
std::string SplitBlobName(const std::string& layerName, const std::string& blobName, int blobIdx,
                          int splitIdx);

}  // namespace caffe
