// Parsing model messages from memory.
#pragma once

namespace google {
namespace protobuf {
class Message;
}
}  // namespace google

namespace caffe {

// Clears msg and parses exactly len bytes of buf into it as one binary
// message, with a total limit of 64 MB and a nesting limit of 100. True when
// every byte was consumed and the message is complete. Never throws.
bool ReadProtoFromBinaryFile(const char* buf, int len, google::protobuf::Message* msg);

}  // namespace caffe
