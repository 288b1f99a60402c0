#include "model/io.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/wire_format_lite.h>

#include <exception>

#include "model/caffe.pb.h"

namespace caffe {

namespace {
// The model format's nesting limit, applied explicitly (with the size limit,
// kMaxMessageBytes): the protocol-buffer runtime's own defaults have changed
// across its versions.
constexpr int kRecursionLimit = 100;

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::io::CodedInputStream;
using Wire = google::protobuf::internal::WireFormatLite;

// A value that a closed enumeration does not list is kept among the
// message's unknown fields.
bool unknownEnumValue(const FieldDescriptor& f, uint64_t value) {
  return f.enum_type()->FindValueByNumber(static_cast<int>(static_cast<int32_t>(value))) == nullptr;
}

// Counts the fields of one message of type type (null: unknown, as inside
// an unknown group, which ends at its end tag) up to the current limit.
bool countFields(CodedInputStream* in, const Descriptor* type, bool group, int depth, int field,
                 WireEntries* counts) {
  if (depth > kRecursionLimit) return false;
  for (;;) {
    const uint32_t tag = in->ReadTag();
    if (tag == 0) return !group && in->BytesUntilLimit() == 0;
    const Wire::WireType wire = Wire::GetTagWireType(tag);
    if (wire == Wire::WIRETYPE_END_GROUP) return group;
    const int number = Wire::GetTagFieldNumber(tag);
    const FieldDescriptor* f = type ? type->FindFieldByNumber(number) : nullptr;
    const bool delimited = wire == Wire::WIRETYPE_LENGTH_DELIMITED;
    if (f && f->type() == FieldDescriptor::TYPE_MESSAGE && delimited) {
      ++counts->entries;
      if (depth == 0 && number == field) ++counts->counted;
      uint32_t length;
      if (!in->ReadVarint32(&length)) return false;
      const CodedInputStream::Limit limit = in->PushLimit(static_cast<int>(length));
      if (!countFields(in, f->message_type(), false, depth + 1, field, counts)) return false;
      in->PopLimit(limit);
      continue;
    }
    if (f && f->type() == FieldDescriptor::TYPE_ENUM && wire == Wire::WIRETYPE_VARINT) {
      uint64_t value;
      if (!in->ReadVarint64(&value)) return false;
      counts->entries += unknownEnumValue(*f, value);
      continue;
    }
    if (f && f->type() == FieldDescriptor::TYPE_ENUM && delimited && f->is_repeated()) {
      uint32_t length;
      if (!in->ReadVarint32(&length)) return false;
      const CodedInputStream::Limit limit = in->PushLimit(static_cast<int>(length));
      uint64_t value;
      while (in->BytesUntilLimit() > 0) {
        if (!in->ReadVarint64(&value)) return false;
        counts->entries += unknownEnumValue(*f, value);
      }
      in->PopLimit(limit);
      continue;
    }
    const bool known =
        f && f->type() != FieldDescriptor::TYPE_STRING &&
        f->type() != FieldDescriptor::TYPE_BYTES &&
        (Wire::WireTypeForFieldType(static_cast<Wire::FieldType>(f->type())) == wire ||
         (delimited && f->is_packable()));
    if (!known) ++counts->entries;
    if (wire == Wire::WIRETYPE_START_GROUP) {
      // Neither this schema nor its unknown fields hold groups the parser
      // would skip: every field inside one is kept.
      if (!countFields(in, nullptr, true, depth + 1, field, counts)) return false;
      if (!in->LastTagWas(Wire::MakeTag(number, Wire::WIRETYPE_END_GROUP))) return false;
      continue;
    }
    if (!Wire::SkipField(in, tag)) return false;
  }
}

}  // namespace

bool ReadProtoFromBinaryFile(const char* buf, int len, google::protobuf::Message* msg) {
  if (msg == nullptr) return false;
  try {
    msg->Clear();
    if (len < 0 || (buf == nullptr && len > 0)) return false;
    if (len > kMaxMessageBytes) return false;
    google::protobuf::io::CodedInputStream input(reinterpret_cast<const uint8_t*>(buf), len);
    input.SetTotalBytesLimit(kMaxMessageBytes);
    input.SetRecursionLimit(kRecursionLimit);
    if (!msg->MergePartialFromCodedStream(&input)) return false;
    if (!input.ConsumedEntireMessage()) return false;
    if (input.CurrentPosition() != len) return false;
    return msg->IsInitialized();
  } catch (...) {
    // Memory ran out inside the parser, which can leave msg half built: it
    // must not be touched again, only dropped with its arena.
    return false;
  }
}

void BuildModelDescriptors() { NetParameter::descriptor(); }

bool CountWireEntries(const char* buf, int len, const Descriptor* type, int field,
                      WireEntries* counts) {
  *counts = WireEntries();
  if (len < 0 || (buf == nullptr && len > 0) || len > kMaxMessageBytes) return false;
  try {
    CodedInputStream input(reinterpret_cast<const uint8_t*>(buf), len);
    input.SetTotalBytesLimit(kMaxMessageBytes);
    const CodedInputStream::Limit limit = input.PushLimit(len);
    const bool ok = countFields(&input, type, false, 0, field, counts);
    input.PopLimit(limit);
    return ok;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace caffe
