// Heap bytes the process holds, counted by a malloc of the benchmark
// program's own that forwards to glibc's, and the most it held while a call
// ran: the transient memory of a setter or a request.
#pragma once

#include <cstddef>

namespace bench {

size_t heldBytes();
void resetPeak();
size_t peakBytes();

// The most the heap held during `call`, above what it held before.
template <typename Call>
size_t peakBytesDuring(Call&& call) {
  const size_t before = heldBytes();
  resetPeak();
  call();
  return peakBytes() - before;
}

}  // namespace bench
