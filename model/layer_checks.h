// Set-up checks shared by the layers: a failed check throws, and the network
// turns that into a failed load.
#pragma once

#include <climits>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "model/layer.h"

namespace caffe {

inline void require(bool ok, const Layer<float>& layer, const std::string& what) {
  if (!ok) throw std::runtime_error("layer \"" + layer.layer_param().name() + "\": " + what);
}

// A size field given as uint32 taken as a non-negative int.
inline int sizeField(uint32_t value, const Layer<float>& layer, const char* field) {
  require(value <= static_cast<uint32_t>(INT_MAX), layer, std::string(field) + " too large");
  return static_cast<int>(value);
}

// The count of a blob of these non-negative dimensions, formed as a blob's
// count is, left to right, or -1 once a dimension or the running product
// passes an int; the product is within INT_MAX before each step, so no step
// passes 2^62.
inline int64_t intCount(std::initializer_list<int64_t> dims) {
  int64_t n = 1;
  for (int64_t d : dims) {
    if (d > INT_MAX) return -1;
    n *= d;
    if (n > INT_MAX) return -1;
  }
  return n;
}

// Shapes an output, which must be non-empty and count within int.
inline void reshapeOutput(Blob<float>* blob, int64_t n, int64_t c, int64_t h, int64_t w,
                          const Layer<float>& layer) {
  require(n >= 1 && c >= 1 && h >= 1 && w >= 1, layer, "empty output");
  require(intCount({n, c, h, w}) >= 0, layer, "output too large");
  blob->Reshape(static_cast<int>(n), static_cast<int>(c), static_cast<int>(h), static_cast<int>(w));
}

inline bool sameShape(const Blob<float>& a, const Blob<float>& b) { return a.shape() == b.shape(); }

}  // namespace caffe
