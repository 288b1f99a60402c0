/*
 * Parses one binary protocol buffer message from memory under fixed limits, reporting any failure
 * as false.
 */
#include "model/io.h"

#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>

#include <exception>

namespace caffe {

namespace {
// The model format's parser limits, applied explicitly: the protocol-buffer
// runtime's own defaults have changed across its versions.
constexpr int kTotalBytesLimit = 67108864;
constexpr int kRecursionLimit = 100;
}  // namespace

bool ReadProtoFromBinaryFile(const char* buf, int len, google::protobuf::Message* msg) {
  if (msg == nullptr) return false;
  try {
    msg->Clear();
    // A null buf with len 0 goes on as an empty message.
    if (len < 0 || (buf == nullptr && len > 0)) return false;
    if (len > kTotalBytesLimit) return false;
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(buf), len);
    input.SetTotalBytesLimit(kTotalBytesLimit);
    input.SetRecursionLimit(kRecursionLimit);
    // The partial merge accepts missing required fields, so IsInitialized tests them at the end. A
    // false return from here on can leave msg partly filled; only the catch clears it again.
    if (!msg->MergePartialFromCodedStream(&input)) return false;
    if (!input.ConsumedEntireMessage()) return false;
    if (input.CurrentPosition() != len) return false;
    return msg->IsInitialized();
  } catch (const std::exception&) {
    msg->Clear();
    return false;
  }
}

}  // namespace caffe
