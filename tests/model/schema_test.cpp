// The model file format: wire numbers, defaults, and parsing from memory.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/unknown_field_set.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "model/caffe.pb.h"
#include "model/io.h"

namespace {

using caffe::LayerParameter;

// Wire helpers for hand-written buffers.
std::string varint(uint64_t v) {
  std::string out;
  // Emits the low seven bits first. The loop runs at least once, so zero still yields one byte of
  // 0x00. 300 gives 0xAC 0x02: its low bits 0x2C with the top bit set, then 300 >> 7 = 2.
  do {
    uint8_t byte = v & 0x7f;
    v >>= 7;
    // Tested after the shift, so the continuation bit is set only when more bits remain. Testing
    // before it would mark the last byte too, and the reader would run on into the next field.
    if (v) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (v);
  return out;
}
// The wire type takes the low three bits and the field number sits above them. Fields up to 15 fit
// in one byte, such as key(5, 0) = 0x28, while key(35, 5) = 285 takes two.
std::string key(int field, int wireType) { return varint((field << 3) | wireType); }
std::string fixed32(float f) {
  std::string out(4, '\0');
  // Copies the host's byte order. The wire wants little-endian floats, so these expectations hold
  // on a little-endian machine.
  std::memcpy(&out[0], &f, 4);
  return out;
}
std::string lengthDelimited(int field, const std::string& payload) {
  // The length counts payload bytes, not elements. An empty payload still writes the key and a
  // zero length, which is enough to mark a submessage as present.
  return key(field, 2) + varint(payload.size()) + payload;
}

// Passes an explicit length, so zero bytes inside the buffer are data and do not end it.
bool parse(const std::string& bytes, google::protobuf::Message* msg) {
  return caffe::ReadProtoFromBinaryFile(bytes.data(), static_cast<int>(bytes.size()), msg);
}

TEST(ModelSchema, LayerTypeNumbersAreExactlyTheFormatsOwn) {
  const google::protobuf::EnumDescriptor* types = caffe::LayerParameter_LayerType_descriptor();
  // In declaration order, not numeric order, because value(i) below indexes by position in the
  // enum. Reordering the schema's entries fails this test even if their numbers stay the same.
  const std::vector<std::pair<const char*, int>> expected = {
      {"NONE", 0},        {"ABSVAL", 35},   {"ARGMAX", 30},  {"BNLL", 2},    {"CONCAT", 3},
      {"CONVOLUTION", 4}, {"DATA", 5},      {"ELTWISE", 25}, {"FLATTEN", 8}, {"INNER_PRODUCT", 14},
      {"LRN", 15},        {"MVN", 34},      {"POOLING", 17}, {"POWER", 26},  {"PRELU", 39},
      {"RELU", 18},       {"SIGMOID", 19},  {"SOFTMAX", 20}, {"SPLIT", 22},  {"SLICE", 33},
      {"TANH", 23},       {"THRESHOLD", 31}};
  // Stops here on a mismatch, since the loop would otherwise index past the descriptor's values.
  // It also catches an added type that the table lacks.
  ASSERT_EQ(types->value_count(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(types->value(static_cast<int>(i))->name(), expected[i].first);
    EXPECT_EQ(types->value(static_cast<int>(i))->number(), expected[i].second);
  }
}

TEST(ModelSchema, LayerParameterFieldNumbers) {
  const google::protobuf::Descriptor* d = LayerParameter::descriptor();
  // Again by position of declaration, which is why the numbers jump about. Existing model files
  // depend on the numbers, and text-format ones on the names.
  const std::vector<std::pair<const char*, int>> expected = {{"bottom", 2},
                                                             {"top", 3},
                                                             {"name", 4},
                                                             {"include", 32},
                                                             {"exclude", 33},
                                                             {"type", 5},
                                                             {"blobs", 6},
                                                             {"param", 1001},
                                                             {"blob_share_mode", 1002},
                                                             {"blobs_lr", 7},
                                                             {"weight_decay", 8},
                                                             {"loss_weight", 35},
                                                             {"argmax_param", 23},
                                                             {"concat_param", 9},
                                                             {"convolution_param", 10},
                                                             {"eltwise_param", 24},
                                                             {"inner_product_param", 17},
                                                             {"lrn_param", 18},
                                                             {"mvn_param", 34},
                                                             {"pooling_param", 19},
                                                             {"power_param", 21},
                                                             {"prelu_param", 42},
                                                             {"relu_param", 30},
                                                             {"sigmoid_param", 38},
                                                             {"softmax_param", 39},
                                                             {"slice_param", 31},
                                                             {"tanh_param", 37},
                                                             {"threshold_param", 25}};
  ASSERT_EQ(d->field_count(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(d->field(static_cast<int>(i))->name(), expected[i].first);
    EXPECT_EQ(d->field(static_cast<int>(i))->number(), expected[i].second);
  }
  // The schema registers under its own file name, which OpenCV's do not use.
  EXPECT_EQ(d->file()->name(), "caffe.proto");
  EXPECT_EQ(d->file()->package(), "caffe");
}

TEST(ModelSchema, UnknownLayerTypeNumberReadsAsNone) {
  // 1, 36 and 40 are gaps in the table of types; 1000 lies beyond it and needs a two-byte varint.
  for (int number : {1, 36, 40, 1000}) {
    LayerParameter layer;
    ASSERT_TRUE(parse(lengthDelimited(4, "x") + key(5, 0) + varint(number), &layer)) << number;
    // In proto2 an enum number the schema does not know is not stored in the field. Parsing still
    // succeeds, the field stays unset and its getter gives the default.
    EXPECT_FALSE(layer.has_type()) << number;
    EXPECT_EQ(layer.type(), LayerParameter::NONE) << number;
    const google::protobuf::UnknownFieldSet& unknown =
        layer.GetReflection()->GetUnknownFields(layer);
    // Exactly one entry: the name was recognised, and the type's number is kept, so writing the
    // message out again would not lose it.
    ASSERT_EQ(unknown.field_count(), 1) << number;
    EXPECT_EQ(unknown.field(0).number(), 5);
    EXPECT_EQ(unknown.field(0).varint(), static_cast<uint64_t>(number));
  }
  // The counterpart: a number the enum does know is stored as usual.
  LayerParameter prelu;
  ASSERT_TRUE(parse(key(5, 0) + varint(39), &prelu));
  EXPECT_EQ(prelu.type(), LayerParameter::PRELU);
}

TEST(ModelSchema, BlobDataPackedAndUnpackedReadTheSame) {
  const std::vector<float> values = {1.5f, -2.25f, 3.0e-7f};
  std::string packed, unpacked;
  // For three values, packed is a bare 12-byte payload that still needs its key and length, while
  // unpacked is complete at 15 bytes, a one-byte key before each float.
  for (float v : values) {
    packed += fixed32(v);
    unpacked += key(5, 5) + fixed32(v);
  }
  caffe::BlobProto a, b;
  // A proto2 reader has to accept both encodings of a repeated scalar, whichever one the schema
  // picks for writing.
  ASSERT_TRUE(parse(key(1, 0) + varint(3) + lengthDelimited(5, packed), &a));
  ASSERT_TRUE(parse(key(1, 0) + varint(3) + unpacked, &b));
  ASSERT_EQ(a.data_size(), 3);
  ASSERT_EQ(b.data_size(), 3);
  for (int i = 0; i < 3; ++i) {
    // Exact equality is right even for 3.0e-7f: the four bytes are copied, never recomputed.
    EXPECT_EQ(a.data(i), values[i]);
    EXPECT_EQ(b.data(i), values[i]);
  }
  // Written, data and diff are packed: one key, then the little-endian floats.
  caffe::BlobProto written;
  for (float v : values) written.add_data(v);
  written.add_diff(4.0f);
  EXPECT_EQ(written.SerializeAsString(),
            lengthDelimited(5, packed) + lengthDelimited(6, fixed32(4.0f)));
}

TEST(ModelSchema, OtherRepeatedScalarsAreWrittenUnpacked) {
  caffe::NetParameter net;
  net.add_input_dim(1);
  net.add_input_dim(3);
  // Each element repeats its key, giving the bytes 20 01 20 03. Packed would be one key, a length
  // and the two values.
  EXPECT_EQ(net.SerializeAsString(), key(4, 0) + varint(1) + key(4, 0) + varint(3));
  LayerParameter layer;
  layer.add_loss_weight(1.0f);
  layer.add_loss_weight(0.0f);
  // The zero is written too: elements of a repeated field are not dropped for equalling a default.
  EXPECT_EQ(layer.SerializeAsString(), key(35, 5) + fixed32(1.0f) + key(35, 5) + fixed32(0.0f));
}

TEST(ModelSchema, Defaults) {
  LayerParameter layer;
  EXPECT_EQ(layer.type(), LayerParameter::NONE);
  // Reading an unset submessage returns its default instance and does not create it in the layer.
  EXPECT_TRUE(layer.prelu_param().channel_shared());
  caffe::PReLUParameter prelu;
  ASSERT_TRUE(parse("", &prelu));
  EXPECT_TRUE(prelu.channel_shared());
  // The default is true but presence is false, so code can tell an omitted setting from one
  // written out.
  EXPECT_FALSE(prelu.has_channel_shared());

  EXPECT_EQ(caffe::NetState().phase(), caffe::TEST);
  EXPECT_EQ(caffe::NetState().level(), 0);
  EXPECT_EQ(caffe::ArgMaxParameter().top_k(), 1u);
  EXPECT_FALSE(caffe::ArgMaxParameter().out_max_val());
  EXPECT_EQ(caffe::ConcatParameter().concat_dim(), 1u);
  const caffe::ConvolutionParameter conv;
  EXPECT_TRUE(conv.bias_term());
  EXPECT_EQ(conv.group(), 1u);
  EXPECT_EQ(conv.stride(), 1u);
  EXPECT_EQ(conv.pad(), 0u);
  EXPECT_EQ(conv.engine(), caffe::ConvolutionParameter::DEFAULT);
  EXPECT_EQ(caffe::EltwiseParameter().operation(), caffe::EltwiseParameter::SUM);
  EXPECT_TRUE(caffe::EltwiseParameter().stable_prod_grad());
  EXPECT_EQ(caffe::ExpParameter().base(), -1.0f);
  EXPECT_TRUE(caffe::InnerProductParameter().bias_term());
  const caffe::LRNParameter lrn;
  EXPECT_EQ(lrn.local_size(), 5u);
  EXPECT_EQ(lrn.alpha(), 1.0f);
  EXPECT_EQ(lrn.beta(), 0.75f);
  EXPECT_EQ(lrn.k(), 1.0f);
  EXPECT_EQ(lrn.norm_region(), caffe::LRNParameter::ACROSS_CHANNELS);
  EXPECT_TRUE(caffe::MVNParameter().normalize_variance());
  EXPECT_FALSE(caffe::MVNParameter().across_channels());
  EXPECT_EQ(caffe::PoolingParameter().pool(), caffe::PoolingParameter::MAX);
  EXPECT_EQ(caffe::PoolingParameter().stride(), 1u);
  EXPECT_FALSE(caffe::PoolingParameter().global_pooling());
  EXPECT_EQ(caffe::PowerParameter().power(), 1.0f);
  EXPECT_EQ(caffe::PowerParameter().scale(), 1.0f);
  EXPECT_EQ(caffe::PowerParameter().shift(), 0.0f);
  EXPECT_EQ(caffe::ReLUParameter().negative_slope(), 0.0f);
  EXPECT_EQ(caffe::SliceParameter().slice_dim(), 1u);
  EXPECT_EQ(caffe::ThresholdParameter().threshold(), 0.0f);
}

TEST(ModelSchema, Field39IsSoftmaxParamAndUnrelatedToPrelu) {
  LayerParameter layer;
  // 39 is also PRELU's number in LayerType, but enum values and field numbers are separate spaces.
  // The empty payload sets presence alone.
  ASSERT_TRUE(parse(lengthDelimited(39, ""), &layer));
  EXPECT_TRUE(layer.has_softmax_param());
  EXPECT_FALSE(layer.has_prelu_param());
  // Writes an explicit zero, which must override channel_shared's default of true.
  ASSERT_TRUE(parse(lengthDelimited(42, key(1, 0) + varint(0)), &layer));
  EXPECT_TRUE(layer.has_prelu_param());
  EXPECT_FALSE(layer.prelu_param().channel_shared());
}

TEST(ReadProtoFromBinaryFile, EmptyBufferIsAnEmptyMessage) {
  caffe::NetParameter net;
  // Left over on purpose: reading an empty buffer must clear the message, not merge nothing into
  // it.
  net.set_name("stale");
  // A null pointer is accepted when the size is 0; with a size of 4 it is refused, as tested
  // further down.
  EXPECT_TRUE(caffe::ReadProtoFromBinaryFile(nullptr, 0, &net));
  EXPECT_EQ(net.ByteSizeLong(), 0u);
  const char byte = 0;
  // A zero byte is not a valid field key, so a reader that looked at it despite the size of 0
  // would fail.
  EXPECT_TRUE(caffe::ReadProtoFromBinaryFile(&byte, 0, &net));
}

TEST(ReadProtoFromBinaryFile, ClearsAndReadsExactlyTheBuffer) {
  caffe::NetParameter net;
  net.set_name("n");
  net.add_input("data");
  net.add_layers()->set_name("conv");
  const std::string bytes = net.SerializeAsString();
  caffe::NetParameter read;
  // Merging appends to repeated fields, so without a clear this entry would survive beside "data"
  // and change the bytes compared below.
  read.add_input("stale");
  ASSERT_TRUE(parse(bytes, &read));
  EXPECT_EQ(read.SerializeAsString(), bytes);
}

TEST(ReadProtoFromBinaryFile, RejectsBuffersThatAreNotOneWholeMessage) {
  caffe::NetParameter net;
  net.set_name("network");
  caffe::LayerParameter* layer = net.add_layers();
  layer->set_name("conv");
  layer->add_blobs()->add_data(1.0f);
  const std::string bytes = net.SerializeAsString();
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The first two cases cut valid bytes. The name record takes 9 bytes, so the halfway cut falls
  // in the layer record after it. The others append to a valid message or replace it, so accepting
  // a good beginning is not enough.
  const std::vector<Case> cases = {
      {"one byte short", bytes.substr(0, bytes.size() - 1)},
      {"cut inside a nested message", bytes.substr(0, bytes.size() / 2)},
      {"an end-group tag after the message", bytes + key(1, 4)},
      {"a field number 0", bytes + key(0, 0) + varint(1)},
      {"a length running past the end", bytes + key(1, 2) + varint(100) + "abc"},
      {"garbage", std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 11)},
  };
  for (const Case& c : cases) {
    // A fresh message per case, so no result depends on what a failed parse left behind.
    caffe::NetParameter read;
    EXPECT_FALSE(parse(c.bytes, &read)) << c.what;
  }
  caffe::NetParameter read;
  EXPECT_FALSE(caffe::ReadProtoFromBinaryFile(bytes.data(), -1, &read));
  EXPECT_FALSE(caffe::ReadProtoFromBinaryFile(nullptr, 4, &read));
  // Bytes and size are valid here, so the null destination is the only reason to refuse.
  EXPECT_FALSE(
      caffe::ReadProtoFromBinaryFile(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

TEST(ReadProtoFromBinaryFile, TotalSizeLimitIs64MB) {
  constexpr size_t kLimit = 67108864;
  // A name field whose bytes, key and length included, come to the limit.
  auto nameOfTotal = [](size_t total) {
    // One byte for the key plus the length's varint, sized from the total. This works only while
    // total and total - header need equally many varint bytes: four each near 67108864, leaving a
    // payload of 67108859.
    const size_t header = 1 + varint(total).size();
    std::string bytes = key(1, 2) + varint(total - header);
    bytes.resize(total, 'a');
    return bytes;
  };
  std::string atLimit = nameOfTotal(kLimit);
  ASSERT_EQ(atLimit.size(), kLimit);
  caffe::NetParameter net;
  // The limit is inclusive: exactly 67108864 bytes still parse.
  EXPECT_TRUE(parse(atLimit, &net));
  atLimit.clear();
  net.Clear();
  // One byte more in an otherwise well-formed message, so only the size can cause the refusal.
  EXPECT_FALSE(parse(nameOfTotal(kLimit + 1), &net));
}

TEST(ReadProtoFromBinaryFile, NestingLimitIs100) {
  // Unknown groups nest without a schema to stop them; field 100 is unknown.
  auto nested = [](int depth) {
    std::string bytes;
    // Wire type 3 opens a group and 4 closes it. All opens come before all closes, so the groups
    // nest instead of following one another.
    for (int i = 0; i < depth; ++i) bytes += key(100, 3);
    for (int i = 0; i < depth; ++i) bytes += key(100, 4);
    return bytes;
  };
  caffe::NetParameter net;
  // Both inputs are balanced and only a few hundred bytes long, so depth alone decides. 99 and 101
  // lie on either side of the limit; 100 itself is not tried.
  EXPECT_TRUE(parse(nested(99), &net));
  EXPECT_FALSE(parse(nested(101), &net));
}

}  // namespace
