// Writes the seed inputs of the four fuzz targets into a corpus folder
// (corpus/model, corpus/requests, corpus/boxes, corpus/convert below the
// folder given). Run by hand when a target's input layout changes; the
// repository holds its output together with the inputs that the fuzzer found.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fuzz_reader.h"
#include "map_cells.h"
#include "model/net_builder.h"
#include "tests/support/hostile_maps.h"
#include "tiny_model.h"
#include "tools/reference_model/reference_model.h"

namespace {

namespace fs = std::filesystem;
using cadrix::fuzz::Writer;
using caffe::LayerParameter;
using L = caffe::LayerParameter;

// Creates the folder with any missing parents and replaces a seed of the same name, so names must
// differ within one folder. Files without the "seed-" prefix stay as they are. Binary mode keeps
// each 0x0A byte from being expanded on platforms that translate line ends.
void writeSeed(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / ("seed-" + name), std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The length covers the description only; the weights need none because the target takes whatever
// is left. Two empty strings give four zero bytes. The temporary Writer lives until the end of the
// return statement, so the string behind str() is copied out in time.
std::string modelInput(const std::string& deploy, const std::string& train) {
  return Writer().u32(static_cast<uint32_t>(deploy.size())).bytes(deploy).bytes(train).str();
}

// One layer of a type over a small input, its weights (if any) in train.
struct Probe {
  // Serves as the layer's name, the name of its weights entry and part of the seed's file name, so
  // it must be unique in the list.
  std::string name;
  L::LayerType type;
  // Each of the probe's inputs gets this same shape.
  std::vector<int> input;  // num, channels, height, width
  int inputs;
  int tops;
  // Runs after the layer has its bottoms and tops and the weights entry has its name, so it sets
  // only the parameters and adds blobs. Blob sizes must follow from the input shape and the
  // parameters set beside them.
  std::function<void(LayerParameter*, LayerParameter*)> configure;  // layer, weights
};

// Shapes are a few values per side, so that each layer is cheap to run and its weight counts can
// be checked by hand. Layers that work on their default parameters share the empty configure
// function.
std::vector<Probe> probes() {
  auto none = [](LayerParameter*, LayerParameter*) {};
  return {
      {"absval", L::ABSVAL, {1, 2, 4, 4}, 1, 1, none},
      {"bnll", L::BNLL, {1, 2, 4, 4}, 1, 1, none},
      {"sigmoid", L::SIGMOID, {1, 2, 4, 4}, 1, 1, none},
      {"tanh", L::TANH, {1, 2, 4, 4}, 1, 1, none},
      {"relu",
       L::RELU,
       {1, 2, 4, 4},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         l->mutable_relu_param()->set_negative_slope(0.1f);
       }},
      {"power",
       L::POWER,
       {1, 2, 4, 4},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         // Power 2 with scale 0.5 squares half the input: 4 becomes (0.5 * 4)^2 = 4.
         l->mutable_power_param()->set_power(2);
         l->mutable_power_param()->set_scale(0.5f);
       }},
      {"concat", L::CONCAT, {1, 2, 4, 4}, 2, 1, none},
      {"slice",
       L::SLICE,
       {1, 3, 4, 4},
       1,
       2,
       [](LayerParameter* l, LayerParameter*) { l->mutable_slice_param()->add_slice_point(1); }},
      {"split", L::SPLIT, {1, 2, 4, 4}, 1, 2, none},
      {"flatten", L::FLATTEN, {2, 2, 4, 4}, 1, 1, none},
      {"softmax", L::SOFTMAX, {1, 3, 4, 4}, 1, 1, none},
      {"eltwise",
       L::ELTWISE,
       {1, 2, 4, 4},
       2,
       1,
       [](LayerParameter* l, LayerParameter*) {
         // One coefficient for each of the two inputs, in order: the sum is 2 * in0 - in1.
         l->mutable_eltwise_param()->add_coeff(2.0f);
         l->mutable_eltwise_param()->add_coeff(-1.0f);
       }},
      {"lrn",
       L::LRN,
       {1, 4, 4, 4},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) { l->mutable_lrn_param()->set_local_size(3); }},
      {"lrn-within",
       L::LRN,
       {1, 2, 5, 5},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         l->mutable_lrn_param()->set_norm_region(caffe::LRNParameter::WITHIN_CHANNEL);
       }},
      {"pool-max",
       L::POOLING,
       {1, 2, 7, 7},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         // A kernel of 3 at stride 2 fits a side of 7 exactly: (7 - 3) / 2 + 1 = 3, so the output
         // is 3x3.
         l->mutable_pooling_param()->set_kernel_size(3);
         l->mutable_pooling_param()->set_stride(2);
       }},
      {"pool-ave",
       L::POOLING,
       {1, 2, 7, 7},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         l->mutable_pooling_param()->set_pool(caffe::PoolingParameter::AVE);
         l->mutable_pooling_param()->set_kernel_size(3);
         // The padding makes windows at the border reach outside the input. With the default
         // stride of 1 the side stays 7 + 2 - 3 + 1 = 7.
         l->mutable_pooling_param()->set_pad(1);
       }},
      {"convolution",
       L::CONVOLUTION,
       {1, 2, 6, 6},
       1,
       1,
       [](LayerParameter* l, LayerParameter* w) {
         l->mutable_convolution_param()->set_num_output(2);
         l->mutable_convolution_param()->set_kernel_size(3);
         l->mutable_convolution_param()->set_pad(1);
         // Two outputs by two input channels by a 3x3 kernel make 36 weights; the second blob
         // holds one bias for each output.
         cadrix::testnet::addBlob(w, 2, 2, 3, 3, std::vector<float>(36, 0.1f));
         cadrix::testnet::addBlob(w, 1, 1, 1, 2, {0.5f, -0.5f});
       }},
      {"convolution-group",
       L::CONVOLUTION,
       {1, 4, 6, 6},
       1,
       1,
       [](LayerParameter* l, LayerParameter* w) {
         l->mutable_convolution_param()->set_num_output(2);
         l->mutable_convolution_param()->set_kernel_size(2);
         l->mutable_convolution_param()->set_stride(2);
         // Each group sees 4 / 2 = 2 input channels, so the blob is 2 outputs x 2 channels x 2 x 2
         // = 16 weights, not 32. Without a bias term there must be no second blob.
         l->mutable_convolution_param()->set_group(2);
         l->mutable_convolution_param()->set_bias_term(false);
         cadrix::testnet::addBlob(w, 2, 2, 2, 2, std::vector<float>(16, 0.25f));
       }},
      {"inner-product",
       L::INNER_PRODUCT,
       {1, 2, 3, 3},
       1,
       1,
       [](LayerParameter* l, LayerParameter* w) {
         l->mutable_inner_product_param()->set_num_output(3);
         // The input is flattened to 2 * 3 * 3 = 18 values, and 3 outputs of 18 weights each make
         // 54.
         cadrix::testnet::addBlob(w, 1, 1, 3, 18, std::vector<float>(54, 0.05f));
         cadrix::testnet::addBlob(w, 1, 1, 1, 3, {1, 2, 3});
       }},
      {"prelu",
       L::PRELU,
       {1, 2, 4, 4},
       1,
       1,
       [](LayerParameter* l, LayerParameter* w) {
         // Unshared slopes mean one for each channel, hence the two values in the blob.
         l->mutable_prelu_param()->set_channel_shared(false);
         cadrix::testnet::addBlob(w, 1, 1, 1, 2, {0.1f, 0.2f});
       }},
      {"argmax",
       L::ARGMAX,
       {1, 1, 1, 6},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         l->mutable_argmax_param()->set_top_k(2);
         l->mutable_argmax_param()->set_out_max_val(true);
       }},
      {"threshold",
       L::THRESHOLD,
       {1, 2, 4, 4},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         l->mutable_threshold_param()->set_threshold(0.5f);
       }},
      {"mvn",
       L::MVN,
       {1, 2, 4, 4},
       1,
       1,
       [](LayerParameter* l, LayerParameter*) {
         // Mean and variance are taken over all 32 values of the image instead of over the 16 of
         // each channel.
         l->mutable_mvn_param()->set_across_channels(true);
       }},
  };
}

// Whole models come first, then one network for each probe, then damaged inputs. The reference
// model's bytes are kept in deploy and train because the damaged inputs are cut from them.
void modelSeeds(const fs::path& dir) {
  caffe::NetParameter refDeploy, refTrain;
  cadrix::refmodel::buildReferenceModel(&refDeploy, &refTrain);
  const std::string deploy = cadrix::refmodel::serializeModelFile(refDeploy);
  const std::string train = cadrix::refmodel::serializeModelFile(refTrain);
  writeSeed(dir, "reference", modelInput(deploy, train));
  const cadrix::testnet::ModelBuffers tiny = cadrix::fuzz::tinyModel();
  writeSeed(dir, "tiny", modelInput(tiny.deployBytes, tiny.trainBytes));
  std::vector<float> map(28 * 28, 0.0f);
  // The map is stored row by row, 28 cells a row. Rows 8 to 13 and columns 10 to 17 are painted,
  // 48 cells in all, the first at index 8 * 28 + 10 = 234.
  for (int y = 8; y < 14; ++y)
    for (int x = 10; x < 18; ++x) map[y * 28 + x] = 0.9f;
  const cadrix::testnet::ModelBuffers painted = cadrix::testnet::mapNet(map);
  writeSeed(dir, "mapnet", modelInput(painted.deployBytes, painted.trainBytes));

  for (const Probe& p : probes()) {
    caffe::NetParameter net, weights;
    std::vector<std::string> bottoms, tops;
    for (int i = 0; i < p.inputs; ++i) {
      bottoms.push_back("in" + std::to_string(i));
      cadrix::testnet::addInput(&net, bottoms.back(), p.input[0], p.input[1], p.input[2],
                                p.input[3]);
    }
    for (int i = 0; i < p.tops; ++i) tops.push_back("out" + std::to_string(i));
    LayerParameter* layer = cadrix::testnet::addLayer(&net, p.name, p.type, bottoms, tops);
    LayerParameter* w = weights.add_layers();
    // Weights are matched to layers by name, so this must equal the name given to addLayer. Probes
    // without weights still get an entry, with no blobs.
    w->set_name(p.name);
    p.configure(layer, w);
    writeSeed(dir, "probe-" + p.name,
              modelInput(cadrix::testnet::serialize(net), cadrix::testnet::serialize(weights)));
  }

  // A convolution computed in place: to more channels than its input has
  // (refused), and to as many (computed).
  for (const int outputs : {6, 3}) {
    caffe::NetParameter net, weights;
    cadrix::testnet::addInput(&net, "a", 1, 3, 8, 8);
    // The same blob name as bottom and top is what makes the layer run in place. The 1x1 kernel
    // keeps the sides at 8, so the channel count is the only thing that can change.
    LayerParameter* conv = cadrix::testnet::addLayer(&net, "c", L::CONVOLUTION, {"a"}, {"a"});
    conv->mutable_convolution_param()->set_num_output(outputs);
    conv->mutable_convolution_param()->set_kernel_size(1);
    LayerParameter* w = weights.add_layers();
    w->set_name("c");
    cadrix::testnet::addBlob(w, outputs, 3, 1, 1, std::vector<float>(outputs * 3, 0.5f));
    cadrix::testnet::addBlob(w, 1, 1, 1, outputs, std::vector<float>(outputs, 0.25f));
    writeSeed(dir, "in-place-" + std::to_string(outputs),
              modelInput(cadrix::testnet::serialize(net), cadrix::testnet::serialize(weights)));
  }

  writeSeed(dir, "empty", modelInput("", ""));
  writeSeed(dir, "swapped", modelInput(train, deploy));
  // The length written is that of the half, so the weights after it still start where the target
  // looks for them and only the description is damaged.
  writeSeed(dir, "deploy-half", modelInput(deploy.substr(0, deploy.size() / 2), train));
  writeSeed(dir, "train-half", modelInput(deploy, train.substr(0, train.size() / 2)));
  writeSeed(dir, "train-short", modelInput(deploy, train.substr(0, train.size() - 1)));
  writeSeed(dir, "no-train", modelInput(deploy, ""));
  // The fixed seed makes each run write the same flips, which keeps the stored corpus stable.
  std::mt19937 rnd(9);
  for (int i = 0; i < 8; ++i) {
    std::string d = deploy, t = train;
    // Even numbers damage the description and odd ones the weights, on fresh copies, so each seed
    // differs from the reference in exactly one bit.
    std::string& target = (i % 2) ? t : d;
    const size_t at = rnd() % target.size();
    target[at] = static_cast<char>(target[at] ^ (1 << (rnd() % 8)));
    writeSeed(dir, "flip-" + std::to_string(i), modelInput(d, t));
  }
}

// The image header of the requests target: flags, format pick, width, height.
Writer& image(Writer& w, uint8_t flags, uint8_t format, uint16_t width, uint16_t height) {
  // The order must match imageOf in the requests target. In flags, 0x01 selects the int setter,
  // 0x10 the signed model, 0x20 a map of its own, and all of 0x0E together a null pixel pointer.
  // The second-image operation carries the same header.
  return w.u8(flags).u8(format).u16(width).u16(height);
}

// A picture with a bright disc, as BGR bytes.
std::string discBgr(int width, int height, int cx, int cy, int r) {
  std::string out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // The edge belongs to the disc: with centre (40, 20) and radius 9, x = 49 on row 20 is
      // inside (81 <= 81) and x = 50 is not.
      const bool in = (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
      out.push_back(static_cast<char>(in ? 30 : 100));
      out.push_back(static_cast<char>(in ? 40 : 115));
      out.push_back(static_cast<char>(in ? 250 : 120));
    }
  return out;
}

void requestSeeds(const fs::path& dir) {
  // Format picks: 0 RGBA, 1 BGRA, 2 ARGB, 3 BGR24, 4 YUV planar, 5 YUV
  // semi-planar, 6 packed 24, 7.. unknown codes. Operations: 0 face, 1 object,
  // 2 map, 3 crop, 4 threshold, 5 release, 6 second image, 7 sizes.
  auto requests = [](Writer& w) {
    // The second byte of an operation asks for a null output when it is below 16, so 0x80 keeps a
    // real one. This helper adds four operations, which the caller must include in the count it
    // wrote before them.
    w.u8(1).u8(0x80);                                   // object
    w.u8(2).u8(0x80);                                   // map
    // Each aspect term is a mode byte and a value: a mode below 200 gives 1 + value % 32, so 0
    // stands for 1 and 15 for 16. The last byte would negate the first term if it were below 24.
    w.u8(3).u8(0x80).u8(0).u8(0).u8(0).u8(0).u8(100);   // crop 1:1
    w.u8(3).u8(0x80).u8(0).u8(15).u8(0).u8(8).u8(100);  // crop 16:9
    return &w;
  };
  {
    Writer w;
    image(w, 0, 3, 64, 48).u8(5);
    // The 0 after 0x80 selects corners near the image, read as value % (side + 3) - 1. On 64x48
    // this face is (9, 9) to (29, 29).
    w.u8(0).u8(0x80).u8(0).u16(10).u16(10).u16(30).u16(30);  // face
    requests(w);
    w.bytes(discBgr(64, 48, 40, 20, 9));
    writeSeed(dir, "bgr-face", w.str());
  }
  {
    Writer w;
    image(w, 0, 3, 64, 48).u8(4);
    requests(w);
    w.bytes(discBgr(64, 48, 20, 30, 12));
    writeSeed(dir, "bgr-disc", w.str());
  }
  // A side of 0xFF00 or more reads as minus its low byte, so 0xFF10 is a width of -16.
  const struct {
    const char* name;
    uint8_t flags, format;
    uint16_t width, height;
  } kImages[] = {
      {"int-argb", 1, 2, 640, 480},     {"int-rgba", 1, 0, 100, 30},
      {"int-bgra-odd", 1, 1, 33, 17},   {"byte-argb", 0, 2, 500, 600},
      {"yuv-planar-odd", 0, 4, 17, 17}, {"yuv-semi", 0, 5, 1024, 300},
      {"packed24", 0, 6, 32, 32},       {"unknown-code", 0, 8, 32, 32},
      {"short-side", 0, 3, 15, 200},    {"scaled-short", 0, 3, 2048, 16},
      {"null-pixels", 0x0E, 3, 64, 64}, {"negative", 0, 3, 0xFF10, 64},
      {"int-bgr24", 1, 3, 64, 64},      {"tall", 0, 3, 16, 2048},
  };
  for (const auto& im : kImages) {
    Writer w;
    image(w, im.flags, im.format, im.width, im.height).u8(6);
    w.u8(0).u8(0x80).u8(0).u16(2).u16(2).u16(12).u16(14);  // face
    requests(w);
    w.u8(4).u8(0x80).u8(3);                            // threshold 0.5
    w.u8(3).u8(0x80).u8(0).u8(2).u8(0).u8(2).u8(100);  // crop 3:3
    w.bytes("\x10\x80\xf0\x33\x99\x05\x77");
    writeSeed(dir, im.name, w.str());
  }
  // Maps of their own (flag 0x20), after the operations: the cancelling
  // region whose centre saturates (on an image whose sides are whole
  // multiples of the map's, so that the box's map region is the L's own),
  // its mirror, a region summing to exactly -0.0001, cells near +-1e38, and
  // an ordinary blob with a face.
  using cadrix::hostile::cancellingMap;
  std::vector<float> blob(28 * 28, 0.02f);
  for (int y = 5; y < 15; ++y)
    for (int x = 12; x < 20; ++x) blob[y * 28 + x] = 0.8f;
  const struct {
    const char* name;
    std::vector<float> map;
    uint16_t width, height;
    bool face;
  } kMaps[] = {
      {"map-cancelling", cancellingMap(1.0f, -cadrix::hostile::kAboveGuard), 448, 280, false},
      {"map-cancelling-left",
       cadrix::hostile::mirroredMap(cancellingMap(1.0f, -cadrix::hostile::kAboveGuard)), 448, 280,
       false},
      {"map-exact-guard", cancellingMap(1.0f, -0.0001f), 280, 448, false},
      {"map-huge", cancellingMap(6e37f, 0.0f), 336, 336, false},
      {"map-blob-face", blob, 300, 200, true},
  };
  for (const auto& m : kMaps) {
    Writer w;
    // The high bit makes the target reduce the side modulo 2049 instead of 257, so 448 stays 448.
    // The sizes also stay under its limit of 131072 pixels (448 * 280 = 125440); above that it
    // would cut the height and lose the whole multiples.
    image(w, 0x20, 3, 0x8000 | m.width, 0x8000 | m.height).u8(m.face ? 6 : 5);
    if (m.face) w.u8(0).u8(0x80).u8(0).u16(200).u16(20).u16(240).u16(70);
    requests(w);
    w.u8(3).u8(0x80).u8(0).u8(8).u8(0).u8(15).u8(100);  // crop 9:16
    // The target reads the map after the last operation and before the pixels, and only when flag
    // 0x20 is set. A wrong operation count would shift where it starts.
    cadrix::fuzz::writeMap(w, m.map);
    w.bytes(discBgr(8, 8, 4, 4, 2));
    writeSeed(dir, m.name, w.str());
  }
  {
    Writer w;  // a second image, extreme aspects, release in between
    image(w, 0, 3, 200, 100).u8(5);
    // A mode from 200 to 229 takes a 16-bit value instead: 1 + 999 % 1000 = 1000.
    w.u8(3).u8(0x80).u8(210).u16(999).u8(0).u8(0).u8(100);  // 1000:1
    w.u8(5).u8(0x80);
    // The header of the second image follows its operation directly. Both images are filled from
    // the one run of pixel bytes at the end.
    w.u8(6).u8(0x80);
    image(w, 1, 2, 90, 700);
    w.u8(3).u8(0x80).u8(0).u8(0).u8(210).u16(999).u8(100);  // 1:1000
    w.u8(1).u8(0x80);
    w.bytes(discBgr(8, 8, 4, 4, 2));
    writeSeed(dir, "aspects", w.str());
  }
}

// Takes the low byte of each draw instead of using a distribution, whose results differ between
// standard libraries.
std::string randomBytes(std::mt19937& rnd, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rnd() & 0xFF);
  return s;
}

// One generator runs through all 36 seeds, so changing the body size or the number of operations
// changes the seeds after that point too.
void boxSeeds(const fs::path& dir) {
  std::mt19937 rnd(20240611);
  for (int op = 0; op < 36; ++op) {
    Writer w;
    w.u8(static_cast<uint8_t>(op));
    // Bytes that keep sizes and boxes in their usual ranges.
    std::string body = randomBytes(rnd, 1200);
    // Clears the top bit of each seventh byte, so 0xF3 becomes 0x73. As 7 shares no factor with 2
    // or 4, the cleared bytes fall on every position within aligned wider fields in turn; where
    // one is the highest byte, the signed value is not negative.
    for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>(body[i] & 0x7F);
    w.bytes(body);
    writeSeed(dir, "op-" + std::to_string(op), w.str());
  }
}

void convertSeeds(const fs::path& dir) {
  std::mt19937 rnd(3);
  // Odd sides, multiples of 16 and sides just past one take turns by which % 6. Conversion 9 gets
  // 1x9, a width below 2 that the YUV conversions refuse.
  const uint16_t sizes[][2] = {{17, 17}, {35, 3}, {16, 16}, {1, 9}, {2, 2}, {33, 65}};
  for (int which = 0; which < 24; ++which) {
    const auto& s = sizes[which % 6];
    Writer w;
    // The mask clears the four bits that ask for null pointers, so these seeds reach the
    // conversion itself. The upper four stay random because cases 22 and 23 pick their format code
    // from them.
    w.u8(static_cast<uint8_t>(which)).u8(static_cast<uint8_t>(rnd() & 0xF0)).u16(s[0]).u16(s[1]);
    // 61 is prime, so the repeated pattern does not line up with pixels of 3 or 4 bytes: a 3-byte
    // pixel meets the same bytes again only after 183.
    w.bytes(randomBytes(rnd, 61));
    writeSeed(dir, "conversion-" + std::to_string(which), w.str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path root(argv[1]);
  // The four calls are independent, as each creates its own generator, so one can be changed or
  // moved without altering the seeds of the others.
  modelSeeds(root / "model");
  requestSeeds(root / "requests");
  boxSeeds(root / "boxes");
  convertSeeds(root / "convert");
  return 0;
}
