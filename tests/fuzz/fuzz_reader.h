// Reads a fuzz input front to back as fixed-width little-endian fields, so
// that the seed generator can write inputs field by field. Past the end every
// field reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace cadrix::fuzz {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t u8() { return static_cast<uint8_t>(take(1)); }
  uint16_t u16() { return static_cast<uint16_t>(take(2)); }
  uint32_t u32() { return static_cast<uint32_t>(take(4)); }
  int16_t i16() { return static_cast<int16_t>(u16()); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  float f32() {
    const uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // A value in [0, n), n > 0.
  uint32_t below(uint32_t n) { return u32() % n; }

  size_t remaining() const { return size_ - pos_; }
  const uint8_t* rest() const { return data_ + pos_; }
  // The next n bytes (fewer at the end), consumed.
  std::string bytes(size_t n) {
    if (n > remaining()) n = remaining();
    std::string out(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return out;
  }

 private:
  uint64_t take(size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const uint64_t byte = pos_ < size_ ? data_[pos_++] : 0;
      v |= byte << (8 * i);
    }
    return v;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Appends fields in the layout Reader reads; for the seed generator.
class Writer {
 public:
  Writer& u8(uint8_t v) { return put(v, 1); }
  Writer& u16(uint16_t v) { return put(v, 2); }
  Writer& u32(uint32_t v) { return put(v, 4); }
  Writer& i16(int16_t v) { return put(static_cast<uint16_t>(v), 2); }
  Writer& i32(int32_t v) { return put(static_cast<uint32_t>(v), 4); }
  Writer& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return put(bits, 4);
  }
  Writer& bytes(const std::string& b) {
    out_ += b;
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  Writer& put(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
  std::string out_;
};

// A heap block of exactly n bytes (n may be 0), so that the address
// sanitizer reports the first byte read or written past it.
class ExactBuffer {
 public:
  explicit ExactBuffer(size_t n) : data_(new uint8_t[n]), size_(n) {}
  ~ExactBuffer() { delete[] data_; }
  ExactBuffer(const ExactBuffer&) = delete;
  ExactBuffer& operator=(const ExactBuffer&) = delete;
  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  // Fills the block with pattern repeated (zeros for an empty pattern).
  void fill(const std::string& pattern) {
    for (size_t i = 0; i < size_; ++i)
      data_[i] = pattern.empty() ? 0 : static_cast<uint8_t>(pattern[i % pattern.size()]);
  }

 private:
  uint8_t* data_;
  size_t size_;
};

}  // namespace cadrix::fuzz
