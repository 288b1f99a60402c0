#include "engine/earlier_crops.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/box_features.h"
#include "engine/crop_geometry.h"
#include "engine/fallback_crop.h"
#include "engine/region_boxes.h"
#include "engine/round_half_away.h"
#include "engine/square_crops.h"

namespace {

// The union is the focus when the largest box is at most these shares of the
// union's area and of the total area (and the union fits the short side).
constexpr double kUnionShare = 0.7;
constexpr double kTotalShare = 0.9;
// Face margins of the wide-focus square, as divisors of the short side.
constexpr int kSideMarginDivisor = 10;
constexpr int kHeadroomDivisor = 5;
// The grid cell is drawn toward the mean room by this weight.
constexpr double kRoomWeight = 0.3;
constexpr double kCellWeight = 0.7;
// The first cell tried is this percentage of the least cell.
constexpr int kFirstCellPercent = 115;

struct Focus {
  cv::Rect rect;
  int64_t area = 0;
};

// The union when no box dominates it and it fits the short side, else the
// first box of greatest area; nothing for no boxes.
Focus findFocus(const std::vector<BndBox>& boxes, int shortSide) {
  Focus focus;
  if (boxes.empty()) return focus;
  const BoxSpread spread = boxSpread(boxes);
  const double largest = static_cast<double>(rectArea(spread.largest));
  const cv::Rect& united = spread.united;
  if (boxes.size() > 1 && united.width <= shortSide && united.height <= shortSide &&
      largest <= kUnionShare * static_cast<double>(rectArea(united)) &&
      largest <= kTotalShare * static_cast<double>(spread.totalArea)) {
    focus.rect = united;
  } else {
    focus.rect = spread.largest;
  }
  focus.area = rectArea(focus.rect);
  return focus;
}

// A running bounding rectangle that the next face replaces while it has no area.
void grow(cv::Rect& running, const cv::Rect& face) {
  running = rectArea(running) == 0 ? face : boundingUnion(running, face);
}

struct FaceRects {
  cv::Rect all;     // F: every face
  cv::Rect inside;  // U: the faces wholly inside the focus
};

FaceRects faceRects(const std::vector<BndBox>& faces, const cv::Rect& focus) {
  FaceRects rects;
  for (const BndBox& f : faces) {
    const cv::Rect face = boxRect(f);
    grow(rects.all, face);
    if (liesWhollyInside(face, focus)) grow(rects.inside, face);
  }
  return rects;
}

// The square of the short side for a focus too large to hold: slid to the
// most salient window, then moved to give the faces in the focus room.
cv::Rect wideFocusSquare(const cv::Rect& focus, const cv::Rect& inside, int W, int H,
                         const cv::Mat& map) {
  const int side = std::min(W, H);
  const cv::Rect centred =
      W > H ? cv::Rect((W - side) / 2, 0, side, side) : cv::Rect(0, (H - side) / 2, side, side);
  cv::Rect crop = cropinBigSaliency(centred, W, H, map);
  const int margin = side / kSideMarginDivisor;
  const int headroom = side / kHeadroomDivisor;
  if (rectArea(inside) == 0) {
    if (static_cast<int64_t>(focus.height) > 2 * static_cast<int64_t>(focus.width)) {
      crop.y = std::max(crop.y - headroom, 0);
    }
    return crop;
  }
  if (crop.x > inside.x) crop.x = std::max(inside.x - margin, 0);
  if (inside.x + inside.width > crop.x + crop.width) {
    crop.x = std::min(inside.x + inside.width + margin, W) - crop.width;
  }
  if (inside.y < crop.y + headroom) crop.y = std::max(inside.y - headroom, 0);
  if (inside.y + inside.height > crop.y + crop.height) {
    crop.y = std::min(inside.y + inside.height + margin, H) - crop.height;
  }
  return crop;
}

// The salient mass of the map under q, in image pixels.
cv::Point mapCentre(const cv::Rect& q, int W, int H, const cv::Mat& map) {
  const cv::Rect region = mapRegionOf(q, W, H, map.cols, map.rows);
  cv::Point2f c = getWeightCenter(rectArea(region) > 0 ? map(region) : cv::Mat());
  // The centre of a region that holds negative values can lie anywhere, even
  // past the int range; kept in the region, the point stays in the image and
  // the grid arithmetic in range. Regions without negative values are not
  // affected (their centre lies in them), nor is NaN.
  if (c.x < 0.0f) c.x = 0.0f;
  if (c.x > static_cast<float>(region.width)) c.x = static_cast<float>(region.width);
  if (c.y < 0.0f) c.y = 0.0f;
  if (c.y > static_cast<float>(region.height)) c.y = static_cast<float>(region.height);
  const float px =
      static_cast<float>(W) * (static_cast<float>(region.x) + c.x) / static_cast<float>(map.cols);
  const float py =
      static_cast<float>(H) * (static_cast<float>(region.y) + c.y) / static_cast<float>(map.rows);
  return cv::Point(saturateTrunc(px), saturateTrunc(py));
}

bool usable(int W, int H, const cv::Mat& map) {
  return W >= 1 && H >= 1 && !map.empty() && map.dims == 2 && map.type() == CV_32FC1;
}

}  // namespace

cv::Rect autoCrop(const std::vector<BndBox>& boxes, const std::vector<BndBox>& faces, int W, int H,
                  const cv::Mat& map) {
  if (!usable(W, H, map)) return cv::Rect(0, 0, 0, 0);
  const int side = std::min(W, H);
  Focus focus = findFocus(boxes, side);
  const FaceRects rects = faceRects(faces, focus.rect);
  if (focus.area == 0) {
    focus.rect = rects.all;
    if (rectArea(rects.all) == 0) return cv::Rect(0, 0, 0, 0);
  }
  if (focus.rect.width > side || focus.rect.height > side) {
    return wideFocusSquare(focus.rect, rects.inside, W, H, map);
  }
  const cv::Rect& u = rects.inside;
  const cv::Point point = rectArea(u) != 0 ? cv::Point(u.x + u.width / 2, u.y + u.height / 2)
                                           : mapCentre(focus.rect, W, H, map);
  return getAutoCroppingBox(focus.rect, W, H, point);
}

cv::Rect autoCrop_Center(const std::vector<BndBox>& boxes, const std::vector<BndBox>& faces, int W,
                         int H, const cv::Mat& map, float minArea) {
  if (!usable(W, H, map)) return cv::Rect(0, 0, 0, 0);
  const int side = std::min(W, H);
  // NaN (a negative minArea) truncates to 0.
  const int areaSide =
      saturateTrunc(std::sqrt(minArea * static_cast<float>(rectArea(W, H))) + 0.5f);
  Focus focus = findFocus(boxes, side);
  const FaceRects rects = faceRects(faces, focus.rect);
  if (focus.area == 0) {
    focus.rect = rects.all;
    if (rectArea(rects.all) == 0) return cv::Rect(0, 0, 0, 0);
  }
  // Faces outside the focus join it when both fit the short side together.
  if (!faces.empty() && rectArea(rects.inside) == 0) {
    const cv::Rect joined = boundingUnion(focus.rect, rects.all);
    focus.rect = joined.width > side || joined.height > side ? rects.all : joined;
  }
  const cv::Rect& f = focus.rect;
  if (f.width > side || f.height > side) return wideFocusSquare(f, rects.inside, W, H, map);

  const cv::Point p = mapCentre(f, W, H, map);
  const int64_t reach = std::max({std::llabs(static_cast<long long>(p.x) - f.x),
                                  std::llabs(static_cast<long long>(p.y) - f.y),
                                  std::llabs(static_cast<long long>(f.x) + f.width - p.x),
                                  std::llabs(static_cast<long long>(f.y) + f.height - p.y)});
  const int64_t least = std::min(std::max(areaSide, side / 2), side);
  const int s = static_cast<int>(std::min<int64_t>(std::max(2 * reach, least), side));
  return clampIntoImage(cv::Rect(p.x - s / 2, p.y - s / 2, s, s), W, H);
}

cv::Rect getAutoCroppingBox(const cv::Rect& focus, int W, int H, cv::Point point) {
  const int side = std::min(W, H);
  const int64_t leastArea = rectArea(side, side) / 3;
  const int fx = focus.x, fy = focus.y, fw = focus.width, fh = focus.height;
  int px = point.x, py = point.y;

  // n cells a side; L, R, T and B of them left of, right of, above and below the point.
  int n = 2, L = 1, R = 1, T = 1, B = 1;
  if (rectArea(fw, fh) == 0) {
    px = W / 2;
    py = H / 2;
  } else {
    if (static_cast<int64_t>(fh) > 2 * static_cast<int64_t>(fw)) py = std::max(py - fh / 4, fy);
    if (rectArea(fw, fh) < rectArea(W, H) / 4) {
      // A small focus: the point goes on a thirds line of a 6 x 6 grid.
      n = 6;
      const bool narrow = fw < W / 3;
      if (px < W / 3 + W / 18) {
        L = narrow ? 2 : 3;
      } else if (px > (2 * W) / 3 - W / 18) {
        L = narrow ? 4 : 3;
      } else {
        L = 3;
      }
      R = n - L;
      const bool low = fh < H / 3;
      if (py < H / 3 + H / 18 && low) {
        T = 2;
      } else if (py < fy + fh / 3) {
        T = 2;
      } else if (py > (2 * H) / 3 - H / 18 && low) {
        T = 4;
      } else {
        T = 3;
      }
      B = n - T;
    }
  }

  // The least cell for which the grid reaches every side of the focus, and
  // the largest for which it stays inside the image.
  const int cmin = std::max({(py - fy) / T, (px - fx) / L, (fx + fw - px) / R, (fy + fh - py) / B});
  const int roomL = px / L, roomT = py / T, roomR = (W - px) / R, roomB = (H - py) / B;
  const int cmax = std::min({roomL, roomT, roomR, roomB});
  const int avg = (roomL + roomT + roomR + roomB) / 4;

  auto ok = [n, leastArea](int c) {
    const int64_t s = static_cast<int64_t>(n) * c;
    return s * s >= leastArea;
  };
  auto blend = [avg](int c) {
    const double v = kRoomWeight * avg + kCellWeight * c;
    return saturateTrunc(v >= 0.0 ? v + 0.5 : v - 0.5);
  };
  const int fallback = side / n;
  // From c toward the mean room, step by step, until the grid is large enough.
  auto walk = [&](int c) {
    const int c1 = blend(c);
    if (ok(c1)) return c1;
    const int c2 = (avg + c1) / 2;
    if (ok(c2)) return c2;
    const int c3 = blend(c2);
    if (ok(c3)) return c3;
    if (ok(avg)) return avg;
    return fallback;
  };

  int c;
  if (cmin >= cmax) {
    c = ok(cmin) ? cmin : (cmin < avg ? walk(cmin) : fallback);
  } else {
    c = static_cast<int>(static_cast<int64_t>(cmin) * kFirstCellPercent / 100);
    if (!ok(c)) {
      if (c >= cmax) {
        c = c < avg ? walk(c) : fallback;
      } else {
        c = (c + cmax) / 2;
        if (!ok(c)) c = ok(cmax) ? cmax : (avg > cmax ? walk(cmax) : fallback);
      }
    }
  }

  int gridSide = n * c;
  if (gridSide > side) {
    c = fallback;
    gridSide = n * c;
  }
  return clampIntoImage(cv::Rect(px - c * L, py - c * T, gridSide, gridSide), W, H);
}
