#include "model/net.h"

#include "model/caffe.pb.h"

namespace caffe {

struct Net<float>::Impl {
  bool loaded = false;
  std::vector<Blob<float>*> inputs;
  std::vector<std::vector<Blob<float>*>> tops;
  std::vector<std::vector<Blob<float>*>> bottoms;
  std::vector<Blob<float>*> outputs;
  std::vector<std::string> names;
  std::vector<int> types;
  std::vector<std::shared_ptr<Blob<float>>> noBlobs;
};

Net<float>::Net(char*, int) : impl_(new Impl) {}
Net<float>::Net(const NetParameter&) : impl_(new Impl) {}
Net<float>::~Net() = default;
void Net<float>::CopyTrainedLayersFrom(char*, int) { impl_->loaded = false; }
void Net<float>::CopyTrainedLayersFrom(const NetParameter&) { impl_->loaded = false; }
bool Net<float>::loaded() const { return impl_->loaded; }
const std::vector<Blob<float>*>& Net<float>::input_blobs() const { return impl_->inputs; }
const std::vector<std::vector<Blob<float>*>>& Net<float>::top_vecs() const { return impl_->tops; }
const std::vector<std::vector<Blob<float>*>>& Net<float>::bottom_vecs() const {
  return impl_->bottoms;
}
const std::vector<Blob<float>*>& Net<float>::output_blobs() const { return impl_->outputs; }
const std::vector<Blob<float>*>& Net<float>::Forward(const std::vector<Blob<float>*>&, float*) {
  return impl_->outputs;
}
int Net<float>::num_layers() const { return static_cast<int>(impl_->names.size()); }
const std::vector<std::string>& Net<float>::layer_names() const { return impl_->names; }
const std::vector<int>& Net<float>::layer_types() const { return impl_->types; }
const std::vector<std::shared_ptr<Blob<float>>>& Net<float>::layer_blobs(int) const {
  return impl_->noBlobs;
}

}  // namespace caffe
