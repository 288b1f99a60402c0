// The 8-bit feature map at the input size, written into memory the caller
// provides: the flat request writes it straight into its caller's buffer.
#pragma once

#include <opencv2/core.hpp>

class CadrixAPP;

namespace cadrix {

// Whether the engine holds a map that featureMapInto can write: a one-channel
// map and an input size of at least 1 x 1.
bool canWriteFeatureMap(const CadrixAPP& engine);

// Writes what CadrixAPP::getFeatureMap returns into `map`, an 8-bit
// one-channel matrix of orgHeight x orgWidth (any row step). False, with
// nothing written, when canWriteFeatureMap is false or `map` is not of that
// size.
bool featureMapInto(CadrixAPP& engine, cv::Mat& map);

}  // namespace cadrix
