// A 4-D array of the network (num, channels, height, width), row-major with
// width fastest, plus the difference array that weights files may carry.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace caffe {

template <typename Dtype>
class Blob {
 public:
  Blob() = default;
  Blob(int num, int channels, int height, int width) { Reshape(num, channels, height, width); }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  // Takes the shape and holds count() values, zero-filled when the count
  // changes. Dimensions are not checked here: the network checks them
  // before it reshapes anything.
  void Reshape(int num, int channels, int height, int width) {
    num_ = num;
    channels_ = channels;
    height_ = height;
    width_ = width;
    const std::size_t count = static_cast<std::size_t>(num) * channels * height * width;
    external_ = nullptr;
    keeper_.reset();
    if (data_.size() != count) data_.assign(count, Dtype(0));
    if (!diff_.empty() && diff_.size() != count) diff_.assign(count, Dtype(0));
  }

  int num() const { return num_; }
  int channels() const { return channels_; }
  int height() const { return height_; }
  int width() const { return width_; }
  int count() const { return num_ * channels_ * height_ * width_; }

  const Dtype* cpu_data() const { return external_ ? external_ : data_.data(); }
  Dtype* mutable_cpu_data() { return external_ ? external_ : data_.data(); }

  // The difference array is never used by a forward pass; it is allocated
  // only when something writes it.
  const Dtype* cpu_diff() const { return diff_.empty() ? nullptr : diff_.data(); }
  Dtype* mutable_cpu_diff() {
    if (diff_.size() != static_cast<std::size_t>(count())) diff_.assign(count(), Dtype(0));
    return diff_.data();
  }

  // Lets the blob's data be memory that another owner (a network output)
  // holds; keeper keeps that memory alive for as long as the blob uses it.
  void ShareExternal(Dtype* data, std::shared_ptr<void> keeper) {
    external_ = data;
    keeper_ = std::move(keeper);
  }

 private:
  int num_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;
  std::vector<Dtype> data_;
  std::vector<Dtype> diff_;
  Dtype* external_ = nullptr;
  std::shared_ptr<void> keeper_;
};

}  // namespace caffe
