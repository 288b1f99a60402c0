// A plain reference of what Caffe builds and computes for a network in the
// model format: layer filtering, split layers, in-place blobs, parameter
// sharing, weight copying, each layer's checks and output shapes, and each
// layer's forward pass as loops over the documented definitions. It shares
// no code with the runtime under test.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/caffe.pb.h"

namespace cadrix::reference {

using Shape = std::array<int, 4>;  // num, channels, height, width

// Values of one blob with, per value, the deviation a single-precision
// computation may show against them: 1e-4 of the magnitude of what was
// summed, plus what the inputs' own deviations carry through. A deviation
// of at least the value itself (an ill-conditioned spot) accepts anything.
struct Values {
  std::vector<double> v;
  std::vector<double> tolerance;
};

struct Layer {
  caffe::LayerParameter param;  // as built: filtered, splits inserted
  std::vector<int> bottoms, tops;
  // Parameter arrays; shared ones are one array.
  std::vector<std::shared_ptr<std::vector<float>>> params;
  std::vector<Shape> paramShapes;
};

struct Net {
  std::string error;  // why Caffe would refuse the network; empty when it builds
  std::vector<std::string> blobNames;
  std::vector<Shape> shapes;
  std::vector<int> inputs;
  std::vector<Layer> layers;
  std::vector<int> lastWriter;  // per blob: the index of the last layer writing it, or -1
};

// Builds the network the way Caffe does (phase TEST unless the description's
// state says otherwise) and copies the weights in.
Net build(const caffe::NetParameter& deploy, const caffe::NetParameter& train);

// Runs the layers in order from the given input values. After the last
// writer of a blob has run, check(blob, values) is called with the
// reference's values and must return what the runtime holds for that blob,
// which later layers then read: so each layer is compared from exactly the
// inputs the runtime gave it, except inside a chain of in-place layers,
// where the deviations carry on. Returns the loss (sum of weighted outputs).
double forward(const Net& net, const std::vector<std::vector<float>>& inputs,
               const std::function<std::vector<float>(int blob, const Values& want)>& check);

std::string shapeText(const Shape& s);

}  // namespace cadrix::reference
