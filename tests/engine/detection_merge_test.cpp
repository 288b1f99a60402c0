// Area order, overlap count and the one-pass merge of saliency boxes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/object_detection.h"
#include "tests/support/test_boxes.h"

namespace {

// The label defaults to 0, so boxes built without one share a label and can merge with each other.
BndBox box(int x, int y, int w, int h, int label = 0, const char* name = "") {
  BndBox b = makeBox(x, y, w, h);
  b.label = label;
  b.name = name;
  return b;
}

std::vector<cv::Rect> rectsOf(const std::vector<BndBox>& boxes) {
  std::vector<cv::Rect> out;
  for (const BndBox& b : boxes) out.push_back(rectOf(b));
  return out;
}

// The comparison is "larger or equal", so boxes of equal area (4 x 5 and 10 x 2, both 20) compare
// true in either order. Such a relation is not the strict weak ordering that std::sort requires of
// a comparator.
TEST(CompareArea, LargerOrEqualAreaComparesTrue) {
  EXPECT_TRUE(compareArea(box(0, 0, 10, 10), box(0, 0, 5, 5)));
  EXPECT_FALSE(compareArea(box(0, 0, 5, 5), box(0, 0, 10, 10)));
  EXPECT_TRUE(compareArea(box(0, 0, 4, 5), box(9, 9, 10, 2)));
  EXPECT_TRUE(compareArea(box(9, 9, 10, 2), box(0, 0, 4, 5)));
}

struct OverlapCase {
  const char* what;
  BndBox a, b;
  int count;
};

// A box takes in its far edges here, but points on the far edges of the pair's bounding rectangle
// do not count. Equal 10 x 10 boxes share columns 0 to 10 and lose column 10, which leaves 10 x 10
// = 100. With a 5 x 5 box in the corner, columns and rows 0 to 5 are all kept: 6 x 6 = 36.
TEST(OverlapRatio, CountsSharedPointsWithoutTheFarEdges) {
  const OverlapCase cases[] = {
      {"equal boxes", box(0, 0, 10, 10), box(0, 0, 10, 10), 100},
      {"shifted by one", box(0, 0, 10, 10), box(1, 1, 10, 10), 100},
      {"touching along an edge", box(0, 0, 10, 10), box(10, 0, 10, 10), 10},
      {"one corner shared", box(0, 0, 10, 10), box(0, 0, 5, 5), 36},
      {"inside with no far edge in common", box(0, 0, 10, 10), box(2, 3, 4, 5), 30},
      {"disjoint", box(0, 0, 10, 10), box(11, 0, 3, 3), 0},
      {"negative side", box(0, 0, -5, 10), box(-10, 0, 20, 10), 0},
      {"zero width equal boxes", box(3, 3, 0, 4), box(3, 3, 0, 4), 0},
  };
  CObjectDetection d(32);
  for (const OverlapCase& c : cases) {
    EXPECT_EQ(d.overlapRatio(c.a, c.b), c.count) << c.what;
    EXPECT_EQ(d.overlapRatio(c.b, c.a), c.count) << c.what << " (swapped)";
  }
}

// The closed form against a scan of the pair's bounding rectangle.
TEST(OverlapRatio, MatchesPointScan) {
  CObjectDetection d(32);
  // The list includes zero and negative sides on purpose. Those are the shapes for which a closed
  // formula could go below zero or count an edge that the scan does not.
  const std::vector<BndBox> shapes = {box(0, 0, 6, 4),  box(2, 1, 3, 3), box(5, 3, 4, 2),
                                      box(6, 0, 1, 1),  box(1, 1, 0, 2), box(-2, -1, 3, 9),
                                      box(3, 2, -2, 2), box(0, 4, 6, 0)};
  for (const BndBox& a : shapes) {
    for (const BndBox& b : shapes) {
      const int x0 = std::min(a.x, b.x), x1 = std::max(a.x + a.width, b.x + b.width);
      const int y0 = std::min(a.y, b.y), y1 = std::max(a.y + a.height, b.y + b.height);
      int count = 0;
      // The loops stop before x1 and y1 while the test inside accepts the far edges. This
      // difference is what drops the outermost points.
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          if (x >= a.x && x <= a.x + a.width && y >= a.y && y <= a.y + a.height && x >= b.x &&
              x <= b.x + b.width && y >= b.y && y <= b.y + b.height)
            ++count;
      EXPECT_EQ(d.overlapRatio(a, b), count) << rectOf(a) << " " << rectOf(b);
    }
  }
}

// The expected rectangles are compared as a list, so a case fixes the output order as well as the
// merged coordinates.
struct MergeCase {
  const char* what;
  std::vector<BndBox> in;
  float threshold;
  std::vector<cv::Rect> out;
};

TEST(MergeOverlapBox, Examples) {
  // The measure r is the shared count over the sum of the areas less that count: 36 / (25 + 100 -
  // 36) = 0.4045 for the 5 x 5 and 10 x 10 boxes. A merge replaces x, y, width and height by the
  // truncated mean of the pair, so sides 5 and 10 give 7.
  const MergeCase cases[] = {
      {"empty list", {}, 0.5f, {}},
      {"one box", {box(1, 2, 3, 4)}, 0.5f, {{1, 2, 3, 4}}},
      {"equal boxes", {box(0, 0, 10, 10), box(0, 0, 10, 10)}, 0.5f, {{0, 0, 10, 10}}},
      {"equal boxes of different labels",
       {box(0, 0, 10, 10, 0), box(0, 0, 10, 10, 1)},
       0.5f,
       {{0, 0, 10, 10}, {0, 0, 10, 10}}},
      {"shifted by one", {box(0, 0, 10, 10), box(1, 1, 10, 10)}, 0.5f, {{0, 0, 10, 10}}},
      {"touching boxes stay apart, equal areas reversed",
       {box(0, 0, 10, 10), box(10, 0, 10, 10)},
       0.5f,
       {{10, 0, 10, 10}, {0, 0, 10, 10}}},
      {"r 0.4045 under 0.5",
       {box(0, 0, 5, 5), box(0, 0, 10, 10)},
       0.5f,
       {{0, 0, 10, 10}, {0, 0, 5, 5}}},
      {"r 0.4045 over 0.4", {box(0, 0, 5, 5), box(0, 0, 10, 10)}, 0.4f, {{0, 0, 7, 7}}},
      // P and Q give 63/129 and stay apart; P takes R; the new P would now
      // reach Q (49/95) but is not compared with it again.
      {"no second pass",
       {box(0, 0, 10, 5), box(5, 0, 6, 12), box(0, 0, 15, 8)},
       0.5f,
       {{0, 0, 12, 6}, {5, 0, 6, 12}}},
      {"zero-width equal boxes share nothing",
       {box(3, 3, 0, 4), box(3, 3, 0, 4)},
       0.5f,
       {{3, 3, 0, 4}, {3, 3, 0, 4}}},
      {"odd sums lose the half", {box(0, 0, 15, 10), box(1, 0, 10, 10)}, 0.5f, {{0, 0, 12, 10}}},
      {"area order, equal areas reversed, no merges",
       {box(0, 0, 2, 2), box(10, 0, 4, 4), box(20, 0, 1, 4), box(30, 0, 2, 2)},
       0.5f,
       {{10, 0, 4, 4}, {30, 0, 2, 2}, {20, 0, 1, 4}, {0, 0, 2, 2}}},
  };
  CObjectDetection d(32);
  for (const MergeCase& c : cases)
    EXPECT_EQ(rectsOf(d.mergeOverlapBox(c.in, c.threshold)), c.out) << c.what;
}

TEST(MergeOverlapBox, SurvivorKeepsItsFieldsAndCallerListIsUnchanged) {
  BndBox e = box(0, 0, 10, 10, 0, "E");
  e.weight = 1.0f;
  BndBox f = box(2, 0, 10, 10, 0, "F");
  f.weight = 2.0f;
  f.flag = true;
  const std::vector<BndBox> in = {e, f};
  CObjectDetection d(32);
  const std::vector<BndBox> out = d.mergeOverlapBox(in, 0.5f);
  ASSERT_EQ(out.size(), 1u);
  // Equal areas: the later box F goes first and survives with its own fields.
  EXPECT_EQ(out[0].name, "F");
  // The weight is the survivor's own, not the mean of 1 and 2.
  EXPECT_EQ(out[0].weight, 2.0f);
  EXPECT_TRUE(out[0].flag);
  // Only the rectangle is averaged: x becomes (2 + 0) / 2 = 1.
  EXPECT_EQ(rectOf(out[0]), cv::Rect(1, 0, 10, 10));
  EXPECT_EQ(in[0].name, "E");
  EXPECT_EQ(rectOf(in[1]), cv::Rect(2, 0, 10, 10));
}

// After a merge the kept box is next compared with the box that followed the
// removed one, and can take it too.
TEST(MergeOverlapBox, MergedBoxGoesOnWithTheFollowingBoxes) {
  CObjectDetection d(32);
  const auto out =
      d.mergeOverlapBox({box(0, 0, 20, 20), box(0, 0, 19, 19), box(0, 0, 18, 18)}, 0.5f);
  // Means are taken pair by pair: (20 + 19) / 2 gives 19, then (19 + 18) / 2 gives 18. A single
  // mean over the three sides would give 19.
  EXPECT_EQ(rectsOf(out), std::vector<cv::Rect>({{0, 0, 18, 18}}));
}

}  // namespace
