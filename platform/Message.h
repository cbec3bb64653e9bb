#pragma once
// BMessage: a code (`what`) and named, typed fields. Several values may sit under one name; they
// are told apart by their index. Messages are plain values: copy them, post them, keep them.

#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/AppDefs.h"
#include "platform/SupportDefs.h"

namespace kestrin {
class ReplyChannel;
}

class BMessage {
 public:
  uint32 what = 0;

  BMessage();
  explicit BMessage(uint32 what);
  BMessage(const BMessage& other);
  BMessage(BMessage&& other) noexcept;
  BMessage& operator=(const BMessage& other);
  BMessage& operator=(BMessage&& other) noexcept;
  ~BMessage();

  // Adding appends a value under the name. A name holds values of one type only: adding another
  // type under it gives B_BAD_TYPE. A null or empty name gives B_BAD_VALUE.
  status_t AddInt32(const char* name, int32 value);
  status_t AddInt64(const char* name, int64 value);
  status_t AddBool(const char* name, bool value);
  status_t AddFloat(const char* name, float value);
  status_t AddString(const char* name, const char* value);
  status_t AddString(const char* name, const std::string& value);

  // The index-th value under the name: B_OK, B_NAME_NOT_FOUND, B_BAD_TYPE or B_BAD_INDEX;
  // *out is left alone unless B_OK.
  status_t FindInt32(const char* name, int32 index, int32* out) const;
  status_t FindInt32(const char* name, int32* out) const { return FindInt32(name, 0, out); }
  status_t FindInt64(const char* name, int32 index, int64* out) const;
  status_t FindBool(const char* name, int32 index, bool* out) const;
  status_t FindFloat(const char* name, int32 index, float* out) const;
  // *out points into the message and stays valid until the message changes or dies.
  status_t FindString(const char* name, int32 index, const char** out) const;
  status_t FindString(const char* name, int32 index, std::string* out) const;

  // Shorthands that give 0 (false, nullptr) where the value is missing.
  int32 FindInt32(const char* name, int32 index = 0) const;
  int64 FindInt64(const char* name, int32 index = 0) const;
  bool FindBool(const char* name, int32 index = 0) const;
  float FindFloat(const char* name, int32 index = 0) const;
  const char* FindString(const char* name, int32 index = 0) const;

  // Replaces the index-th value under the name (same type), B_BAD_INDEX past the end.
  status_t ReplaceInt32(const char* name, int32 index, int32 value);
  status_t ReplaceInt32(const char* name, int32 value) { return ReplaceInt32(name, 0, value); }

  bool HasField(const char* name) const;
  // B_OK with the type and number of values under the name, or B_NAME_NOT_FOUND.
  status_t GetInfo(const char* name, type_code* type, int32* count) const;
  int32 CountNames() const;
  status_t RemoveName(const char* name);
  void MakeEmpty();
  bool IsEmpty() const;

  // Replies. A message sent with BLooper::SendMessage carries a way back to its waiting sender;
  // copies share it and the first reply wins. When every copy is gone unanswered, the sender
  // gets B_NO_REPLY.
  bool IsSourceWaiting() const;
  status_t SendReply(const BMessage& reply);
  status_t SendReply(uint32 replyWhat);

  // Used by the looper that sends a message and waits.
  void SetReplyChannel(std::shared_ptr<kestrin::ReplyChannel> channel);

 private:
  using Value = std::variant<int32, int64, bool, float, std::string>;
  struct Field {
    std::string name;
    type_code type;
    std::vector<Value> values;
  };

  const Field* FindField(const char* name) const;
  Field* FindField(const char* name);
  status_t AddValue(const char* name, type_code type, Value value);
  template <typename T>
  status_t FindValue(const char* name, type_code type, int32 index, T* out) const;

  std::vector<Field> fields_;
  std::shared_ptr<kestrin::ReplyChannel> reply_;
};
