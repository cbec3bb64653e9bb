#include "platform/Message.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/private/ReplyChannel.h"

BMessage::BMessage() = default;
BMessage::BMessage(uint32 what) : what(what) {}
BMessage::BMessage(const BMessage& other) = default;
BMessage::BMessage(BMessage&& other) noexcept = default;
BMessage& BMessage::operator=(const BMessage& other) = default;
BMessage& BMessage::operator=(BMessage&& other) noexcept = default;
BMessage::~BMessage() = default;

namespace {

bool IsUsableName(const char* name) { return name != nullptr && name[0] != '\0'; }

}  // namespace

const BMessage::Field* BMessage::FindField(const char* name) const {
  if (!IsUsableName(name)) return nullptr;
  for (const Field& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

BMessage::Field* BMessage::FindField(const char* name) {
  return const_cast<Field*>(std::as_const(*this).FindField(name));
}

status_t BMessage::AddValue(const char* name, type_code type, Value value) {
  if (!IsUsableName(name)) return B_BAD_VALUE;
  Field* field = FindField(name);
  if (field == nullptr) {
    fields_.push_back(Field{name, type, {}});
    field = &fields_.back();
  } else if (field->type != type) {
    return B_BAD_TYPE;
  }
  field->values.push_back(std::move(value));
  return B_OK;
}

template <typename T>
status_t BMessage::FindValue(const char* name, type_code type, int32 index, T* out) const {
  const Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (field->type != type) return B_BAD_TYPE;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  if (out != nullptr) *out = std::get<T>(field->values[static_cast<size_t>(index)]);
  return B_OK;
}

status_t BMessage::AddInt32(const char* name, int32 value) {
  return AddValue(name, B_INT32_TYPE, value);
}
status_t BMessage::AddInt64(const char* name, int64 value) {
  return AddValue(name, B_INT64_TYPE, value);
}
status_t BMessage::AddBool(const char* name, bool value) {
  return AddValue(name, B_BOOL_TYPE, value);
}
status_t BMessage::AddFloat(const char* name, float value) {
  return AddValue(name, B_FLOAT_TYPE, value);
}
status_t BMessage::AddString(const char* name, const char* value) {
  if (value == nullptr) return B_BAD_VALUE;
  return AddValue(name, B_STRING_TYPE, std::string(value));
}
status_t BMessage::AddString(const char* name, const std::string& value) {
  return AddValue(name, B_STRING_TYPE, value);
}

status_t BMessage::FindInt32(const char* name, int32 index, int32* out) const {
  return FindValue(name, B_INT32_TYPE, index, out);
}
status_t BMessage::FindInt64(const char* name, int32 index, int64* out) const {
  return FindValue(name, B_INT64_TYPE, index, out);
}
status_t BMessage::FindBool(const char* name, int32 index, bool* out) const {
  return FindValue(name, B_BOOL_TYPE, index, out);
}
status_t BMessage::FindFloat(const char* name, int32 index, float* out) const {
  return FindValue(name, B_FLOAT_TYPE, index, out);
}
status_t BMessage::FindString(const char* name, int32 index, std::string* out) const {
  return FindValue(name, B_STRING_TYPE, index, out);
}
status_t BMessage::FindString(const char* name, int32 index, const char** out) const {
  const std::string* found = nullptr;
  const Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (field->type != B_STRING_TYPE) return B_BAD_TYPE;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  found = &std::get<std::string>(field->values[static_cast<size_t>(index)]);
  if (out != nullptr) *out = found->c_str();
  return B_OK;
}

int32 BMessage::FindInt32(const char* name, int32 index) const {
  int32 value = 0;
  FindInt32(name, index, &value);
  return value;
}
int64 BMessage::FindInt64(const char* name, int32 index) const {
  int64 value = 0;
  FindInt64(name, index, &value);
  return value;
}
bool BMessage::FindBool(const char* name, int32 index) const {
  bool value = false;
  FindBool(name, index, &value);
  return value;
}
float BMessage::FindFloat(const char* name, int32 index) const {
  float value = 0.0f;
  FindFloat(name, index, &value);
  return value;
}
const char* BMessage::FindString(const char* name, int32 index) const {
  const char* value = nullptr;
  FindString(name, index, &value);
  return value;
}

status_t BMessage::ReplaceInt32(const char* name, int32 index, int32 value) {
  Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (field->type != B_INT32_TYPE) return B_BAD_TYPE;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  field->values[static_cast<size_t>(index)] = value;
  return B_OK;
}

bool BMessage::HasField(const char* name) const { return FindField(name) != nullptr; }

status_t BMessage::GetInfo(const char* name, type_code* type, int32* count) const {
  const Field* field = FindField(name);
  if (field == nullptr) return B_NAME_NOT_FOUND;
  if (type != nullptr) *type = field->type;
  if (count != nullptr) *count = static_cast<int32>(field->values.size());
  return B_OK;
}

int32 BMessage::CountNames() const { return static_cast<int32>(fields_.size()); }

status_t BMessage::RemoveName(const char* name) {
  for (auto it = fields_.begin(); it != fields_.end(); ++it) {
    if (IsUsableName(name) && it->name == name) {
      fields_.erase(it);
      return B_OK;
    }
  }
  return B_NAME_NOT_FOUND;
}

void BMessage::MakeEmpty() { fields_.clear(); }
bool BMessage::IsEmpty() const { return fields_.empty(); }

// The byte form, all integers little-endian:
//   "KMSG" what:u32 fieldCount:u32
//   per field: type:u32 nameLength:u32 name valueCount:u32 values
//   values: int32/float 4 bytes, int64 8, bool 1 (0 or 1), string length:u32 + bytes.
// Whatever a message can hold has a byte form: names of any length, strings with NULs inside.
namespace {

constexpr uint32 kFlatMagic = FourCharCode("KMSG");

class Writer {
 public:
  explicit Writer(std::vector<uint8>& out) : out_(out) {}
  void U8(uint8 v) { out_.push_back(v); }
  void U32(uint32 v) {
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(uint8(v >> shift));
  }
  void U64(uint64 v) {
    for (int shift = 0; shift < 64; shift += 8) out_.push_back(uint8(v >> shift));
  }
  void Bytes(const std::string& s) { out_.insert(out_.end(), s.begin(), s.end()); }

 private:
  std::vector<uint8>& out_;
};

class Reader {
 public:
  Reader(const uint8* data, size_t size) : data_(data), left_(size) {}
  bool U8(uint8* v) {
    if (left_ < 1) return false;
    *v = *data_++;
    --left_;
    return true;
  }
  bool U32(uint32* v) {
    if (left_ < 4) return false;
    *v = 0;
    for (int i = 0; i < 4; ++i) *v |= uint32(data_[i]) << (8 * i);
    data_ += 4;
    left_ -= 4;
    return true;
  }
  bool U64(uint64* v) {
    if (left_ < 8) return false;
    *v = 0;
    for (int i = 0; i < 8; ++i) *v |= uint64(data_[i]) << (8 * i);
    data_ += 8;
    left_ -= 8;
    return true;
  }
  bool Bytes(size_t count, std::string* out) {
    if (left_ < count) return false;
    out->assign(reinterpret_cast<const char*>(data_), count);
    data_ += count;
    left_ -= count;
    return true;
  }
  size_t Left() const { return left_; }

 private:
  const uint8* data_;
  size_t left_;
};

size_t SmallestValueSize(type_code type) {
  switch (type) {
    case B_INT32_TYPE:
    case B_FLOAT_TYPE:
    case B_STRING_TYPE: return 4;
    case B_INT64_TYPE: return 8;
    case B_BOOL_TYPE: return 1;
  }
  return 0;
}

}  // namespace

std::vector<uint8> BMessage::Flatten() const {
  std::vector<uint8> out;
  Writer writer(out);
  writer.U32(kFlatMagic);
  writer.U32(what);
  writer.U32(static_cast<uint32>(fields_.size()));
  for (const Field& field : fields_) {
    writer.U32(field.type);
    writer.U32(static_cast<uint32>(field.name.size()));
    writer.Bytes(field.name);
    writer.U32(static_cast<uint32>(field.values.size()));
    for (const Value& value : field.values) {
      std::visit(
          [&writer](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int32>) {
              writer.U32(static_cast<uint32>(v));
            } else if constexpr (std::is_same_v<T, int64>) {
              writer.U64(static_cast<uint64>(v));
            } else if constexpr (std::is_same_v<T, bool>) {
              writer.U8(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, float>) {
              uint32 bits;
              std::memcpy(&bits, &v, sizeof bits);
              writer.U32(bits);
            } else {
              writer.U32(static_cast<uint32>(v.size()));
              writer.Bytes(v);
            }
          },
          value);
    }
  }
  return out;
}

status_t BMessage::Unflatten(const void* data, size_t size) {
  if (data == nullptr) return B_BAD_VALUE;
  Reader reader(static_cast<const uint8*>(data), size);
  uint32 magic = 0, newWhat = 0, fieldCount = 0;
  if (!reader.U32(&magic) || magic != kFlatMagic || !reader.U32(&newWhat) ||
      !reader.U32(&fieldCount)) {
    return B_BAD_VALUE;
  }
  BMessage result(newWhat);
  for (uint32 f = 0; f < fieldCount; ++f) {
    uint32 type = 0, nameLength = 0, valueCount = 0;
    std::string name;
    if (!reader.U32(&type) || SmallestValueSize(type_code(type)) == 0 || !reader.U32(&nameLength) ||
        nameLength == 0 || !reader.Bytes(nameLength, &name) ||
        name.find('\0') != std::string::npos || result.HasField(name.c_str()) ||
        !reader.U32(&valueCount) || valueCount == 0 ||
        valueCount > reader.Left() / SmallestValueSize(type_code(type))) {
      return B_BAD_VALUE;
    }
    for (uint32 i = 0; i < valueCount; ++i) {
      Value value;
      uint32 u32 = 0;
      uint64 u64 = 0;
      uint8 u8 = 0;
      switch (type_code(type)) {
        case B_INT32_TYPE:
          if (!reader.U32(&u32)) return B_BAD_VALUE;
          value = static_cast<int32>(u32);
          break;
        case B_FLOAT_TYPE: {
          if (!reader.U32(&u32)) return B_BAD_VALUE;
          float f32;
          std::memcpy(&f32, &u32, sizeof f32);
          value = f32;
          break;
        }
        case B_INT64_TYPE:
          if (!reader.U64(&u64)) return B_BAD_VALUE;
          value = static_cast<int64>(u64);
          break;
        case B_BOOL_TYPE:
          if (!reader.U8(&u8) || u8 > 1) return B_BAD_VALUE;
          value = (u8 == 1);
          break;
        case B_STRING_TYPE: {
          std::string text;
          if (!reader.U32(&u32) || !reader.Bytes(u32, &text)) return B_BAD_VALUE;
          value = std::move(text);
          break;
        }
      }
      result.AddValue(name.c_str(), type_code(type), std::move(value));
    }
  }
  if (reader.Left() != 0) return B_BAD_VALUE;
  result.reply_ = std::move(reply_);
  *this = std::move(result);
  return B_OK;
}

bool BMessage::IsSourceWaiting() const { return reply_ != nullptr && !reply_->Answered(); }

status_t BMessage::SendReply(const BMessage& reply) {
  if (reply_ == nullptr) return B_BAD_VALUE;
  return reply_->Answer(reply) ? B_OK : B_ERROR;
}

status_t BMessage::SendReply(uint32 replyWhat) { return SendReply(BMessage(replyWhat)); }

void BMessage::SetReplyChannel(std::shared_ptr<kestrin::ReplyChannel> channel) {
  reply_ = std::move(channel);
}
