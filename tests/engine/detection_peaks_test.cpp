// Peak labelling, label rectangles and scaling of saliency maps to boxes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/object_detection.h"

namespace {

// A cell joins a region when its value is at least this share of the region's peak: for a peak of
// 0.9 the limit is 0.18. kMinPeak is what a cell must reach to start a region at all.
constexpr float kRatio = 0.2f;
constexpr float kMinPeak = 0.5f;

struct Cell {
  int x, y;
  float v;
};

// Columns come before rows here, the reverse of the Mat constructor and of at(). Cells are written
// in list order, so a repeated position keeps its last value.
cv::Mat mapWith(int cols, int rows, std::vector<Cell> cells, float background = 0.0f) {
  cv::Mat m(rows, cols, CV_32F, cv::Scalar(background));
  for (const Cell& c : cells) m.at<float>(c.y, c.x) = c.v;
  return m;
}

// One memcmp covers the whole map, which is valid only for continuous matrices. Those built in
// these tests are.
bool sameMap(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  return std::memcmp(a.data, b.data, a.total() * a.elemSize()) == 0;
}

// The single size record lets the list form scale boxes of map 0. Maps with a higher index have no
// record until a test adds one.
CObjectDetection detectorWithMap28() {
  CObjectDetection d(32);
  d.mapWidths = {28};
  d.mapHeights = {28};
  d.mapChannels = {1};
  d.blobData = {nullptr};
  return d;
}

// Takes x before y, while at() takes the row first.
float labelAt(const cv::Mat& labelled, int x, int y) { return labelled.at<float>(y, x); }

TEST(PeakLabelling, MaximumBelowMinPeakLabelsNothing) {
  CObjectDetection d = detectorWithMap28();
  // Both values are under 0.5. The 0.3 neighbour would reach a fifth of 0.49, so only the minimum
  // peak keeps a region from forming.
  const cv::Mat map = mapWith(28, 28, {{4, 4, 0.49f}, {5, 4, 0.3f}});
  std::vector<int> labels = {7, 8};  // cleared on entry
  const cv::Mat labelled = d.extractBndBoxContour(map, labels, kRatio, kMinPeak);
  EXPECT_TRUE(labels.empty());
  EXPECT_TRUE(sameMap(labelled, map));
  // Even when nothing is labelled the result has its own buffer, so a caller may write to it
  // without touching the input.
  EXPECT_NE(labelled.data, map.data);
  EXPECT_TRUE(d.extractBndBoxContour({map}, 112, 112, 0, 1, 640, 480, kRatio, kMinPeak).empty());
}

TEST(PeakLabelling, MaximumEqualToMinPeakIsLabelled) {
  CObjectDetection d = detectorWithMap28();
  const cv::Mat map = mapWith(28, 28, {{4, 4, 0.5f}});
  std::vector<int> labels;
  const cv::Mat labelled = d.extractBndBoxContour(map, labels, kRatio, kMinPeak);
  // The first region is marked -1, the next -2 and so on. Negative marks cannot be confused with
  // the non-negative values of cells still unlabelled.
  EXPECT_EQ(labels, std::vector<int>({-1}));
  EXPECT_EQ(labelAt(labelled, 4, 4), -1.0f);
}

TEST(PeakLabelling, UniformMapIsOneRegionCoveringTheImage) {
  CObjectDetection d = detectorWithMap28();
  const cv::Mat map(28, 28, CV_32F, cv::Scalar(0.6f));
  std::vector<int> labels;
  const cv::Mat labelled = d.extractBndBoxContour(map, labels, kRatio, kMinPeak);
  EXPECT_EQ(labels, std::vector<int>({-1}));
  EXPECT_EQ(cv::countNonZero(labelled != -1.0f), 0);
  EXPECT_EQ(map.at<float>(0, 0), 0.6f) << "the input map is never changed";

  // The region spans all 28 x 28 cells, so the box must reach the image edges exactly and lose no
  // pixel to truncation.
  const auto boxes = d.extractBndBoxContour({map}, 112, 112, 0, 1, 640, 480, kRatio, kMinPeak);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(cv::Rect(boxes[0].x, boxes[0].y, boxes[0].width, boxes[0].height),
            cv::Rect(0, 0, 640, 480));
  EXPECT_EQ(boxes[0].label, 0);
  EXPECT_EQ(boxes[0].name, "saliency");
  EXPECT_EQ(boxes[0].weight, 0.0f);
  EXPECT_EQ(boxes[0].salientCount, 0);
}

// Labels follow decreasing peak value; equal peaks go in row-major order.
TEST(PeakLabelling, PeakOrderAndTies) {
  CObjectDetection d = detectorWithMap28();
  // The cells are listed neither by value nor by position, so the expected order can come only
  // from the labelling. The two 0.9 peaks sit in rows 1 and 2, and the one in row 1 goes first
  // although its column is larger.
  const cv::Mat map =
      mapWith(28, 28, {{5, 2, 0.9f}, {20, 1, 0.9f}, {10, 20, 0.95f}, {2, 25, 0.6f}});
  std::vector<int> labels;
  const cv::Mat labelled = d.extractBndBoxContour(map, labels, kRatio, kMinPeak);
  EXPECT_EQ(labels, std::vector<int>({-1, -2, -3, -4}));
  EXPECT_EQ(labelAt(labelled, 10, 20), -1.0f);
  EXPECT_EQ(labelAt(labelled, 20, 1), -2.0f) << "earlier in row-major order";
  EXPECT_EQ(labelAt(labelled, 5, 2), -3.0f);
  EXPECT_EQ(labelAt(labelled, 2, 25), -4.0f);

  // The list form gives the boxes in the same order.
  const auto boxes = d.extractBndBoxContour({map}, 112, 112, 0, 1, 28, 28, kRatio, kMinPeak);
  ASSERT_EQ(boxes.size(), 4u);
  // The image has the same 28 x 28 size as the map, so box corners equal cell positions.
  EXPECT_EQ(cv::Point(boxes[0].x, boxes[0].y), cv::Point(10, 20));
  EXPECT_EQ(cv::Point(boxes[1].x, boxes[1].y), cv::Point(20, 1));
  EXPECT_EQ(cv::Point(boxes[2].x, boxes[2].y), cv::Point(5, 2));
  EXPECT_EQ(cv::Point(boxes[3].x, boxes[3].y), cv::Point(2, 25));
}

struct RegionCase {
  const char* name;
  std::vector<Cell> cells;
  std::vector<int> labels;
  std::vector<Cell> expected;  // cells with their expected labelled value
};

class RegionTest : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionTest, LabelsTheExpectedCells) {
  const RegionCase& c = GetParam();
  // The form for a single map works in cells and scales nothing, so this detector needs no size
  // record.
  CObjectDetection d(32);
  std::vector<int> labels;
  const cv::Mat labelled = d.extractBndBoxContour(mapWith(8, 6, c.cells), labels, kRatio, kMinPeak);
  EXPECT_EQ(labels, c.labels);
  for (const Cell& e : c.expected)
    EXPECT_EQ(labelAt(labelled, e.x, e.y), e.v) << "cell (" << e.x << ", " << e.y << ")";
}

// T for a peak of 0.75: the float ratio times the peak in double, then float.
const float kT = static_cast<float>(static_cast<double>(kRatio) * 0.75);

// Limits for the first cases: a peak of 0.9 takes cells from 0.18, so the 0.3 cells join through
// their corners. In the second case 0.1 is also under 0.2 x 0.7 = 0.14, so neither region takes
// it. In the last case 0.2 would pass the limit of 0.18, but the negative cell cuts it off, and it
// is too weak to start a region itself. The names become parts of test names, so they may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionTest,
    ::testing::Values(RegionCase{"CornerTouchingCellsAreOneRegion",
                                 {{1, 1, 0.9f}, {2, 2, 0.3f}, {3, 3, 0.3f}, {2, 4, 0.3f}},
                                 {-1},
                                 {{1, 1, -1}, {2, 2, -1}, {3, 3, -1}, {2, 4, -1}}},
                      RegionCase{"OneWeakCellSeparatesTwoRegions",
                                 {{1, 1, 0.9f}, {2, 1, 0.1f}, {3, 1, 0.7f}},
                                 {-1, -2},
                                 {{1, 1, -1}, {2, 1, 0.1f}, {3, 1, -2}}},
                      RegionCase{"CellEqualToTheThresholdJoins",
                                 {{1, 1, 0.75f}, {2, 1, kT}, {1, 2, std::nextafter(kT, 0.0f)}},
                                 {-1},
                                 {{2, 1, -1}, {1, 2, std::nextafter(kT, 0.0f)}}},
                      // 0.16 is below 0.2 x 0.9 but reaches 0.2 x 0.6 of the later peak;
                      // that fill stops at region 1 and never reaches the 0.15 beyond it.
                      RegionCase{"WeakerPeakTakesLeftCellsButNeverCrossesARegion",
                                 {{0, 1, 0.15f}, {1, 1, 0.9f}, {2, 1, 0.16f}, {3, 1, 0.6f}},
                                 {-1, -2},
                                 {{1, 1, -1}, {2, 1, -2}, {3, 1, -2}, {0, 1, 0.15f}}},
                      RegionCase{"NegativeCellsAreNeverFilled",
                                 {{1, 1, 0.9f}, {2, 1, -0.5f}, {3, 1, 0.2f}},
                                 {-1},
                                 {{2, 1, -0.5f}, {3, 1, 0.2f}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeakLabelling, ArgumentsOutsideTheContractLabelNothing) {
  // Each comparison with NaN is false, so the range check must accept only values shown to lie
  // inside and not merely reject those shown to lie outside.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float ratio, minPeak;
  } cases[] = {{1.5f, 0.5f}, {-0.1f, 0.5f}, {nan, 0.5f}, {0.2f, 0.0f}, {0.2f, -1.0f}, {0.2f, nan}};
  const cv::Mat map = mapWith(8, 6, {{1, 1, 0.9f}, {2, 1, 0.4f}});
  for (const auto& c : cases) {
    CObjectDetection d(32);
    // Starts non-empty to show that the list is cleared for refused arguments too.
    std::vector<int> labels = {1};
    const cv::Mat labelled = d.extractBndBoxContour(map, labels, c.ratio, c.minPeak);
    EXPECT_TRUE(labels.empty()) << c.ratio << " " << c.minPeak;
    EXPECT_TRUE(sameMap(labelled, map));
  }
}

TEST(PeakLabelling, ContractBoundsAreAccepted) {
  CObjectDetection d(32);
  std::vector<int> labels;
  // The 0.4 cell is under the minimum peak. If it does not join the region of the 0.9 peak, it
  // stays unlabelled, which is what the ratio of 1 shows.
  const cv::Mat map = mapWith(8, 6, {{1, 1, 0.9f}, {2, 1, 0.4f}});
  cv::Mat labelled = d.extractBndBoxContour(map, labels, 1.0f, 0.5f);
  EXPECT_EQ(labels, std::vector<int>({-1}));
  EXPECT_EQ(labelAt(labelled, 2, 1), 0.4f) << "ratio 1 fills only cells equal to the peak";
  // Ratio 0 fills every non-negative cell connected to the peak in one region.
  labelled = d.extractBndBoxContour(map, labels, 0.0f, 0.5f);
  EXPECT_EQ(labels, std::vector<int>({-1}));
  // With a limit of 0 the zero background joins as well, so all 48 cells carry the mark.
  EXPECT_EQ(cv::countNonZero(labelled != -1.0f), 0);
}

// A region of four million cells would overflow a recursive fill.
TEST(PeakLabelling, LargeRegionIsFilledWithoutRecursion) {
  CObjectDetection d(32);
  const cv::Mat map(2000, 2000, CV_32F, cv::Scalar(0.7f));
  std::vector<int> labels;
  const cv::Mat labelled = d.extractBndBoxContour(map, labels, kRatio, kMinPeak);
  EXPECT_EQ(labels, std::vector<int>({-1}));
  EXPECT_EQ(cv::countNonZero(labelled != -1.0f), 0);
}

TEST(FloodFill, EndsEvenWhereTheThresholdAdmitsItsOwnMark) {
  CObjectDetection d(32);
  cv::Mat map(5, 7, CV_32F, cv::Scalar(0.0f));
  // The fill writes -1, and -1 still passes a threshold of -5. The threshold alone therefore
  // cannot tell visited cells from new ones, and the fill must end by other means.
  EXPECT_TRUE(d.DFS(3, 2, 1, map, -5.0f));
  EXPECT_EQ(cv::countNonZero(map != -1.0f), 0);
  // The map is 7 columns wide, so x = 7 is the first column outside. In the call after it the
  // start cell holds -1 from the fill above, which is below 0.
  EXPECT_FALSE(d.DFS(7, 0, 1, map, 0.0f)) << "start outside the map";
  EXPECT_FALSE(d.DFS(0, 0, 2, map, 0.0f)) << "start below the threshold";
}

TEST(FloodFill, CheckTestsBoundsAndThreshold) {
  CObjectDetection d(32);
  const cv::Mat map = mapWith(3, 2, {{2, 1, 0.5f}});
  // The cell (2, 1) is the last one of the 3 x 2 map, and a value equal to the threshold passes.
  EXPECT_TRUE(d.check(2, 1, map, 0.5f));
  EXPECT_FALSE(d.check(2, 1, map, 0.51f));
  EXPECT_FALSE(d.check(3, 1, map, 0.0f));
  EXPECT_FALSE(d.check(-1, 0, map, 0.0f));
  EXPECT_FALSE(d.check(0, 2, map, 0.0f));
  EXPECT_FALSE(d.check(0, -1, map, 0.0f));
}

TEST(ContoursBox, CornersPerKeyAndStrayNegativeCells) {
  CObjectDetection d(32);
  // No cell of region 1 lies on both extremes of its rectangle, so the corners must be gathered
  // coordinate by coordinate. The smallest x comes from (0, 4), the smallest y from (1, 1), and
  // the largest x from (3, 2).
  const cv::Mat labelled =
      mapWith(6, 5, {{1, 1, -1}, {3, 2, -1}, {2, 3, -1}, {5, 0, -2}, {0, 4, -1.5f}, {4, 4, -0.5f}});
  const ContourTable table = d.getContoursBox(labelled);
  ASSERT_EQ(table.size(), 2u);
  // -1.5 truncates to -1 and widens region 1; -0.5 truncates to 0.
  EXPECT_EQ(table.at(-1).first, cv::Point(0, 1));
  EXPECT_EQ(table.at(-1).second, cv::Point(3, 4));
  // Both corners name cells inside the region, so a region of one cell has two equal corners.
  EXPECT_EQ(table.at(-2).first, cv::Point(5, 0));
  EXPECT_EQ(table.at(-2).second, cv::Point(5, 0));
}

TEST(ListForm, StrayNegativeInputCellWidensRegionOne) {
  CObjectDetection d = detectorWithMap28();
  // The stray -1.5 is in the input itself. It truncates to key -1, so region 1 grows from the cell
  // (10, 10) to (20, 25). Both corners count, hence 20 - 10 + 1 = 11 by 25 - 10 + 1 = 16.
  const cv::Mat map = mapWith(28, 28, {{10, 10, 0.9f}, {20, 25, -1.5f}});
  const auto boxes = d.extractBndBoxContour({map}, 112, 112, 0, 1, 28, 28, kRatio, kMinPeak);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(cv::Rect(boxes[0].x, boxes[0].y, boxes[0].width, boxes[0].height),
            cv::Rect(10, 10, 11, 16));
}

TEST(ListForm, EmptyRanges) {
  CObjectDetection d = detectorWithMap28();
  const std::vector<cv::Mat> one = {cv::Mat(28, 28, CV_32F, cv::Scalar(0.6f))};
  // The range of maps is half-open. A start past the list and an equal start and end give nothing,
  // and a negative start gives nothing even though map 0 would lie in the range.
  EXPECT_TRUE(d.extractBndBoxContour(one, 112, 112, 1, 2, 640, 480, kRatio, kMinPeak).empty());
  EXPECT_TRUE(d.extractBndBoxContour(one, 112, 112, 0, 0, 640, 480, kRatio, kMinPeak).empty());
  EXPECT_TRUE(d.extractBndBoxContour(one, 112, 112, -1, 1, 640, 480, kRatio, kMinPeak).empty());
  EXPECT_TRUE(d.extractBndBoxContour({}, 112, 112, 0, 1, 640, 480, kRatio, kMinPeak).empty());
  EXPECT_EQ(d.extractBndBoxContour(one, 112, 112, 0, 5, 640, 480, kRatio, kMinPeak).size(), 1u)
      << "endMap past the list stops at its end";
}

TEST(ListForm, MapWithoutSizeRecordOrClassGivesNoScaledBoxes) {
  CObjectDetection d = detectorWithMap28();
  const cv::Mat peak = mapWith(28, 28, {{3, 3, 0.9f}});
  // Map 1 has no size record: its boxes could not be scaled, so none are cut.
  auto boxes = d.extractBndBoxContour({peak, peak}, 112, 112, 0, 2, 280, 280, kRatio, kMinPeak);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].label, 0);
  // With a size record but no class entry, the box is cut without a name.
  d.mapWidths.push_back(28);
  d.mapHeights.push_back(28);
  boxes = d.extractBndBoxContour({peak, peak}, 112, 112, 0, 2, 280, 280, kRatio, kMinPeak);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].label, 1);
  EXPECT_EQ(boxes[1].name, "");
  EXPECT_EQ(cv::Rect(boxes[1].x, boxes[1].y, boxes[1].width, boxes[1].height),
            cv::Rect(30, 30, 10, 10));
}

// s1 is the side of a centred region and s2 the full side it lies in. W and H are the image size
// the boxes are scaled to.
struct ScaleCase {
  int s1, s2, W, H;
  cv::Rect cells, pixels;
};

// Edges are scaled first and subtracted afterwards. Cells 3 to 13 on 640 pixels give 68 and 297,
// so the width is 229, where scaling the width alone would give 228. One cell on 16 pixels falls
// to 0. With s1 = 100 the margin is (112 - 100) / 2 = 6, so the left edge is 6 x 640 / 112 = 34
// and the right edge 106 x 640 / 112 = 605, which makes 571.
TEST(ScaleBndBox, Examples) {
  const ScaleCase cases[] = {
      {112, 112, 640, 480, {3, 5, 10, 4}, {68, 85, 229, 69}},
      {112, 112, 640, 480, {0, 0, 28, 28}, {0, 0, 640, 480}},
      {112, 112, 480, 640, {0, 0, 28, 28}, {0, 0, 480, 640}},
      {112, 112, 16, 16, {0, 0, 1, 1}, {0, 0, 0, 0}},
      {100, 112, 640, 480, {0, 0, 28, 28}, {34, 25, 571, 429}},
  };
  for (const ScaleCase& c : cases) {
    CObjectDetection d = detectorWithMap28();
    BndBox box;
    box.x = c.cells.x;
    box.y = c.cells.y;
    box.width = c.cells.width;
    box.height = c.cells.height;
    box.label = 3;
    box.name = "kept";
    std::vector<BndBox> boxes = {box};
    d.scaleBndBox(boxes, c.s1, c.s2, c.W, c.H, 0);
    EXPECT_EQ(cv::Rect(boxes[0].x, boxes[0].y, boxes[0].width, boxes[0].height), c.pixels)
        << c.cells << " s1 " << c.s1 << " on " << c.W << "x" << c.H;
    EXPECT_EQ(boxes[0].label, 3);
    EXPECT_EQ(boxes[0].name, "kept");
  }
}

// With the engine's sides the float formula equals the integer quotients.
TEST(ScaleBndBox, EngineCaseEqualsIntegerQuotients) {
  CObjectDetection d = detectorWithMap28();
  // A float product that lands just under a whole number would truncate one pixel too low. The
  // sweep looks for that over sides smaller than the map, multiples of 28 and their neighbours,
  // and large sides. The height is W + 1, so the two axes are never tested with the same side.
  for (int W : {16, 27, 28, 29, 333, 480, 640, 1081, 4000, 32767}) {
    for (int x = 0; x <= 28; ++x) {
      for (int w = 0; x + w <= 28; w += 3) {
        BndBox box;
        box.x = x;
        box.y = x;
        box.width = w;
        box.height = w;
        std::vector<BndBox> boxes = {box};
        d.scaleBndBox(boxes, 112, 112, W, W + 1, 0);
        const int left = W * x / 28, right = W * (x + w) / 28;
        const int top = (W + 1) * x / 28, bottom = (W + 1) * (x + w) / 28;
        ASSERT_EQ(boxes[0].x, left) << W << " " << x;
        ASSERT_EQ(boxes[0].width, right - left) << W << " " << x << " " << w;
        ASSERT_EQ(boxes[0].y, top);
        ASSERT_EQ(boxes[0].height, bottom - top);
      }
    }
  }
}

TEST(ScaleBndBox, EmptyListAndMissingRecord) {
  CObjectDetection d = detectorWithMap28();
  std::vector<BndBox> none;
  d.scaleBndBox(none, 112, 112, 640, 480, 0);
  EXPECT_TRUE(none.empty());
  BndBox box;
  box.width = 4;
  box.height = 4;
  std::vector<BndBox> boxes = {box};
  // A box without a size record keeps its cell coordinates, so after this call the list is still
  // unscaled.
  d.scaleBndBox(boxes, 112, 112, 640, 480, 1);  // no record for map 1
  EXPECT_EQ(boxes[0].width, 4);
}

}  // namespace
