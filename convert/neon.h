// NEON intrinsics for the kernels: the ARM header where the target has the
// unit, and elsewhere SIMDe's mapping of the same intrinsics onto the host's
// vector instructions, so that every build runs the phone's kernel code.
#pragma once

#if defined(__ARM_NEON)
#include <arm_neon.h>
#else
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/arm/neon.h>
#endif
