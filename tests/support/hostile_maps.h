// Saliency maps that a model may output and no trained network would, for
// the engine tests and the fuzz seeds: finite, mixed in sign, and cancelling
// inside the box they make, so that the box's weighted centre, which divides
// by the box's sum plus a guard of 0.0001f, lands far outside the image.
#pragma once

#include <vector>

namespace cadrix::hostile {

constexpr int kMapSide = 28;

// The floats either side of 0.0001f, the guard.
constexpr float kAboveGuard = 0x1.a36e30p-14f;
constexpr float kBelowGuard = 0x1.a36e2cp-14f;

// An L of `unit` cells (row 10, columns 20 to 24, and row 11, column 24)
// whose box also holds -2 unit at row 11, columns 20 to 22, and `last` at
// column 23: the box's values sum to `last`. With last = -kAboveGuard the
// centre divides by a few 1e-12.
inline std::vector<float> cancellingMap(float unit, float last) {
  std::vector<float> m(kMapSide * kMapSide, 0.0f);
  float* row10 = &m[10 * kMapSide];
  float* row11 = &m[11 * kMapSide];
  for (int c = 20; c <= 24; ++c) row10[c] = unit;
  for (int c = 20; c <= 22; ++c) row11[c] = -2.0f * unit;
  row11[23] = last;
  row11[24] = unit;
  return m;
}

// The map mirrored left to right.
inline std::vector<float> mirroredMap(const std::vector<float>& m) {
  std::vector<float> out(m.size());
  for (int r = 0; r < kMapSide; ++r)
    for (int c = 0; c < kMapSide; ++c) out[r * kMapSide + c] = m[r * kMapSide + (kMapSide - 1 - c)];
  return out;
}

}  // namespace cadrix::hostile
