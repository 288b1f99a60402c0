// How the runtime underneath computes a convolution, and so what it costs:
// the kernel as the runtime gets it, cut to the padded input, and the
// blocking of its CPU convolution (OpenCV 4.6, one thread). For every output
// position that convolution copies the window of a block of input channels
// into a row buffer, a run of a kernel row at a time, rows padded to 8
// values; then it multiplies the row with the filters and adds it to the
// outputs. Each position's runs lie a row apart, and down a kernel of many
// rows a page apart; where the next position's runs do not start on the
// same cache lines (a stride about as long as a line), each run fetches
// lines of its own. A depthwise 3 x 3 convolution of small padding goes
// without the row buffer.
#pragma once

#include <cstdint>

#include "model/blob.h"
#include "model/layers.h"

namespace caffe {

// The kernel cut to the padded input. Caffe's output size truncates toward
// zero, so a kernel up to stride - 1 larger than the padded input still
// gives one output row (or column), whose window reaches past the input into
// zeros; the runtime refuses that kernel but computes the same with the cut
// one.
WindowGeometry runtimeWindow(const WindowGeometry& g, const BlobShape& in);

struct ConvolutionPlan {
  double multiplyAdds = 0;
  double rowValues = 0;       // values written to the row buffer in one pass
  double rowRuns = 0;         // the runs of kernel rows they are copied in
  double lineOperations = 0;  // what the cache lines those runs fetch cost past their values
  double blockOutputs = 0;    // outputs times input-channel blocks
  double samples = 0;         // items times groups, each computed in a pass of its own
  int64_t weightBytes = 0;    // the runtime's filters (the translated copy and its padded one)
                              // and its bias and multiplier of every filter
  int64_t scratchBytes = 0;   // row buffer and offset table, held while the layer runs
};

// For one input of shape in giving one output of shape out.
ConvolutionPlan planConvolution(const WindowGeometry& g, const BlobShape& in, const BlobShape& out,
                                int group);

}  // namespace caffe
