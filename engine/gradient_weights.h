// The centre weighting rule of the gradient map, apart from the image stages
// so that its threshold and variance can be checked directly.
#pragma once

namespace cadrix::detail {

// True when a map of cols x rows cells with `lit` non-zero cells is weighted
// towards its centre, with the variance of the Gaussian weights.
bool centreWeightVariance(int cols, int rows, int lit, double& variance);

}  // namespace cadrix::detail
