// A countdown in front of every heap allocation of the process. The program
// that links failing_allocator.cpp replaces operator new (all its forms) and
// the malloc family, so the library, OpenCV, protobuf and the C++ runtime all
// allocate through it. While armed it counts allocations and refuses the Nth,
// or every one from the Nth on: a refused operator new throws std::bad_alloc
// (the nothrow forms answer null), a refused malloc answers null with ENOMEM.
#pragma once

#include <cstdint>

namespace allocfail {

enum class Mode {
  kCount,   // refuse nothing, only count
  kOnce,    // refuse the Nth allocation
  kFromOn,  // refuse the Nth and every later one
};

struct Tally {
  uint64_t allocations = 0;  // made or refused while armed
  uint64_t refused = 0;
};

// Binds the allocator the replacements forward to and runs backtrace() once,
// whose first call loads the unwinder. Call before arming.
void warmUp();

// Starts counting from zero.
void arm(Mode mode, uint64_t n);
Tally disarm();

// Prints a backtrace on standard error at the first refused allocation.
void traceRefusals(bool on);

}  // namespace allocfail
