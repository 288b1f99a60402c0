/*
 * Tests the generated reference model from two sides: the generator must reproduce the built files
 * byte for byte, and the network loaded from those files must have the expected shape, cost and
 * response. The response tests share one path: loadBuiltModel() gives a network, saliencyMap()
 * paints an image into its input and runs it, and the returned 28 x 28 map is compared with fixed
 * levels. Flat or nearly flat images must stay under 0.5, while a strong disc must reach it over
 * itself and fade far away.
 */
#include "tools/reference_model/reference_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/caffe.pb.h"
#include "model/net.h"

namespace {

namespace refmodel = cadrix::refmodel;

constexpr int kSide = 112;
constexpr int kMapSide = 28;
// 112 / 28 = 4 input pixels along each side of a map cell.
constexpr int kCell = kSide / kMapSide;
constexpr int kFeatureLayer = 48;
// 0.075 * 112 = 8.4 input pixels.
constexpr double kDiscRadius = 0.075 * kSide;  // a disc 15 % of the image width across

// A file that cannot be opened gives an empty string, which loadBuiltModel() reports as a failed
// expectation.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string modelPath(const char* name) {
  return std::string(CADRIX_REFERENCE_MODEL_DIR) + "/" + name;
}

struct Bgr {
  int b, g, r;
};

// Loads the files the build wrote, as start-up does.
std::unique_ptr<caffe::Net<float>> loadBuiltModel() {
  std::string deploy = readFile(modelPath(refmodel::kDeployFileName));
  std::string train = readFile(modelPath(refmodel::kTrainFileName));
  // ASSERT macros need a function returning void, so these checks only record a failure; each
  // caller still has to assert loaded() before using the network.
  EXPECT_FALSE(deploy.empty());
  EXPECT_FALSE(train.empty());
  auto net = std::make_unique<caffe::Net<float>>(deploy.data(), static_cast<int>(deploy.size()));
  net->CopyTrainedLayersFrom(train.data(), static_cast<int>(train.size()));
  return net;
}

// Feeds an image the way detection does (B, G, R planes minus the mean) and returns the 28 x 28
// map: the first channel of entry 48's first blob.
std::vector<float> saliencyMap(caffe::Net<float>& net, const std::function<Bgr(int, int)>& pixel) {
  caffe::Blob<float>* input = net.input_blobs().at(0);
  // Writes straight into the network's own input blob. All three planes are overwritten on each
  // call, so nothing of the previous image remains when a test reuses the network.
  float* planes = input->mutable_cpu_data();
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const Bgr p = pixel(x, y);
      // The planes lie one after another, 112 * 112 = 12544 values each. Pixel x = 1, y = 2 has
      // offset 225, so its blue goes to 225, its green to 12769 and its red to 25313.
      planes[y * kSide + x] = static_cast<float>(p.b) - 104.0f;
      planes[kSide * kSide + y * kSide + x] = static_cast<float>(p.g) - 117.0f;
      planes[2 * kSide * kSide + y * kSide + x] = static_cast<float>(p.r) - 123.0f;
    }
  }
  net.Forward(net.input_blobs());
  const float* map = net.top_vecs().at(kFeatureLayer).at(0)->cpu_data();
  // Copies the 784 values out, so the result does not depend on a later Forward() with the same
  // network.
  return std::vector<float>(map, map + kMapSide * kMapSide);
}

TEST(ReferenceModel, FilesAreByteIdenticalToEveryGeneration) {
  caffe::NetParameter deploy1, train1, deploy2, train2;
  refmodel::buildReferenceModel(&deploy1, &train1);
  refmodel::buildReferenceModel(&deploy2, &train2);
  const std::string deployBytes = refmodel::serializeModelFile(deploy1);
  const std::string trainBytes = refmodel::serializeModelFile(train1);
  EXPECT_EQ(deployBytes, refmodel::serializeModelFile(deploy2));
  EXPECT_EQ(trainBytes, refmodel::serializeModelFile(train2));

  // The files of the build come from an earlier run of the generator.
  EXPECT_EQ(readFile(modelPath(refmodel::kDeployFileName)), deployBytes);
  EXPECT_EQ(readFile(modelPath(refmodel::kTrainFileName)), trainBytes);

  const std::string scratch = CADRIX_REFMODEL_SCRATCH_DIR;
  // Clears what an earlier test run left, otherwise stale files would upset the count of two at
  // the end.
  std::filesystem::remove_all(scratch);
  std::filesystem::create_directories(scratch);
  // The second pass writes over the files of the first, so replacing existing files must give the
  // same bytes too.
  for (int run = 0; run < 2; ++run) {
    std::string error;
    ASSERT_TRUE(refmodel::writeReferenceModel(scratch, &error)) << error;
    EXPECT_EQ(readFile(scratch + "/" + refmodel::kDeployFileName), deployBytes);
    EXPECT_EQ(readFile(scratch + "/" + refmodel::kTrainFileName), trainBytes);
  }
  // Only the two files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch),
                          std::filesystem::directory_iterator()),
            2);
}

TEST(ReferenceModel, WritingIntoAMissingFolderFailsAndLeavesNothing) {
  const std::string missing = std::string(CADRIX_REFMODEL_SCRATCH_DIR) + "-missing/none";
  // Removes the parent as well, so the target lacks two levels of folders and not just the last
  // one.
  std::filesystem::remove_all(std::string(CADRIX_REFMODEL_SCRATCH_DIR) + "-missing");
  std::string error;
  EXPECT_FALSE(refmodel::writeReferenceModel(missing, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(ReferenceModel, MeetsTheEngineContract) {
  auto net = loadBuiltModel();
  ASSERT_TRUE(net->loaded());

  ASSERT_FALSE(net->input_blobs().empty());
  const caffe::Blob<float>* input = net->input_blobs()[0];
  EXPECT_EQ(input->num(), 1);
  EXPECT_EQ(input->channels(), 3);
  EXPECT_EQ(input->height(), kSide);
  EXPECT_EQ(input->width(), kSide);

  // Stops here if the list is too short, since the lines below index entry 48 directly.
  ASSERT_GE(net->top_vecs().size(), static_cast<size_t>(kFeatureLayer + 1));
  ASSERT_FALSE(net->top_vecs()[kFeatureLayer].empty());
  const caffe::Blob<float>* map = net->top_vecs()[kFeatureLayer][0];
  EXPECT_EQ(map->num(), 1);
  EXPECT_GE(map->channels(), 1);
  EXPECT_EQ(map->height(), kMapSide);
  EXPECT_EQ(map->width(), kMapSide);

  // Index 48 is counted on the network as built: split layers stand among the file's layers.
  caffe::NetParameter deploy, train;
  refmodel::buildReferenceModel(&deploy, &train);
  const std::vector<int>& types = net->layer_types();
  EXPECT_LT(deploy.layers_size(), net->num_layers());
  // If there were no split layer, find() would return end() and the distance would be the whole
  // list's length, so this also demands that one exists ahead of entry 48.
  EXPECT_LT(std::find(types.begin(), types.end(), caffe::LayerParameter::SPLIT) - types.begin(),
            kFeatureLayer);
  EXPECT_NE(std::find(types.begin(), types.end(), caffe::LayerParameter::PRELU), types.end());

  // Every layer with parameters has its entry in the weights, so none runs on set-up values.
  std::map<std::string, int> stored;
  // Maps each layer name in the weights to its number of blobs, for the comparison with the built
  // network.
  for (const caffe::LayerParameter& entry : train.layers())
    stored[entry.name()] = entry.blobs_size();
  for (int i = 0; i < net->num_layers(); ++i) {
    const size_t blobs = net->layer_blobs(i).size();
    if (blobs == 0) continue;
    const std::string& name = net->layer_names()[i];
    // Checked before the lookup below, because operator[] would silently insert a zero for an
    // unknown name.
    ASSERT_TRUE(stored.count(name)) << name;
    EXPECT_EQ(static_cast<size_t>(stored[name]), blobs) << name;
  }
}

TEST(ReferenceModel, CostsAtMostAHundredMegaflops) {
  auto net = loadBuiltModel();
  ASSERT_TRUE(net->loaded());
  // A convolution costs a multiply and an add per weight and output position; every other layer
  // about one operation per output value.
  double flops = 0.0;
  for (int i = 0; i < net->num_layers(); ++i) {
    for (const caffe::Blob<float>* top : net->top_vecs()[i]) {
      if (net->layer_types()[i] == caffe::LayerParameter::CONVOLUTION) {
        // Blob 0 holds the weights; other blobs are not counted. For example, 216 weights on a 28
        // x 28 output cost 2 * 216 * 784 = 338688 operations.
        flops += 2.0 * net->layer_blobs(i).at(0)->count() * top->height() * top->width();
      } else {
        flops += top->count();
      }
    }
  }
  EXPECT_LE(flops, 100e6);
}

// A failed ASSERT leaves only this helper, so the calling test goes on to its next image. The
// limit of 0.5 is the level a saturated disc has to reach.
void expectNoPeak(const std::vector<float>& map) {
  for (float value : map) {
    ASSERT_TRUE(std::isfinite(value));
    ASSERT_GE(value, 0.0f);
    ASSERT_LT(value, 0.5f);
  }
}

TEST(ReferenceModel, FlatImagesStayBelowThePeakLevel) {
  auto net = loadBuiltModel();
  ASSERT_TRUE(net->loaded());
  // The entry 104, 117, 123 equals the subtracted means, so its input planes are all zero.
  const Bgr colours[] = {{0, 0, 0},     {255, 255, 255}, {128, 128, 128}, {104, 117, 123},
                         {0, 0, 255},   {0, 255, 0},     {255, 0, 0},     {0, 255, 255},
                         {255, 0, 255}, {255, 255, 0},   {37, 200, 90}};
  for (const Bgr& colour : colours) {
    SCOPED_TRACE(testing::Message()
                 << "flat B,G,R " << colour.b << "," << colour.g << "," << colour.r);
    expectNoPeak(saliencyMap(*net, [&](int, int) { return colour; }));
  }
}

// Contrast of a level or two is noise, not an object: normalising it must not blow it up into
// a full-height peak.
TEST(ReferenceModel, NearlyFlatImagesStayBelowThePeakLevel) {
  auto net = loadBuiltModel();
  ASSERT_TRUE(net->loaded());
  {
    SCOPED_TRACE("one pixel a level brighter");
    expectNoPeak(saliencyMap(*net, [](int x, int y) {
      const int v = x == 56 && y == 56 ? 129 : 128;
      return Bgr{v, v, v};
    }));
  }
  {
    SCOPED_TRACE("dither of one level");
    expectNoPeak(saliencyMap(*net, [](int x, int y) {
      // The remainder is 0, 1 or 2, giving levels 127 to 129: along row 0 the pixels start 127,
      // 128, 129.
      const int v = 128 + ((x * 7 + y * 13) % 3) - 1;
      return Bgr{v, v, v};
    }));
  }
  {
    SCOPED_TRACE("disc two levels off the background");
    expectNoPeak(saliencyMap(*net, [](int x, int y) {
      // Adding 0.5 measures from the pixel's centre; 56 is the middle of the 112-pixel side.
      const int v = std::hypot(x + 0.5 - 56, y + 0.5 - 56) <= kDiscRadius ? 130 : 128;
      return Bgr{v, v, v};
    }));
  }
}

TEST(ReferenceModel, SaturatedDiscPeaksOverItselfOnly) {
  auto net = loadBuiltModel();
  ASSERT_TRUE(net->loaded());
  const Bgr grey{128, 128, 128};
  const Bgr colours[] = {{0, 0, 255},   {0, 255, 0},     {255, 0, 0},
                         {0, 255, 255}, {255, 255, 255}, {0, 0, 0}};
  struct Centre {
    double x, y;
  };
  // Besides the middle, off-centre places are tried; the disc at 20, 20 still lies wholly inside,
  // starting 11.6 pixels from the edges.
  const Centre centres[] = {{56, 56}, {30, 40}, {80, 75}, {20, 20}};
  for (const Centre& c : centres) {
    for (const Bgr& colour : colours) {
      SCOPED_TRACE(testing::Message() << "disc B,G,R " << colour.b << "," << colour.g << ","
                                      << colour.r << " at " << c.x << "," << c.y);
      auto distance = [&](double x, double y) { return std::hypot(x - c.x, y - c.y); };
      const std::vector<float> map = saliencyMap(*net, [&](int x, int y) {
        return distance(x + 0.5, y + 0.5) <= kDiscRadius ? colour : grey;
      });
      int over = 0, far = 0;
      for (int row = 0; row < kMapSide; ++row) {
        for (int col = 0; col < kMapSide; ++col) {
          // Cell centres are converted to input pixels to share the disc's coordinates: column 13
          // gives 13 * 4 + 2 = 54. Cells up to 8.4 away must peak, those beyond 25.2 must be
          // quiet, and the ring between is left unchecked because the response may fall off there.
          const double d = distance(col * kCell + kCell / 2.0, row * kCell + kCell / 2.0);
          const float value = map[row * kMapSide + col];
          if (d <= kDiscRadius) {
            EXPECT_GE(value, 0.5f) << "cell " << row << "," << col;
            ++over;
          } else if (d > 3 * kDiscRadius) {
            EXPECT_LT(value, 0.1f) << "cell " << row << "," << col;
            ++far;
          }
        }
      }
      // Without these two counts the test would pass even if no cell had fallen into one of the
      // checked zones.
      EXPECT_GT(over, 0);
      EXPECT_GT(far, 0);
    }
  }
}

}  // namespace
