// A 4-D array of the network (num, channels, height, width), row-major with
// width fastest, plus the difference array that weights files may carry.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>

namespace caffe {

// A blob's four dimensions at one moment, such as a layer's input before the
// layer's own set-up reshaped it in place.
struct BlobShape {
  int num = 0, channels = 0, height = 0, width = 0;
  bool operator==(const BlobShape& o) const {
    return num == o.num && channels == o.channels && height == o.height && width == o.width;
  }
  bool operator!=(const BlobShape& o) const { return !(*this == o); }
};

template <typename Dtype>
class Blob {
 public:
  Blob() = default;
  Blob(int num, int channels, int height, int width) { Reshape(num, channels, height, width); }
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  // Takes the shape. Memory is allocated, zero-filled, on first access, so a
  // blob that nothing reads costs nothing. As in Caffe, the blob keeps its
  // memory (and any sharing of it) while the new count fits the largest it
  // has held, and takes fresh memory otherwise. The network checks
  // dimensions (none negative, count within int) before it reshapes anything.
  void Reshape(int num, int channels, int height, int width) {
    num_ = num;
    channels_ = channels;
    height_ = height;
    width_ = width;
    count_ = static_cast<std::size_t>(num) * channels * height * width;
    external_ = nullptr;
    keeper_.reset();
    // Shared memory may be smaller than this blob's own largest count.
    if (count_ > capacity_ || !data_ || count_ > data_->size) {
      capacity_ = count_;
      data_ = std::make_shared<Memory>(capacity_);
      diff_ = std::make_shared<Memory>(capacity_);
    }
  }

  // Makes this blob's data the other blob's memory, as Caffe's shared
  // parameters do; the counts must be equal.
  void ShareData(const Blob& other) {
    if (other.count_ != count_ || !other.data_) throw std::logic_error("ShareData: counts differ");
    data_ = other.data_;
  }
  bool SharesDataWith(const Blob& other) const { return data_ && data_ == other.data_; }

  int num() const { return num_; }
  int channels() const { return channels_; }
  int height() const { return height_; }
  int width() const { return width_; }
  int count() const { return static_cast<int>(count_); }
  BlobShape shape() const { return {num_, channels_, height_, width_}; }

  const Dtype* cpu_data() const { return external_ ? external_ : memory(data_); }
  Dtype* mutable_cpu_data() { return external_ ? external_ : memory(data_); }

  // The difference array is never used by a forward pass.
  const Dtype* cpu_diff() const { return memory(diff_); }
  Dtype* mutable_cpu_diff() { return memory(diff_); }

  // Lets the blob's data be memory that another owner (a network output)
  // holds; keeper, when given, keeps that memory alive while the blob uses it.
  void ShareExternal(Dtype* data, std::shared_ptr<void> keeper) {
    external_ = data;
    keeper_ = std::move(keeper);
  }

 private:
  // One allocation of a fixed size, made on first access; calloc leaves
  // untouched pages unmapped until they are written.
  struct Memory {
    explicit Memory(std::size_t size) : size(size) {}
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;
    ~Memory() { std::free(ptr); }
    Dtype* get() {
      if (ptr == nullptr && size > 0) {
        ptr = static_cast<Dtype*>(std::calloc(size, sizeof(Dtype)));
        if (ptr == nullptr) throw std::bad_alloc();
      }
      return ptr;
    }
    const std::size_t size;
    Dtype* ptr = nullptr;
  };

  static Dtype* memory(const std::shared_ptr<Memory>& m) { return m ? m->get() : nullptr; }

  int num_ = 0;
  int channels_ = 0;
  int height_ = 0;
  int width_ = 0;
  std::size_t count_ = 0;
  std::size_t capacity_ = 0;
  std::shared_ptr<Memory> data_;
  std::shared_ptr<Memory> diff_;
  Dtype* external_ = nullptr;
  std::shared_ptr<void> keeper_;
};

}  // namespace caffe
