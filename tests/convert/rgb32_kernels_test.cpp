// The 32-bit to BGR24 kernels against their per-pixel definitions, over every
// remainder of the 16-pixel step, with sources that end at an
// unreadable page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compare.h"
#include "convert/image_converter.h"
#include "convert/kernels.h"
#include "convert/reference.h"
#include "test_buffers.h"

namespace {

using convert_test::GuardedBuffer;
using ByteFn = void (*)(const unsigned char*, unsigned char*, int, int);
using IntFn = void (*)(const int*, unsigned char*, int, int);

// Pairs a kernel with the per-pixel definition it must equal; both share one signature, so a test
// can call them with the same arguments.
struct ByteKernel {
  const char* name;
  ByteFn kernel;
  ByteFn reference;
};

struct IntKernel {
  const char* name;
  IntFn kernel;
  IntFn reference;
};

// The converters are overloaded on the source pointer type, so each cast selects the overload
// taking bytes; the table below casts the same names to the int versions.
const ByteKernel kByteKernels[] = {
    {"RGBA32 bytes", static_cast<ByteFn>(convert_RGBA32_to_BGR24_arm_neon),
     static_cast<ByteFn>(cadrix::reference::convert_RGBA32_to_BGR24)},
    {"BGRA32 bytes", static_cast<ByteFn>(convert_BGRA32_to_BGR24_arm_neon),
     static_cast<ByteFn>(cadrix::reference::convert_BGRA32_to_BGR24)},
    {"ARGB32 bytes", static_cast<ByteFn>(convert_ARGB32_to_BGR24_arm_neon),
     static_cast<ByteFn>(cadrix::reference::convert_ARGB32_to_BGR24)},
};

const IntKernel kIntKernels[] = {
    {"RGBA32 ints", static_cast<IntFn>(convert_RGBA32_to_BGR24_arm_neon),
     static_cast<IntFn>(cadrix::reference::convert_RGBA32_to_BGR24)},
    {"BGRA32 ints", static_cast<IntFn>(convert_BGRA32_to_BGR24_arm_neon),
     static_cast<IntFn>(cadrix::reference::convert_BGRA32_to_BGR24)},
    {"ARGB32 ints", static_cast<IntFn>(convert_ARGB32_to_BGR24_arm_neon),
     static_cast<IntFn>(cadrix::reference::convert_ARGB32_to_BGR24)},
};

// Signed, because the last test also passes negative sides.
struct Size {
  int width, height;
};

// Widths 1..70 cover every remainder of 16 several times, within a row (int
// kernels) and over the whole run (byte kernels); the last two are the
// 17 x 16 (seventeen steps) and 19 x 19 (twenty-two steps and nine single
// pixels) runs.
std::vector<Size> sweepSizes() {
  std::vector<Size> sizes;
  for (int h = 1; h <= 3; ++h) {
    for (int w = 1; w <= 70; ++w) sizes.push_back({w, h});
  }
  sizes.push_back({17, 16});
  sizes.push_back({19, 19});
  // 257 is 16 steps and one pixel per row; the whole run of 1285 pixels is 80 steps and five
  // pixels.
  sizes.push_back({257, 5});
  return sizes;
}

std::string describe(const char* name, Size s) {
  return convert_test::sizeText(name, s.width, s.height);
}

// Runs kernel and reference on one shared random source and compares whole outputs. Sides must be
// positive, as they are cast to size_t for the buffer sizes. The seed is the pixel count, so a
// failing size reproduces with the same bytes.
template <typename Run>
void compareWithReference(const char* name, Size s, Run run) {
  const size_t pixels = static_cast<size_t>(s.width) * static_cast<size_t>(s.height);
  // Exactly four bytes per pixel, so reading past the last pixel hits the guard page: 17 pixels
  // give 68 bytes in and 51 out. A multiple of four ending on a page boundary also starts
  // int-aligned, which ints() relies on.
  GuardedBuffer src(pixels * 4);
  convert_test::fillRandom(src.data(), src.size(), static_cast<uint32_t>(pixels));
  GuardedBuffer out(pixels * 3);
  out.fill(convert_test::kKernelFill);
  std::vector<uint8_t> expected(pixels * 3, convert_test::kReferenceFill);
  run(src, out.data(), expected.data());
  const std::vector<uint8_t> got = out.bytes();
  // EXPECT rather than ASSERT lets the sweep go on and report every size that differs.
  EXPECT_EQ(convert_test::firstDifference(got, expected), -1) << describe(name, s);
}

TEST(Rgb32Kernels, ByteKernelsMatchReferenceForEveryRemainder) {
  for (const ByteKernel& k : kByteKernels) {
    for (const Size s : sweepSizes()) {
      compareWithReference(k.name, s, [&](GuardedBuffer& src, uint8_t* out, uint8_t* expected) {
        k.kernel(src.data(), out, s.width, s.height);
        k.reference(src.data(), expected, s.width, s.height);
      });
    }
  }
}

TEST(Rgb32Kernels, IntKernelsMatchReferenceForEveryRemainder) {
  for (const IntKernel& k : kIntKernels) {
    for (const Size s : sweepSizes()) {
      compareWithReference(k.name, s, [&](GuardedBuffer& src, uint8_t* out, uint8_t* expected) {
        k.kernel(src.ints(), out, s.width, s.height);
        k.reference(src.ints(), expected, s.width, s.height);
      });
    }
  }
}

TEST(Rgb32Kernels, NonPositiveSidesConvertNothing) {
  // The product of -16 and -16 is a positive 256, so this pair catches a kernel that tests only
  // the pixel count and not each side.
  const Size sizes[] = {{0, 0}, {0, 16}, {16, 0}, {-16, 16}, {16, -16}, {-16, -16}};
  GuardedBuffer src(64);
  // Differs from the output fill, so copied source bytes would show.
  src.fill(0x77);
  GuardedBuffer out(64);
  for (const Size s : sizes) {
    // Refilled for each size so that a stray write is reported only for the size that caused it.
    out.fill(convert_test::kKernelFill);
    for (const ByteKernel& k : kByteKernels) k.kernel(src.data(), out.data(), s.width, s.height);
    for (const IntKernel& k : kIntKernels) k.kernel(src.ints(), out.data(), s.width, s.height);
    // Checked once after all the kernels have run, so a failure names the size but not the kernel.
    EXPECT_EQ(out.bytes(), std::vector<uint8_t>(64, convert_test::kKernelFill))
        << describe("all", s);
  }
}

}  // namespace
