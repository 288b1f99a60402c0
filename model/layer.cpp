#include "model/layer.h"

#include <stdexcept>
#include <utility>

#include "model/layer_checks.h"

namespace caffe {

Layer<float>::Layer(LayerParameter param) : layer_param_(std::move(param)) {}

void Layer<float>::SetUp(const std::vector<Blob<float>*>& bottom,
                         const std::vector<Blob<float>*>& top) {
  CheckBlobCounts(bottom, top);
  bottom_shapes_.clear();
  for (const Blob<float>* b : bottom) bottom_shapes_.push_back(b->shape());
  LayerSetUp(bottom, top);
  Reshape(bottom, top);
}

void Layer<float>::LayerSetUp(const std::vector<Blob<float>*>&, const std::vector<Blob<float>*>&) {}

void Layer<float>::Forward_cpu(const std::vector<Blob<float>*>&, const std::vector<Blob<float>*>&) {
  throw std::logic_error("layer " + layer_param_.name() + " computes in the runtime only");
}

double Layer<float>::ValuesIn() const {
  double n = 0;
  for (const BlobShape& s : bottom_shapes_)
    n += static_cast<double>(s.num) * s.channels * s.height * s.width;
  return n;
}

double Layer<float>::ValuesOf(const std::vector<Blob<float>*>& top) {
  double n = 0;
  for (const Blob<float>* t : top) n += t->count();
  return n;
}

LayerCost Layer<float>::Cost(const std::vector<Blob<float>*>& top) const {
  return ElementwiseCost(top, 0);
}

LayerCost Layer<float>::ElementwiseCost(const std::vector<Blob<float>*>& top,
                                        double perValue) const {
  LayerCost cost;
  cost.operations = ValuesIn() * (1 + perValue) + ValuesOf(top);
  return cost;
}

double Layer<float>::PlanesIn() const {
  double n = 0;
  for (const BlobShape& s : bottom_shapes_) n += static_cast<double>(s.num) * s.channels;
  return n;
}

LayerCost Layer<float>::PlanewiseCost(const std::vector<Blob<float>*>& top, double perValue) const {
  LayerCost cost = ElementwiseCost(top, perValue);
  cost.operations += PlanesIn() * kPlaneOperations;
  return cost;
}

void Layer<float>::CheckBlobCounts(const std::vector<Blob<float>*>& bottom,
                                   const std::vector<Blob<float>*>& top) const {
  // Signed counts compare cleanly with the limits, where -1 means no rule.
  const int nb = static_cast<int>(bottom.size());
  const int nt = static_cast<int>(top.size());
  const std::string where = "layer \"" + layer_param_.name() + "\": ";
  if (ExactNumBottomBlobs() >= 0 && nb != ExactNumBottomBlobs())
    throw std::runtime_error(where + "wrong number of inputs");
  if (MinBottomBlobs() >= 0 && nb < MinBottomBlobs())
    throw std::runtime_error(where + "too few inputs");
  if (MaxBottomBlobs() >= 0 && nb > MaxBottomBlobs())
    throw std::runtime_error(where + "too many inputs");
  if (ExactNumTopBlobs() >= 0 && nt != ExactNumTopBlobs())
    throw std::runtime_error(where + "wrong number of outputs");
  if (MinTopBlobs() >= 0 && nt < MinTopBlobs()) throw std::runtime_error(where + "too few outputs");
  if (MaxTopBlobs() >= 0 && nt > MaxTopBlobs())
    throw std::runtime_error(where + "too many outputs");
  if (EqualNumBottomTopBlobs() && nb != nt)
    throw std::runtime_error(where + "inputs and outputs differ in number");
}

void NeuronLayer<float>::Reshape(const std::vector<Blob<float>*>& bottom,
                                 const std::vector<Blob<float>*>& top) {
  const Blob<float>& in = *bottom[0];
  reshapeOutput(top[0], in.num(), in.channels(), in.height(), in.width(), *this);
}

}  // namespace caffe
