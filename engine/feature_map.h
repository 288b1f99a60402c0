// The 8-bit feature map at the input size, written into memory the caller
// provides: the flat request writes it straight into its caller's buffer.
#pragma once

#include <opencv2/core.hpp>

class CadrixAPP;

namespace cadrix {

// Writes what CadrixAPP::getFeatureMap returns into `map`, an 8-bit
// one-channel matrix of orgHeight x orgWidth (any row step). False, with
// nothing written, when the engine holds no one-channel map or `map` is not
// of that size.
bool featureMapInto(CadrixAPP& engine, cv::Mat& map);

}  // namespace cadrix
