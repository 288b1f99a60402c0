// The conversions on a 12-megapixel image, against memcpy of the same input
// bytes in the same binary. Bytes processed count the input; the ratio of a
// conversion's rate to memcpy's of the same size is read by hand.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "convert/image_converter.h"
#include "convert/kernels.h"

namespace {

// Times every conversion through one harness: each benchmark hands runConversion the input size,
// the output size and a lambda that makes a single call. The sizes are kPixels times the bytes per
// pixel of the format: 4 for 32-bit, 3 for BGR24, 3/2 for YUV 4:2:0 and 1 for gray. Nothing checks
// them against what the conversion reads and writes, so a new case must state both correctly. Each
// benchmark allocates its own buffers, so the cases share no state and can run in any order or
// alone.
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// 12,000,000 as a size_t; the cast widens before the multiplication. In kPixels * 3 / 2 the
// product comes first, 36,000,000 / 2 = 18,000,000, so nothing is lost to integer division.
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

// The fixed seed gives the same bytes on every run, which keeps the timings of data-dependent code
// comparable. Each draw is 32 bits wide and the shift keeps its top byte: 0xAB123456 yields 0xAB.
std::vector<uint8_t> randomBytes(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::mt19937 rng(12345);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng() >> 24);
  return bytes;
}

// One image of input, one of output, both touched before timing.
template <typename Convert>
void runConversion(benchmark::State& state, size_t inBytes, size_t outBytes, Convert convert) {
  const std::vector<uint8_t> in = randomBytes(inBytes);
  // The zero fill writes the whole buffer, so the cost of mapping its pages falls here and not in
  // the first timed pass.
  std::vector<uint8_t> out(outBytes, 0);
  for (auto _ : state) {
    convert(in.data(), out.data());
    // A compiler barrier between passes: writes to memory that other code could see have to be
    // done by this point, and cannot be merged with those of the next pass.
    benchmark::ClobberMemory();
  }
  // Both factors are widened first, since the product soon leaves 32 bits: 100 passes over
  // 48,000,000 bytes make 4,800,000,000.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(inBytes));
}

// Copies and swaps nothing; the pointer type alone picks the int overload of a conversion. Each
// int holds four bytes in host order, so on a little-endian machine 01 02 03 04 reads as
// 0x04030201. The pointer must be aligned for int, which the start of a vector's heap block is.
const int* asInts(const uint8_t* p) { return reinterpret_cast<const int*>(p); }

void BM_memcpy(benchmark::State& state) {
  // The argument is a count of bytes, not of pixels, so it already includes the bytes per pixel of
  // the source it is compared with.
  const size_t bytes = static_cast<size_t>(state.range(0));
  runConversion(state, bytes, bytes,
                [bytes](const uint8_t* in, uint8_t* out) { std::memcpy(out, in, bytes); });
}
// The input sizes of the 32-bit, the BGR24, the YUV 4:2:0 and the gray sources.
BENCHMARK(BM_memcpy)
    ->Arg(kPixels * 4)
    ->Arg(kPixels * 3)
    ->Arg(kPixels * 3 / 2)
    ->Arg(kPixels)
    ->Unit(benchmark::kMillisecond);

// The kernels stand for the members that only check and log around them.
void BM_RGBA32_to_BGR24_bytes(benchmark::State& state) {
  // 48,000,000 bytes in and 36,000,000 out, as the fourth byte of each pixel has no place in
  // BGR24.
  runConversion(state, kPixels * 4, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    convert_RGBA32_to_BGR24_arm_neon(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_RGBA32_to_BGR24_bytes)->Unit(benchmark::kMillisecond);

void BM_BGRA32_to_BGR24_bytes(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    convert_BGRA32_to_BGR24_arm_neon(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_BGRA32_to_BGR24_bytes)->Unit(benchmark::kMillisecond);

void BM_ARGB32_to_BGR24_bytes(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    convert_ARGB32_to_BGR24_arm_neon(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_ARGB32_to_BGR24_bytes)->Unit(benchmark::kMillisecond);

void BM_RGBA32_to_BGR24_ints(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    // Same buffers and sizes as the bytes case; only the overload differs, so the two results can
    // be set side by side.
    convert_RGBA32_to_BGR24_arm_neon(asInts(in), out, kWidth, kHeight);
  });
}
BENCHMARK(BM_RGBA32_to_BGR24_ints)->Unit(benchmark::kMillisecond);

void BM_BGRA32_to_BGR24_ints(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    convert_BGRA32_to_BGR24_arm_neon(asInts(in), out, kWidth, kHeight);
  });
}
BENCHMARK(BM_BGRA32_to_BGR24_ints)->Unit(benchmark::kMillisecond);

void BM_ARGB32_to_BGR24_ints(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    convert_ARGB32_to_BGR24_arm_neon(asInts(in), out, kWidth, kHeight);
  });
}
BENCHMARK(BM_ARGB32_to_BGR24_ints)->Unit(benchmark::kMillisecond);

void BM_wideYUV420P_to_BGR24(benchmark::State& state) {
  // 12,000,000 luma bytes and two chroma planes of 2000 x 1500, 3,000,000 each, make the
  // 18,000,000 of input.
  runConversion(state, kPixels * 3 / 2, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_wideYUV420P_to_BGR24(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_wideYUV420P_to_BGR24)->Unit(benchmark::kMillisecond);

void BM_wideYUV420SP_to_BGR24(benchmark::State& state) {
  // The same total as the planar case, with the chroma in one interleaved plane of 6,000,000
  // bytes.
  runConversion(state, kPixels * 3 / 2, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_wideYUV420SP_to_BGR24(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_wideYUV420SP_to_BGR24)->Unit(benchmark::kMillisecond);

// YUV 4:2:0 with the chroma grid rounded down (the same bytes for even sides).
void BM_YUY420P_to_BGR24(benchmark::State& state) {
  runConversion(state, kPixels * 3 / 2, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_YUY420P_to_BGR24(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_YUY420P_to_BGR24)->Unit(benchmark::kMillisecond);

void BM_YUY420SP_to_BGR24(benchmark::State& state) {
  runConversion(state, kPixels * 3 / 2, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_YUY420SP_to_BGR24(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_YUY420SP_to_BGR24)->Unit(benchmark::kMillisecond);

void BM_YUY420P_to_RGB32(benchmark::State& state) {
  runConversion(state, kPixels * 3 / 2, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_YUY420P_to_RGB32(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_YUY420P_to_RGB32)->Unit(benchmark::kMillisecond);

void BM_YUY420SP_to_RGB32(benchmark::State& state) {
  runConversion(state, kPixels * 3 / 2, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_YUY420SP_to_RGB32(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_YUY420SP_to_RGB32)->Unit(benchmark::kMillisecond);

// The counterpart for output buffers. Overload resolution goes by constness: a lambda's in gets
// the const version above, its out gets this one.
int* asInts(uint8_t* p) { return reinterpret_cast<int*>(p); }

void BM_BGR24_to_ARGB32_bytes(benchmark::State& state) {
  runConversion(state, kPixels * 3, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_BGR24_to_ARGB32(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR24_to_ARGB32_bytes)->Unit(benchmark::kMillisecond);

void BM_BGR24_to_BGRA32_bytes(benchmark::State& state) {
  runConversion(state, kPixels * 3, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_BGR24_to_BGRA32(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR24_to_BGRA32_bytes)->Unit(benchmark::kMillisecond);

void BM_BGR24_to_RGBA32_bytes(benchmark::State& state) {
  runConversion(state, kPixels * 3, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_BGR24_to_RGBA32(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR24_to_RGBA32_bytes)->Unit(benchmark::kMillisecond);

void BM_BGR24_to_ARGB32_ints(benchmark::State& state) {
  runConversion(state, kPixels * 3, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    // Here the output is viewed as ints, while the BGR24 source stays a byte pointer.
    ImageConverter::convert_BGR24_to_ARGB32(in, asInts(out), kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR24_to_ARGB32_ints)->Unit(benchmark::kMillisecond);

void BM_BGR24_to_BGRA32_ints(benchmark::State& state) {
  runConversion(state, kPixels * 3, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_BGR24_to_BGRA32(in, asInts(out), kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR24_to_BGRA32_ints)->Unit(benchmark::kMillisecond);

void BM_BGR24_to_RGBA32_ints(benchmark::State& state) {
  runConversion(state, kPixels * 3, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_BGR24_to_RGBA32(in, asInts(out), kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR24_to_RGBA32_ints)->Unit(benchmark::kMillisecond);

void BM_BGR32_to_YUV420P(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3 / 2, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_BGR32_to_YUV420P(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR32_to_YUV420P)->Unit(benchmark::kMillisecond);

void BM_BGR32_to_YUV420SP(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3 / 2, [](const uint8_t* in, uint8_t* out) {
    ImageConverter::convert_BGR32_to_YUV420SP(in, out, kWidth, kHeight);
  });
}
BENCHMARK(BM_BGR32_to_YUV420SP)->Unit(benchmark::kMillisecond);

void BM_convertARGBToBGR(benchmark::State& state) {
  runConversion(state, kPixels * 4, kPixels * 3, [](const uint8_t* in, uint8_t* out) {
    // The destination comes first in this call, and the source parameter is a non-const int
    // pointer, hence the const_cast. The input is filled once for all passes, so a conversion that
    // wrote to its source would change what later passes read.
    convertARGBToBGR(out, const_cast<int*>(asInts(in)), kWidth, kHeight);
  });
}
BENCHMARK(BM_convertARGBToBGR)->Unit(benchmark::kMillisecond);

void BM_convertGRAYToARGB(benchmark::State& state) {
  runConversion(state, kPixels, kPixels * 4, [](const uint8_t* in, uint8_t* out) {
    // The source comes first here, unlike in convertARGBToBGR. With one byte in for four out, the
    // reported rate is a quarter of the rate at which output is written.
    convertGRAYToARGB(const_cast<uint8_t*>(in), asInts(out), kWidth, kHeight);
  });
}
BENCHMARK(BM_convertGRAYToARGB)->Unit(benchmark::kMillisecond);

}  // namespace
