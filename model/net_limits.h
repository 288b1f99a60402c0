// What a network may cost. A model file is outside input: a few bytes can
// ask for gigabytes or for hours, so the loader counts what a network would
// take and refuses one past these budgets, naming the layer at fault.
#pragma once

#include <cstdint>

namespace caffe {

// Entries of a model file (every message, string and field the schema does
// not know), counted on the wire before the file is parsed: the parser
// makes an object of each, so a file of a few MB of empty entries would
// otherwise take gigabytes. A network of kMaxLayers layers needs a small
// part of this.
constexpr int64_t kMaxFileEntries = int64_t{1} << 18;

// Layers of the description and layer entries of the weights, likewise
// counted before parsing, and layers as built (split layers included).
//
// The runtime's set-up is quadratic in the outputs it keeps: for each new
// output buffer it scans every buffer held so far for one to reuse, and
// every blob is asked for, so none is ever released. With these bounds the
// largest network builds and runs its first pass in about 0.5 s (a fan-out
// of 2047 readers, or a split of 4095 outputs).
constexpr int64_t kMaxLayers = 2048;

// Blobs of the network: its inputs and every layer's outputs, in place or
// not. The runtime gives each output beyond a layer's first a layer of its
// own, and every bottom reads one of these.
constexpr int64_t kMaxBlobs = 4096;

// Bytes of a layer or blob name. Split layers and their outputs are named
// after the blob and the layer they copy, once per reader.
constexpr int64_t kMaxNameBytes = 1024;

// Values of all blobs of a network together, parameter blobs included
// (256 MB of floats), many times what a saliency network on a 112 x 112
// input needs. Counted as the description sets the network up and again
// once the weights are copied, since a stored blob takes its stored shape.
constexpr int64_t kMaxNetworkValues = int64_t{1} << 26;

// Operations of one forward pass (see LayerCost in layer.h): a multiply-add,
// a comparison or a value read or written each, a function such as exp a
// few, and more where memory or loops cost more than the values they touch
// (a cache line a convolution's window row fetches on its own, the loops of
// a plane of one value). So counted, every kind of layer takes about a
// nanosecond an operation or less on the machines this is built on, so that
// no admitted pass runs past about ten seconds, while ordinary large
// networks pass: VGG-16's convolutions on the 112 x 112 input take about
// 3.9e9.
constexpr double kMaxOperations = 6e9;

// Bytes of one pass: the network's blobs and parameters, the runtime's own
// memory for every layer's outputs, its copies of inputs, results and
// weights (with a convolution's bias and multiplier of every filter), and
// the largest working buffer of a layer (a convolution's row buffer, the
// values an ArgMax ranks, a pooling's windows, the sums of Softmax and
// LRN). A layer keeps no description fields its type does not read. With
// the two model files and their parsed messages beside it, loading and a
// first pass stay under 1.5 GB.
constexpr double kMaxNetworkBytes = double{1 << 30};

}  // namespace caffe
