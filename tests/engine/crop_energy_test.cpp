/*
 * Pins the energy that ranks crops, lower being better, and the short list that keeps the best of
 * them. The energy combines how far region centres lie from the crossings of the crop's thirds,
 * how far their count-weighted centroid lies from the crop's centre, and how far lines lie from
 * the thirds. Squared distances are divided by D, the crop's squared diagonal. The list is held in
 * rising energy with a size limit, and equal energies keep their order of arrival.
 */
#include "engine/crop_energy.h"

#include <gtest/gtest.h>

#include "tests/support/test_boxes.h"

namespace {

const cv::Rect kCrop(0, 0, 90, 60);  // thirds at x 30, 60 and y 20, 40; D = 11700

struct EnergyCase {
  const char* what;
  cv::Rect crop;
  std::vector<BndBox> boxes;
  float expected;
};

// The centre term can be checked by hand: a region centred at (30, 20) is 15 and 10 away from the
// crop's centre (45, 30), so 5 / 11700 * (225 + 100) gives about 0.1389.
TEST(CropEnergy, PinnedValues) {
  const std::vector<EnergyCase> cases = {
      {"empty list", kCrop, {}, 0.0f},
      {"empty list, other crop", cv::Rect(7, 3, 1, 1), {}, 0.0f},
      {"horizontal lines on a third and 5 off it: 0.1 * 10 * (30 * 25) / D / 80",
       kCrop,
       {makeBox(0, 20, 50, 1), makeBox(0, 25, 30, 1)},
       0.0008012810721993446f},
      {"line on a thirds line contributes 0", kCrop, {makeBox(3, 40, 70, 1)}, 0.0f},
      {"vertical line on a thirds line contributes 0", kCrop, {makeBox(60, 0, 1, 30)}, 0.0f},
      {"region centre on a crossing: centre term only",
       kCrop,
       {makeRegion(10, 10, 40, 30, 30, 20, 12, 3.0f)},
       0.1388934999704361f},
      {"region far outside: capped, no centre term with count 0",
       kCrop,
       {makeRegion(5000, 5000, 40, 30, 5000, 5000, 0, 1.0f)},
       9.99899959564209f},
      {"1x1 is a horizontal line of length 1, 1x5 a vertical one of length 5",
       kCrop,
       {makeBox(0, 25, 1, 1), makeBox(65, 0, 1, 5)},
       0.0021367166191339493f},
      {"all three terms",
       cv::Rect(10, 20, 90, 60),
       {makeRegion(10, 10, 40, 30, 33, 41, 12, 3.5f),
        makeRegion(20, 30, 40, 30, 70, 55, 200, 140.0f), makeBox(0, 45, 100, 1),
        makeBox(50, 0, 1, 80)},
       0.10561730712652206f},
  };
  // The floats are compared exactly, so even reordering the arithmetic can fail a case.
  for (const EnergyCase& c : cases) {
    EXPECT_EQ(getAestheticEenergy(c.crop, c.boxes), c.expected) << c.what;
  }
}

TEST(CropEnergy, FarRegionStaysBelowTen) {
  // At 1 << 30 the squared distance is around 2^60, far beyond a 32-bit int, yet the capped term
  // must still come out just under 10.
  for (int far : {1000, 100000, 1 << 30}) {
    const std::vector<BndBox> boxes = {makeRegion(far, far, 4, 4, far, -far, 0, 2.0f)};
    const float e = getAestheticEenergy(cv::Rect(0, 0, 400, 300), boxes);
    EXPECT_LT(e, 10.0f) << far;
    EXPECT_GT(e, 9.99f) << far;
  }
}

TEST(CropEnergy, ThirdsOfNarrowCrops) {
  // Width 5: thirds at x + 1 and x + 3; width 2: at x and x + 1.
  const cv::Rect five(10, 0, 5, 90);
  const cv::Rect two(10, 0, 2, 90);
  // The thirds are width / 3 and 2 * width / 3 in integer division: width 5 gives 1 and 3, width 2
  // gives 0 and 1.
  EXPECT_EQ(getAestheticEenergy(five, {makeBox(11, 0, 1, 9)}), 0.0f);
  EXPECT_EQ(getAestheticEenergy(five, {makeBox(13, 0, 1, 9)}), 0.0f);
  EXPECT_GT(getAestheticEenergy(five, {makeBox(12, 0, 1, 9)}), 0.0f);
  EXPECT_EQ(getAestheticEenergy(two, {makeBox(10, 0, 1, 9)}), 0.0f);
  EXPECT_EQ(getAestheticEenergy(two, {makeBox(11, 0, 1, 9)}), 0.0f);
  // Column 12 is already outside this crop, which covers 10 and 11; such a line still costs
  // energy.
  EXPECT_GT(getAestheticEenergy(two, {makeBox(12, 0, 1, 9)}), 0.0f);
}

TEST(CropEnergy, ZeroCountsDropTheCentreTerm) {
  // Same weights, counts 0: only the first term, which is 0 on the crossings.
  const std::vector<BndBox> boxes = {makeRegion(0, 0, 10, 10, 30, 20, 0, 1.0f),
                                     makeRegion(0, 0, 10, 10, 60, 40, 0, 5.0f)};
  // The counts sum to 0, so there is no centroid to divide out; the centres (30, 20) and (60, 40)
  // are both crossings.
  EXPECT_EQ(getAestheticEenergy(kCrop, boxes), 0.0f);
}

TEST(CropEnergy, FaceSizedCountsDoNotOverflow) {
  // A face box carries its pixel area as the count: centre times count
  // passes 2^31 and must still give the centroid.
  const std::vector<BndBox> boxes = {
      makeRegion(20000, 20000, 10000, 10000, 25000, 25000, 100000000, 1.0f)};
  const cv::Rect crop(0, 0, 32768, 32768);
  const float e = getAestheticEenergy(crop, boxes);
  // Crop centre (16384, 16384), centroid (25000, 25000): 5 / D * 2 * 8616^2.
  const double expectCentre = 5.0 / (2.0 * 32768.0 * 32768.0) * 2.0 * 8616.0 * 8616.0;
  // The centre term is about 0.35. The region also lies off the crossings, which adds more than 0
  // but less than 10, hence the two bounds.
  EXPECT_GT(e, expectCentre);
  EXPECT_LT(e, expectCentre + 10.0);
}

TEST(KeptCrops, OrderTiesAndLimit) {
  std::vector<KeptCrop> kept;
  keepCrop(kept, cv::Rect(0, 0, 1, 1), 2.0f, 3);
  keepCrop(kept, cv::Rect(1, 0, 1, 1), 1.0f, 3);
  keepCrop(kept, cv::Rect(2, 0, 1, 1), 2.0f, 3);  // ties the first: goes behind it
  keepCrop(kept, cv::Rect(3, 0, 1, 1), 2.0f, 3);  // ties the worst of a full list: dropped
  keepCrop(kept, cv::Rect(4, 0, 1, 1), 0.5f, 3);  // best: first, pushes the last out
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].rect.x, 4);
  EXPECT_EQ(kept[1].rect.x, 1);
  EXPECT_EQ(kept[2].rect.x, 0);
  EXPECT_EQ(keptRects(kept), (std::vector<cv::Rect>{cv::Rect(4, 0, 1, 1), cv::Rect(1, 0, 1, 1),
                                                    cv::Rect(0, 0, 1, 1)}));
}

TEST(KeptCrops, NoneKeptForZeroLimit) {
  std::vector<KeptCrop> kept;
  // The energies fall from 1 to -3, so each crop beats the ones before it and must still be
  // refused.
  for (int i = 0; i < 5; ++i) keepCrop(kept, cv::Rect(i, 0, 1, 1), 1.0f - i, 0);
  EXPECT_TRUE(kept.empty());
}

TEST(KeptCrops, SortIsStable) {
  std::vector<KeptCrop> kept = {{cv::Rect(0, 0, 1, 1), 3.0f},
                                {cv::Rect(1, 0, 1, 1), 1.0f},
                                {cv::Rect(2, 0, 1, 1), 3.0f},
                                {cv::Rect(3, 0, 1, 1), 1.0f},
                                {cv::Rect(4, 0, 1, 1), 2.0f}};
  sortKeptCrops(kept);
  std::vector<int> order;
  for (const KeptCrop& c : kept) order.push_back(c.rect.x);
  // The x values serve as labels: 1 and 3 share energy 1, then 4 has 2, then 0 and 2 share 3, each
  // pair in its original order.
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4, 0, 2}));
}

}  // namespace
