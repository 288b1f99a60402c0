// A seeded generator of small networks in the model format: every accepted
// layer type, parameters across the ranges the schema allows, in-place
// layers, blobs read twice, shared parameters, layers the phase leaves out
// and loss weights. Proposals the reference refuses are drawn again, so
// nearly every network builds; a few end in one unchecked layer, so that
// refusals are compared too.
#pragma once

#include <cstdint>
#include <vector>

#include "model/caffe.pb.h"

namespace cadrix::testnet {

struct RandomNet {
  caffe::NetParameter deploy;
  caffe::NetParameter train;
  std::vector<std::vector<float>> inputs;  // one per input blob, in order
};

RandomNet randomNet(uint32_t seed);

// The same with integer parameters (sizes, windows, counts, indices, input
// dimensions) drawn now and then from the edges of int32 instead, so that
// both refusals and computations at the edges are reached. Networks stay
// small enough to compute: a layer that builds past that is drawn again.
RandomNet boundaryNet(uint32_t seed);

// The same where every layer type may compute in place; the first output of
// many is drawn in place, and many windows keep their input's shape.
RandomNet inPlaceNet(uint32_t seed);

}  // namespace cadrix::testnet
