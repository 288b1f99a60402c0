// The replacements forward to the next definition in the lookup order
// (dlsym with RTLD_NEXT): the C library's, or under AddressSanitizer the
// sanitizer's, whose leak check and pairing checks keep seeing every block.
// operator delete is not replaced: each block goes back through the same
// next definition that made it.
#include "alloc/failing_allocator.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// Set by the build: this file is compiled without the sanitizer's
// instrumentation, which gives no sign of it.
#ifdef CADRIX_ALLOC_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The mangled names of the operator new forms, whose parameter size_t is
// spelled by its width.
#if __SIZEOF_SIZE_T__ == 8
#define CADRIX_SIZE "m"
#else
#define CADRIX_SIZE "j"
#endif

// The malloc family's next definitions call none of the replacements, and
// the replacements end in a tail call to them: the leak check tells the
// dynamic loader's own blocks by the caller of malloc, which must stay the
// loader's.
struct Next {
  void* (*malloc)(size_t) noexcept;
  void* (*calloc)(size_t, size_t) noexcept;
  void* (*realloc)(void*, size_t) noexcept;
  void (*free)(void*) noexcept;
  int (*posix_memalign)(void**, size_t, size_t) noexcept;
  void* (*aligned_alloc)(size_t, size_t) noexcept;
  void* (*memalign)(size_t, size_t) noexcept;
  void* (*valloc)(size_t) noexcept;
  void* (*pvalloc)(size_t) noexcept;
  void* (*newObject)(size_t);
  void* (*newArray)(size_t);
  void* (*newObjectNothrow)(size_t, const std::nothrow_t&);
  void* (*newArrayNothrow)(size_t, const std::nothrow_t&);
  void* (*newObjectAligned)(size_t, std::align_val_t);
  void* (*newArrayAligned)(size_t, std::align_val_t);
  void* (*newObjectAlignedNothrow)(size_t, std::align_val_t, const std::nothrow_t&);
  void* (*newArrayAlignedNothrow)(size_t, std::align_val_t, const std::nothrow_t&);
};

Next next;

enum Binding { kUnbound, kBinding, kBound };
std::atomic<int> binding{kUnbound};

template <typename F>
void bind(F& f, const char* name) {
  f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  if (!f) {
    static const char kMissing[] = "failing allocator: no next definition of an allocator\n";
    (void)!write(2, kMissing, sizeof kMissing - 1);
    std::_Exit(70);
  }
}

void bindAll() {
  bind(next.malloc, "malloc");
  bind(next.calloc, "calloc");
  bind(next.realloc, "realloc");
  bind(next.free, "free");
  bind(next.posix_memalign, "posix_memalign");
  bind(next.aligned_alloc, "aligned_alloc");
  bind(next.memalign, "memalign");
  bind(next.valloc, "valloc");
  bind(next.pvalloc, "pvalloc");
  bind(next.newObject, "_Znw" CADRIX_SIZE);
  bind(next.newArray, "_Zna" CADRIX_SIZE);
  bind(next.newObjectNothrow, "_Znw" CADRIX_SIZE "RKSt9nothrow_t");
  bind(next.newArrayNothrow, "_Zna" CADRIX_SIZE "RKSt9nothrow_t");
  bind(next.newObjectAligned, "_Znw" CADRIX_SIZE "St11align_val_t");
  bind(next.newArrayAligned, "_Zna" CADRIX_SIZE "St11align_val_t");
  bind(next.newObjectAlignedNothrow, "_Znw" CADRIX_SIZE "St11align_val_tRKSt9nothrow_t");
  bind(next.newArrayAlignedNothrow, "_Zna" CADRIX_SIZE "St11align_val_tRKSt9nothrow_t");
}

// False while the next definitions are being looked up: dlsym may allocate,
// and those blocks come from the arena below.
bool bound() {
  int state = binding.load(std::memory_order_acquire);
  if (state == kBound) return true;
  if (state == kUnbound && binding.compare_exchange_strong(state, kBinding)) {
    bindAll();
    binding.store(kBound, std::memory_order_release);
    return true;
  }
  return binding.load(std::memory_order_acquire) == kBound;
}

// Blocks made before the binding; never freed, never reused, so zeroed.
alignas(std::max_align_t) unsigned char arena[64 * 1024];
std::atomic<size_t> arenaUsed{0};

void* arenaBlock(size_t size) {
  const size_t rounded = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  const size_t at = arenaUsed.fetch_add(rounded);
  if (rounded < size || at > sizeof arena || rounded > sizeof arena - at) return nullptr;
  return arena + at;
}

bool inArena(const void* p) {
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto begin = reinterpret_cast<uintptr_t>(arena);
  return at >= begin && at - begin < sizeof arena;
}

std::atomic<bool> armed{false};
std::atomic<int> mode{static_cast<int>(allocfail::Mode::kCount)};
std::atomic<uint64_t> target{0};
std::atomic<uint64_t> counted{0};
std::atomic<uint64_t> refused{0};
std::atomic<bool> tracing{false};

// Above zero inside a replacement of operator new: what the next definition
// allocates in turn (the C++ runtime's operator new calls malloc, its nothrow
// form the plain one) is part of the same allocation.
thread_local int depth = 0;

struct Inside {
  Inside() { ++depth; }
  ~Inside() { --depth; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

void printTrace(uint64_t n) {
  char line[80];
  const int length = std::snprintf(line, sizeof line, "allocation %llu refused, from:\n",
                                   static_cast<unsigned long long>(n));
  if (length > 0) (void)!write(2, line, static_cast<size_t>(length));
#ifdef CADRIX_ALLOC_ASAN
  __sanitizer_print_stack_trace();
#else
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
#endif
}

// Whether the allocation being made now is refused; counts it while armed.
bool refuse() {
  if (depth > 0 || !armed.load(std::memory_order_acquire)) return false;
  const uint64_t n = counted.fetch_add(1) + 1;
  const auto m = static_cast<allocfail::Mode>(mode.load());
  const bool no = (m == allocfail::Mode::kOnce && n == target.load()) ||
                  (m == allocfail::Mode::kFromOn && n >= target.load());
  if (no && refused.fetch_add(1) == 0 && tracing.load()) {
    Inside inside;
    printTrace(n);
  }
  return no;
}

void* refusedBlock() {
  errno = ENOMEM;
  return nullptr;
}

}  // namespace

namespace allocfail {

void warmUp() {
  (void)bound();
  // Also loads the C library's link to the unwinder, which it loads lazily
  // too when an exception passes through one of its functions (pthread_once),
  // and aborts the process if that fails.
  void* frames[4];
  (void)backtrace(frames, 4);
}

void arm(Mode m, uint64_t n) {
  counted = 0;
  refused = 0;
  mode = static_cast<int>(m);
  target = n;
  armed.store(true, std::memory_order_release);
}

Tally disarm() {
  armed.store(false, std::memory_order_release);
  return Tally{counted.load(), refused.load()};
}

void traceRefusals(bool on) { tracing = on; }

}  // namespace allocfail

#pragma GCC visibility push(default)

extern "C" {

void* malloc(size_t size) noexcept {
  if (!bound()) return arenaBlock(size);
  if (refuse()) return refusedBlock();
  return next.malloc(size);
}

void* calloc(size_t count, size_t size) noexcept {
  if (!bound()) {
    size_t bytes;
    return __builtin_mul_overflow(count, size, &bytes) ? nullptr : arenaBlock(bytes);
  }
  if (refuse()) return refusedBlock();
  return next.calloc(count, size);
}

void free(void* p) noexcept {
  if (p == nullptr || inArena(p)) return;
  if (bound()) next.free(p);
}

// realloc(p, 0) frees and allocates nothing.
void* realloc(void* p, size_t size) noexcept {
  if (inArena(p)) {
    void* moved = malloc(size);
    const size_t held = static_cast<size_t>(arena + sizeof arena - static_cast<unsigned char*>(p));
    if (moved) std::memcpy(moved, p, size < held ? size : held);
    return moved;
  }
  if (!bound()) return p ? nullptr : arenaBlock(size);
  if ((p == nullptr || size != 0) && refuse()) return refusedBlock();
  return next.realloc(p, size);
}

// One allocation, through realloc; the C library's own reallocarray calls
// realloc too.
void* reallocarray(void* p, size_t count, size_t size) noexcept {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return refusedBlock();
  return realloc(p, bytes);
}

int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
  if (!bound() || refuse()) return ENOMEM;
  return next.posix_memalign(out, alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept {
  if (!bound() || refuse()) return refusedBlock();
  return next.aligned_alloc(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept {
  if (!bound() || refuse()) return refusedBlock();
  return next.memalign(alignment, size);
}

void* valloc(size_t size) noexcept {
  if (!bound() || refuse()) return refusedBlock();
  return next.valloc(size);
}

void* pvalloc(size_t size) noexcept {
  if (!bound() || refuse()) return refusedBlock();
  return next.pvalloc(size);
}

}  // extern "C"

void* operator new(size_t size) {
  if (!bound() || refuse()) throw std::bad_alloc();
  Inside inside;
  return next.newObject(size);
}

void* operator new[](size_t size) {
  if (!bound() || refuse()) throw std::bad_alloc();
  Inside inside;
  return next.newArray(size);
}

void* operator new(size_t size, const std::nothrow_t& tag) noexcept {
  if (!bound() || refuse()) return nullptr;
  Inside inside;
  return next.newObjectNothrow(size, tag);
}

void* operator new[](size_t size, const std::nothrow_t& tag) noexcept {
  if (!bound() || refuse()) return nullptr;
  Inside inside;
  return next.newArrayNothrow(size, tag);
}

void* operator new(size_t size, std::align_val_t alignment) {
  if (!bound() || refuse()) throw std::bad_alloc();
  Inside inside;
  return next.newObjectAligned(size, alignment);
}

void* operator new[](size_t size, std::align_val_t alignment) {
  if (!bound() || refuse()) throw std::bad_alloc();
  Inside inside;
  return next.newArrayAligned(size, alignment);
}

void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
  if (!bound() || refuse()) return nullptr;
  Inside inside;
  return next.newObjectAlignedNothrow(size, alignment, tag);
}

void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t& tag) noexcept {
  if (!bound() || refuse()) return nullptr;
  Inside inside;
  return next.newArrayAlignedNothrow(size, alignment, tag);
}

#pragma GCC visibility pop
