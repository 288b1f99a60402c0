// Parsing model messages from memory.
#pragma once

#include <cstdint>

namespace google {
namespace protobuf {
class Descriptor;
class Message;
}  // namespace protobuf
}  // namespace google

namespace caffe {

// The largest message the parser reads (64 MB): a model file past it is no
// model.
constexpr int kMaxMessageBytes = 64 << 20;

// Clears msg and parses exactly len bytes of buf into it as one binary
// message, with a total limit of kMaxMessageBytes and a nesting limit of
// 100. True when every byte was consumed and the message is complete. Never
// throws. When memory runs out inside the parser, msg may be left half built
// and must not be touched again, not even destroyed on its own: msg should
// live on an arena, which is dropped whole.
bool ReadProtoFromBinaryFile(const char* buf, int len, google::protobuf::Message* msg);

// Builds the model schema's descriptors, which the first count or parse
// would otherwise build lazily. The library does it once as it loads.
void BuildModelDescriptors();

// What parsing a binary message would build, counted from the wire alone:
// its entries, that is every message, string and field the schema does not
// know (the parser makes an object of each), and among them the elements of
// one repeated message field of the outermost message.
struct WireEntries {
  int64_t entries = 0;
  int64_t counted = 0;  // elements of the field asked for
};

// Counts len bytes of buf as a message of type type, the elements of its
// field number field apart. False when the bytes are not well-formed; a
// buffer that passes may still fail to parse. Never throws.
bool CountWireEntries(const char* buf, int len, const google::protobuf::Descriptor* type, int field,
                      WireEntries* counts);

}  // namespace caffe
