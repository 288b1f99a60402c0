// glibc lets a program define malloc and its kin; every library of the
// process then allocates through these, which forward to glibc's own entry
// points and count the usable size of each block.
#include "memory/peak_allocation.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* p);
}

namespace {

std::atomic<size_t> held{0};
std::atomic<size_t> peak{0};

void* counted(void* p) {
  if (p != nullptr) {
    const size_t now =
        held.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
    size_t top = peak.load(std::memory_order_relaxed);
    while (now > top && !peak.compare_exchange_weak(top, now, std::memory_order_relaxed)) {
    }
  }
  return p;
}

void uncount(void* p) {
  if (p != nullptr) held.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}

}  // namespace

namespace bench {

size_t heldBytes() { return held.load(std::memory_order_relaxed); }
void resetPeak() { peak.store(held.load(std::memory_order_relaxed), std::memory_order_relaxed); }
size_t peakBytes() { return peak.load(std::memory_order_relaxed); }

}  // namespace bench

extern "C" {

void* malloc(size_t size) { return counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return counted(__libc_calloc(count, size)); }

void* realloc(void* p, size_t size) {
  const size_t old = p != nullptr ? malloc_usable_size(p) : 0;
  void* moved = __libc_realloc(p, size);
  if (moved == nullptr && size != 0) return nullptr;  // p is still held
  held.fetch_sub(old, std::memory_order_relaxed);
  return counted(moved);
}

void free(void* p) {
  uncount(p);
  __libc_free(p);
}

void* memalign(size_t alignment, size_t size) { return counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (p == nullptr && size != 0) return ENOMEM;
  *out = p;
  return 0;
}

void* valloc(size_t size) { return memalign(4096, size); }

}  // extern "C"
