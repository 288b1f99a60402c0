#include "engine/free_aspect_crop.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <opencv2/imgproc.hpp>

#include "engine/crop_energy.h"
#include "engine/crop_geometry.h"
#include "engine/region_boxes.h"
#include "engine/round_half_away.h"

// Scale factors and costs are compared bit for bit: no fused products.
#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

// Share of the union that the main box may fill, and of the total box area,
// for the union still to be the focus.
constexpr double kUnionShare = 0.6;
constexpr double kTotalShare = 0.8;
// The search asks for refinement within a tenth of the crop's width and
// a scale of 1.1 either way, and takes a refined crop up to a tenth worse.
constexpr int kRefineStepDivisor = 10;
constexpr float kRefineScale = 1.1f;
constexpr float kRefineTolerance = 1.1f;

cv::Rect freeAspectFocus(const std::vector<BndBox>& boxes, int W, int H) {
  const RegionStats s = regionStats(boxes);
  if (s.count == 0) return cv::Rect(W / 3, H / 3, W / 3, H / 3);
  const int o = std::min(W, H);
  const double mainArea = static_cast<double>(rectArea(s.main));
  const bool useUnion = mainArea <= kUnionShare * static_cast<double>(rectArea(s.unite)) &&
                        mainArea <= kTotalShare * static_cast<double>(s.totalArea) &&
                        std::max(s.main.width, s.main.height) <= o / 3 && s.unite.width <= o &&
                        s.unite.height <= o;
  return useUnion ? s.unite : s.main;
}

}  // namespace

std::vector<cv::Rect> smartAestheticCropping2(const cv::Mat& image,
                                              const std::vector<BndBox>& boxes, int W, int H,
                                              float minArea, int n) {
  const int o = std::min(W, H);
  // Under 20 pixels the grid pitch would be 0: step by one pixel instead.
  const int step = std::max(1, o / 20);
  const int q = o / 4;
  const float minPx = minArea * static_cast<float>(static_cast<int64_t>(W) * H);
  if (boxes.empty()) return {};

  const cv::Rect focus = freeAspectFocus(boxes, W, H);
  const int fx = focus.x, fy = focus.y;
  const int r0 = focus.x + focus.width;
  const int b0 = focus.y + focus.height;

  std::vector<KeptCrop> kept;
  // The first width and height of a column or row decide whether it takes
  // part; larger ones at the same corner follow.
  if (r0 <= W && b0 <= H) {
    for (int x = 0; x <= fx && r0 - x > q; x += step) {
      for (int y = 0; y <= fy && b0 - y > q; y += step) {
        for (int r = r0; r <= W; r += step) {
          for (int bt = b0; bt <= H; bt += step) {
            const cv::Rect cand(x, y, r - x, bt - y);
            if (!(minPx <= static_cast<float>(rectArea(cand)))) continue;
            keepCrop(kept, cand, getAestheticEenergy(cand, boxes), n);
          }
        }
      }
    }
  }

  cv::Mat rowTable, colTable;
  getSumofGrad(image, rowTable, colTable);
  for (KeptCrop& c : kept) {
    const cv::Rect refined = finetuningRect(rowTable, colTable, W, H, c.rect,
                                            c.rect.width / kRefineStepDivisor, kRefineScale);
    const float e = getAestheticEenergy(refined, boxes);
    if (e < kRefineTolerance * c.energy) c = {refined, e};
  }
  sortKeptCrops(kept);
  return keptRects(kept);
}

bool getSumofGrad(const cv::Mat& image, cv::Mat& rowTable, cv::Mat& colTable) {
  if (image.rows < 3 || image.cols < 3 || image.type() != CV_8UC3) return false;
  cv::Mat gray, blurred, gx, gy;
  cv::cvtColor(image, gray, cv::COLOR_BGR2GRAY);
  cv::GaussianBlur(gray, blurred, cv::Size(3, 3), 0, 0, cv::BORDER_DEFAULT);
  cv::Sobel(blurred, gx, CV_16S, 1, 0, 3, 1, 0, cv::BORDER_DEFAULT);
  cv::Sobel(blurred, gy, CV_16S, 0, 1, 3, 1, 0, cv::BORDER_DEFAULT);

  const int rows = image.rows, cols = image.cols;
  rowTable = cv::Mat::zeros(rows + 1, cols + 1, CV_32F);
  colTable = cv::Mat::zeros(rows + 1, cols + 1, CV_32F);
  for (int i = 1; i <= rows; ++i) {
    const int16_t* sx = gx.ptr<int16_t>(i - 1);
    const int16_t* sy = gy.ptr<int16_t>(i - 1);
    float* a = rowTable.ptr<float>(i);
    const float* bPrev = colTable.ptr<float>(i - 1);
    float* b = colTable.ptr<float>(i);
    for (int j = 0; j < cols; ++j) {
      const float g = static_cast<float>(std::abs(sy[j]) + std::abs(sx[j]));
      a[j + 1] = g + a[j];
      b[j + 1] = g + bPrev[j + 1];
    }
  }
  return true;
}

float tableBorderCost(const cv::Mat& rowTable, const cv::Mat& colTable, int x, int y, int w,
                      int h) {
  const auto at = [](const cv::Mat& t, int r, int c) { return t.at<float>(r, c); };
  const float top = at(rowTable, y + 1, x + w) - at(rowTable, y + 1, x);
  const float bottom = at(rowTable, y + h, x + w) - at(rowTable, y + h, x);
  const float left = at(colTable, y + h, x + 1) - at(colTable, y, x + 1);
  const float right = at(colTable, y + h, x + w) - at(colTable, y, x + w);
  return (top + bottom + left + right) / static_cast<float>(w + h);
}

cv::Rect finetuningRect(const cv::Mat& rowTable, const cv::Mat& colTable, int W, int H,
                        cv::Rect rect, int step, float maxScale) {
  if (rowTable.size() != colTable.size() || rowTable.type() != CV_32FC1 ||
      colTable.type() != CV_32FC1) {
    return rect;
  }
  // Tables of no pixel, or an image of no size, give nothing to refine on.
  if (rowTable.rows < 2 || rowTable.cols < 2 || W <= 0 || H <= 0) return rect;
  const int nc = rowTable.cols - 1;
  const int nr = rowTable.rows - 1;
  const float scaleX = static_cast<float>(nc + 1) / static_cast<float>(W);
  const float scaleY = static_cast<float>(nr + 1) / static_cast<float>(H);
  if (!(std::fabs(scaleX - scaleY) <= 0.01f)) return rect;

  const float s = (scaleX + scaleY) * 0.5f;
  const int w = std::min(roundHalfAway(s * static_cast<float>(rect.width)), nc);
  const int h = std::min(roundHalfAway(s * static_cast<float>(rect.height)), nr);
  int x = roundHalfAway(s * static_cast<float>(rect.x));
  int y = roundHalfAway(s * static_cast<float>(rect.y));
  const int d = roundHalfAway(s * static_cast<float>(step));
  // A crop that shrinks below one table cell has no border to read.
  if (w < 1 || h < 1) return rect;
  x = std::max(0, x);
  y = std::max(0, y);
  if (x + w > nc) x = nc - w;
  if (y + h > nr) y = nr - h;

  cv::Rect best(x, y, w, h);
  float bestCost = tableBorderCost(rowTable, colTable, x, y, w, h);

  // Shifts within d, at a fifth of d (one unit when d is under 5).
  // (64-bit bounds: a caller's step may reach far past the tables.)
  const int64_t inc = std::max(1, d / 5);
  const int64_t xEnd = std::min<int64_t>(int64_t{x} + d, nc - w);
  const int64_t yEnd = std::min<int64_t>(int64_t{y} + d, nr - h);
  for (int64_t xx = std::max<int64_t>(0, int64_t{x} - d); xx <= xEnd; xx += inc) {
    for (int64_t yy = std::max<int64_t>(0, int64_t{y} - d); yy <= yEnd; yy += inc) {
      const int cx = static_cast<int>(xx), cy = static_cast<int>(yy);
      const float cost = tableBorderCost(rowTable, colTable, cx, cy, w, h);
      if (cost < bestCost) {
        bestCost = cost;
        best = cv::Rect(cx, cy, w, h);
      }
    }
  }

  // Scales around the centre of the unshifted rectangle.
  const float lo = 1.0f / maxScale;
  const float fit = std::max(static_cast<float>(nc) / static_cast<float>(w),
                             static_cast<float>(nr) / static_cast<float>(h));
  const float hi = std::min(maxScale, fit) + 0.0001f;
  const float incScale = static_cast<float>(0.1 * (static_cast<double>(hi) - lo));
  if (lo < hi) {
    for (float f = lo;;) {
      int nw = std::min(roundHalfAway(f * static_cast<float>(w)), nc);
      int nh = std::min(roundHalfAway(f * static_cast<float>(h)), nr);
      if (w == h) nw = nh = std::min(nw, nh);
      // Sizes under one cell (a tiny lo for a huge maxScale) are skipped.
      if (nw >= 1 && nh >= 1) {
        int nx = roundHalfAway((static_cast<float>(x) + 0.5f * static_cast<float>(w)) -
                               0.5f * (f * static_cast<float>(w)));
        int ny = roundHalfAway((static_cast<float>(y) + 0.5f * static_cast<float>(h)) -
                               0.5f * (f * static_cast<float>(h)));
        nx = std::max(0, nx);
        ny = std::max(0, ny);
        if (ny + nh > nr) ny = nr - nh;
        if (nx + nw > nc) nx = nc - nw;
        const float cost = tableBorderCost(rowTable, colTable, nx, ny, nw, nh);
        if (cost < bestCost) {
          bestCost = cost;
          best = cv::Rect(nx, ny, nw, nh);
        }
      }
      const float next = f + incScale;
      // An increment lost in rounding would never reach hi.
      if (!(next < hi) || !(next > f)) break;
      f = next;
    }
  }

  const float inv = 1.0f / s;
  int X = std::max(0, roundHalfAway(static_cast<float>(best.x) * inv));
  const int Wd = roundHalfAway(static_cast<float>(best.width) * inv);
  if (X + Wd > W) X = W - Wd;
  int Y = std::max(0, roundHalfAway(static_cast<float>(best.y) * inv));
  const int Hd = roundHalfAway(static_cast<float>(best.height) * inv);
  if (Y + Hd > H) Y = H - Hd;
  return cv::Rect(X, Y, Wd, Hd);
}
