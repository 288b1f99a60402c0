// A 28 x 28 saliency map as a fuzz input gives it, row by row, one byte a
// cell: a byte below the size of the edge table picks an edge value (the
// thresholds the engine compares with, the guard its centres divide by,
// values near the float limits); bytes up to kRawCell are ordinary values
// from -0.5 in steps of 0.01; kRawCell and above read the cell's float from
// the next four bytes. Zero bytes make a zero map.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_reader.h"
#include "tests/support/hostile_maps.h"

namespace cadrix::fuzz {

constexpr int kMapCells = 28 * 28;
constexpr uint8_t kRawCell = 240;

// The thresholds and peaks the engine compares with, the guard of the
// weighted centre with its neighbours, and values near the float limits.
// clang-format off
constexpr float kEdgeCells[] = {
    0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, 0.1f, 0.2f, 0.9f,
    0.0001f, -0.0001f, -hostile::kAboveGuard, hostile::kBelowGuard,
    1e38f, -1e38f, 6e37f, -1.2e38f, FLT_MAX, -FLT_MAX,
    FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, INFINITY, -INFINITY, NAN};
// clang-format on
constexpr size_t kEdgeCount = sizeof kEdgeCells / sizeof kEdgeCells[0];

inline std::vector<float> readMap(Reader& in) {
  std::vector<float> map(kMapCells);
  for (float& v : map) {
    const uint8_t code = in.u8();
    if (code < kEdgeCount) {
      v = kEdgeCells[code];
    } else if (code < kRawCell) {
      v = static_cast<float>(static_cast<int>(code - kEdgeCount) - 50) / 100.0f;
    } else {
      v = in.f32();
    }
  }
  return map;
}

// The bytes readMap reads back as `map` bit for bit: edge values by their
// code, everything else raw.
inline Writer& writeMap(Writer& out, const std::vector<float>& map) {
  for (float v : map) {
    size_t code = 0;
    while (code < kEdgeCount && std::memcmp(&kEdgeCells[code], &v, sizeof v) != 0) ++code;
    if (code < kEdgeCount) {
      out.u8(static_cast<uint8_t>(code));
    } else {
      out.u8(kRawCell).f32(v);
    }
  }
  return out;
}

}  // namespace cadrix::fuzz
