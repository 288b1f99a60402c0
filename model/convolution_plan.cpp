#include "model/convolution_plan.h"

#include <algorithm>
#include <cmath>

namespace caffe {

namespace {

// The runtime's vector alignment, in floats.
constexpr int64_t kAlign = 8;
// Output positions that share one fill of the row buffer.
constexpr int64_t kPositionsPerRow = 32;
// The runtime picks its block of input channels so that a row holds about
// this many values.
constexpr double kRowTarget = 800.0;
// Floats in a cache line.
constexpr double kLineValues = 16;
// A cache line that a run of the row copy fetches, from a row far from the
// last one read and often with a walk of the page table, takes as long as
// this many operations: on the machines this is built on, 13 ns for runs of
// one value down 2048 rows, up to some 60 ns for runs of 32 copied into a
// row buffer larger than the caches.
constexpr double kLineOperations = 64;

int64_t alignUp(int64_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

}  // namespace

WindowGeometry runtimeWindow(const WindowGeometry& g, const BlobShape& in) {
  WindowGeometry cut = g;
  cut.kernelH = static_cast<int>(std::min<int64_t>(g.kernelH, in.height + 2LL * g.padH));
  cut.kernelW = static_cast<int>(std::min<int64_t>(g.kernelW, in.width + 2LL * g.padW));
  return cut;
}

ConvolutionPlan planConvolution(const WindowGeometry& g, const BlobShape& in, const BlobShape& out,
                                int group) {
  ConvolutionPlan plan;
  const WindowGeometry cut = runtimeWindow(g, in);
  const int64_t area = int64_t{cut.kernelH} * cut.kernelW;
  const int64_t channels = in.channels / group;  // per group
  const int64_t filters = out.channels;
  const int64_t positions = int64_t{out.height} * out.width;
  const double outputs = static_cast<double>(out.num) * filters * positions;

  const int64_t target = static_cast<int64_t>(std::ceil(kRowTarget / static_cast<double>(area)));
  int64_t block = 16;
  while (block * 2 < target && block < channels) block *= 2;
  block = std::min(block, channels);
  const int64_t blocks = (channels + block - 1) / block;
  const bool pointwise = cut.kernelH == 1 && cut.kernelW == 1 && g.padH == 0 && g.padW == 0;
  const bool depthwise = !pointwise && group > 1 && channels == 1 && filters == group &&
                         cut.kernelH == 3 && cut.kernelW == 3 && g.padH <= 1 && g.padW <= 1 &&
                         std::max(g.strideH, 1) >= g.padH && std::max(g.strideW, 1) >= g.padW &&
                         in.width >= 16 + 2;

  plan.multiplyAdds = outputs * static_cast<double>(channels * area);
  plan.blockOutputs = outputs * static_cast<double>(blocks);
  plan.samples = static_cast<double>(out.num) * group;
  const int64_t row = alignUp(area * block);
  if (!depthwise) {
    const double fills = static_cast<double>(out.num) * group * static_cast<double>(positions) *
                         static_cast<double>(blocks);
    plan.rowValues = fills * static_cast<double>(row);
    plan.rowRuns = fills * static_cast<double>(block) * cut.kernelH;
    // The lines each run fetches that the last position's run did not: a
    // stride's worth, or where the stride passes the kernel, the lines of
    // its own values. Past the values it copies, which are counted already,
    // a run costs what those lines cost; with a stride of a few values the
    // lines are shared and cost nothing more.
    const double newLines =
        std::min<double>(g.strideW, cut.kernelW + kLineValues - 1) / kLineValues;
    plan.lineOperations = plan.rowRuns * std::max(0.0, kLineOperations * newLines - cut.kernelW);
    plan.scratchBytes = 4 * (row * std::min(kPositionsPerRow, positions) + kAlign);
  }
  plan.scratchBytes += 4 * area * block;  // the offset table
  const int64_t filterValues = channels * area;
  plan.weightBytes = 4 * filters * filterValues;
  // Filters whose rows are not a multiple of the alignment get a padded copy.
  if (filterValues % kAlign != 0) plan.weightBytes += 4 * filters * alignUp(filterValues);
  // Every filter has a float bias (two more at the end) and a double
  // multiplier, with or without a bias term.
  plan.weightBytes += 4 * (filters + 2) + 8 * filters;
  return plan;
}

}  // namespace caffe
