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

// Clears msg and parses exactly len bytes of buf into it as one binary
// message, with a total limit of 64 MB and a nesting limit of 100. True when
// every byte was consumed and the message is complete. Never throws.
bool ReadProtoFromBinaryFile(const char* buf, int len, google::protobuf::Message* msg);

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
