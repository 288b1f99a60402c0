// A 4-D array of the network (num, channels, height, width), row-major with
// width fastest, plus the difference array that weights files may carry.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace caffe {

template <typename Dtype>
class Blob {
 public:
  Blob() = default;
  Blob(int num, int channels, int height, int width) { Reshape(num, channels, height, width); }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  // Takes the shape. Memory is allocated, zero-filled, on first access, so a
  // blob that nothing reads costs nothing. The network checks dimensions
  // (none negative, count within int) before it reshapes anything.
  void Reshape(int num, int channels, int height, int width) {
    num_ = num;
    channels_ = channels;
    height_ = height;
    width_ = width;
    count_ = static_cast<std::size_t>(num) * channels * height * width;
    external_ = nullptr;
    keeper_.reset();
    if (count_ > data_.capacity) data_.release();
    if (count_ > diff_.capacity) diff_.release();
  }

  int num() const { return num_; }
  int channels() const { return channels_; }
  int height() const { return height_; }
  int width() const { return width_; }
  int count() const { return static_cast<int>(count_); }

  const Dtype* cpu_data() const { return external_ ? external_ : data_.get(count_); }
  Dtype* mutable_cpu_data() { return external_ ? external_ : data_.get(count_); }

  // The difference array is never used by a forward pass.
  const Dtype* cpu_diff() const { return diff_.get(count_); }
  Dtype* mutable_cpu_diff() { return diff_.get(count_); }

  // Lets the blob's data be memory that another owner (a network output)
  // holds; keeper, when given, keeps that memory alive while the blob uses it.
  void ShareExternal(Dtype* data, std::shared_ptr<void> keeper) {
    external_ = data;
    keeper_ = std::move(keeper);
  }

 private:
  struct Memory {
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory() { release(); }
    void release() {
      std::free(ptr);
      ptr = nullptr;
      capacity = 0;
    }
    // calloc leaves untouched pages unmapped until they are written.
    Dtype* get(std::size_t count) {
      if (ptr == nullptr && count > 0) {
        ptr = static_cast<Dtype*>(std::calloc(count, sizeof(Dtype)));
        if (ptr == nullptr) throw std::bad_alloc();
        capacity = count;
      }
      return ptr;
    }
    Dtype* ptr = nullptr;
    std::size_t capacity = 0;
  };

  int num_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;
  std::size_t count_ = 0;
  mutable Memory data_;
  mutable Memory diff_;
  Dtype* external_ = nullptr;
  std::shared_ptr<void> keeper_;
};

}  // namespace caffe
