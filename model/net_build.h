// The two rewrites of a network description that come before its layers are
// built: filtering by the network state, and Caffe's automatic split layers.
#pragma once

#include <string>

#include "model/caffe.pb.h"

namespace caffe {

// True when state meets every condition rule sets.
bool StateMeetsRule(const NetState& state, const NetStateRule& rule);

// Drops, in place, the layers of net that its state leaves out. The state is
// net's own, its phase taken from the settings object when net gives none.
// A layer with include rules is kept when one of them is met; a layer
// without is kept unless one of its exclude rules is met.
void FilterNet(NetParameter* net);

// Inserts, in place, a SPLIT layer after every output (and at the start for
// every network input) that more than one bottom reads, a non-zero
// loss_weight counting as one more reader. Throws std::runtime_error when a
// bottom names no earlier output or input.
void InsertSplits(NetParameter* net);

std::string SplitLayerName(const std::string& layerName, const std::string& blobName, int blobIdx);
std::string SplitBlobName(const std::string& layerName, const std::string& blobName, int blobIdx,
                          int splitIdx);

}  // namespace caffe
