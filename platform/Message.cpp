/*
 * Keeps a message's data as a list of fields, each with a name, one type code and its values in
 * order of adding. The typed adders go through AddValue, which creates a field or checks the type
 * of the existing one. Lookups go through FindField and, for values, check type before index.
 * Copying duplicates the fields but shares the reply channel, so an answer given through one copy
 * counts for the others. Nothing here locks, so threads must not use one message object while
 * another changes it.
 */
#include "platform/Message.h"

#include <condition_variable>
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

// A linear search by exact name. The pointer is good only until fields are added or removed, since
// either can move the vector's elements.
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

// The type code must match the alternative held in value, because FindValue later picks the
// alternative by that code alone. Failure leaves the message unchanged.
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
  // The type check above keeps std::get from throwing. A null out turns the call into a test that
  // the value exists.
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
  // Checked here because a std::string can't be built from a null pointer.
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
// Repeats FindValue's checks rather than calling it, since that would copy the string and leave no
// lasting characters to point at.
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
  // The status is dropped on purpose: a failed lookup leaves the zero set above. Callers that must
  // tell a stored 0 from a missing value need the status-returning overload.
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

// Overwrites only and never appends: with two values stored, index 2 gives B_BAD_INDEX.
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
    // The name is tested first because comparing a std::string with null is undefined. Erasing
    // takes every value under the name.
    if (IsUsableName(name) && it->name == name) {
      fields_.erase(it);
      return B_OK;
    }
  }
  return B_NAME_NOT_FOUND;
}

// Leaves what and the reply channel alone, so an emptied message can still be answered.
void BMessage::MakeEmpty() { fields_.clear(); }
bool BMessage::IsEmpty() const { return fields_.empty(); }

bool BMessage::IsSourceWaiting() const { return reply_ != nullptr && !reply_->Answered(); }

// B_BAD_VALUE means there is no channel to answer through, B_ERROR that the channel refused the
// reply, as when another copy answered first.
status_t BMessage::SendReply(const BMessage& reply) {
  if (reply_ == nullptr) return B_BAD_VALUE;
  return reply_->Answer(reply) ? B_OK : B_ERROR;
}

status_t BMessage::SendReply(uint32 replyWhat) { return SendReply(BMessage(replyWhat)); }

void BMessage::SetReplyChannel(std::shared_ptr<kestrin::ReplyChannel> channel) {
  reply_ = std::move(channel);
}
