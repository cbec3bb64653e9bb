// Message fields driven by arbitrary bytes: a script of field operations (add, find, replace,
// remove, inspect, copy, empty) on one message, each checked against a plain model of what the
// message must hold.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "platform/AppDefs.h"
#include "platform/InterfaceDefs.h"
#include "platform/Message.h"

namespace {

// Aborts in any build, whereas assert would vanish under NDEBUG; the fuzzer takes the abort as a
// crash and keeps the input that led to it.
void Require(bool condition) {
  if (!condition) std::abort();
}

using Value = std::variant<int32, int64, bool, float, std::string>;

// One name has one type and one or more values in the order they were added. Model::Add creates a
// field and gives it its first value in the same call, and values are never removed singly, so no
// field in a model is empty.
struct ModelField {
  std::string name;
  type_code type;
  std::vector<Value> values;
};

// What the message must hold: its fields in the order they were first added.
class Model {
 public:
  // The pointer leads into fields_, so it holds only until the next Add, Remove or Clear. An empty
  // name finds nothing because Add never stores one.
  ModelField* Find(const char* name) {
    if (name == nullptr) return nullptr;
    for (ModelField& field : fields_) {
      if (field.name == name) return &field;
    }
    return nullptr;
  }

  // The name is judged before the type, and a failed call changes nothing: after an int32 is added
  // under "a", a float under "a" gives B_BAD_TYPE and the field keeps its single int32.
  status_t Add(const char* name, type_code type, Value value) {
    if (name == nullptr || name[0] == '\0') return B_BAD_VALUE;
    ModelField* field = Find(name);
    if (field == nullptr) {
      fields_.push_back(ModelField{name, type, {}});
      // Taken again from the vector, since push_back may have moved its elements.
      field = &fields_.back();
    } else if (field->type != type) {
      return B_BAD_TYPE;
    }
    field->values.push_back(std::move(value));
    return B_OK;
  }

  // Add keeps names unique, so erasing one match is enough, and returning at once means the
  // invalidated iterator is not used again. A null or empty name ends as B_NAME_NOT_FOUND.
  status_t Remove(const char* name) {
    for (auto it = fields_.begin(); it != fields_.end(); ++it) {
      if (name != nullptr && name[0] != '\0' && it->name == name) {
        fields_.erase(it);
        return B_OK;
      }
    }
    return B_NAME_NOT_FOUND;
  }

  void Clear() { fields_.clear(); }
  const std::vector<ModelField>& Fields() const { return fields_; }

 private:
  std::vector<ModelField> fields_;
};

// RunScript draws an index from 0 to 4 into this table, so a new type needs that range widened,
// and a case in ConsumeValue and FindIn, whose defaults treat the rest as strings.
constexpr type_code kTypes[] = {B_INT32_TYPE, B_INT64_TYPE, B_BOOL_TYPE, B_FLOAT_TYPE,
                                B_STRING_TYPE};

// Names that collide often, the two a message must refuse, a long one, and any the input
// spells.
class Names {
 public:
  // A spelled name lives in spelled_ until a later call overwrites it, so the pointer is good for
  // one round of the script. It may hold a NUL; message and model then both see the name end
  // there, possibly as an empty one.
  const char* Pick(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 6)) {
      case 0: return kControlValueField;
      case 1: return "a";
      case 2: return "b";
      case 3: return "";
      case 4: return nullptr;
      case 5: return long_.c_str();
      default: spelled_ = input.ConsumeRandomLengthString(16); return spelled_.c_str();
    }
  }

 private:
  std::string long_ = std::string(300, 'n');
  std::string spelled_;
};

Value ConsumeValue(FuzzedDataProvider& input, type_code type) {
  switch (type) {
    case B_INT32_TYPE: return input.ConsumeIntegral<int32>();
    case B_INT64_TYPE: return input.ConsumeIntegral<int64>();
    case B_BOOL_TYPE: return input.ConsumeBool();
    case B_FLOAT_TYPE: {
      // Built from raw bits so that NaNs, infinities and negative zero turn up as well.
      const uint32 bits = input.ConsumeIntegral<uint32>();
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    default: return input.ConsumeRandomLengthString(64);
  }
}

// The alternative held by the variant selects the Add call, so it must agree with the type the
// model is told; ConsumeValue sees to that.
status_t AddTo(BMessage& message, const char* name, const Value& value, bool asStdString) {
  struct Adder {
    BMessage& message;
    const char* name;
    bool asStdString;
    status_t operator()(int32 v) { return message.AddInt32(name, v); }
    status_t operator()(int64 v) { return message.AddInt64(name, v); }
    status_t operator()(bool v) { return message.AddBool(name, v); }
    status_t operator()(float v) { return message.AddFloat(name, v); }
    status_t operator()(const std::string& v) {
      return asStdString ? message.AddString(name, v) : message.AddString(name, v.c_str());
    }
  };
  return std::visit(Adder{message, name, asStdString}, value);
}

bool SameValue(const Value& a, const Value& b) {
  // Checked first, so that std::get<float>(b) below cannot throw.
  if (a.index() != b.index()) return false;
  if (const float* f = std::get_if<float>(&a)) {
    const float g = std::get<float>(b);
    return std::memcmp(f, &g, sizeof g) == 0;  // NaNs too, bit for bit
  }
  return a == b;
}

// The index-th value of the given type under the name, through the status-returning finders.
status_t FindIn(const BMessage& message, const char* name, type_code type, int32 index,
                Value* out) {
  status_t status = B_ERROR;
  // Each case writes *out even when the find fails, so callers compare it only after B_OK.
  switch (type) {
    case B_INT32_TYPE: {
      int32 v = 0;
      status = message.FindInt32(name, index, &v);
      *out = v;
      break;
    }
    case B_INT64_TYPE: {
      int64 v = 0;
      status = message.FindInt64(name, index, &v);
      *out = v;
      break;
    }
    case B_BOOL_TYPE: {
      bool v = false;
      status = message.FindBool(name, index, &v);
      *out = v;
      break;
    }
    case B_FLOAT_TYPE: {
      float v = 0.0f;
      status = message.FindFloat(name, index, &v);
      *out = v;
      break;
    }
    default: {
      std::string v;
      status = message.FindString(name, index, &v);
      *out = v;
      break;
    }
  }
  return status;
}

// The order of the checks is part of what is tested: if "a" holds two int32 values, a float at
// index 9 is B_BAD_TYPE, while an int32 at index 2 is B_BAD_INDEX.
status_t ExpectedFind(Model& model, const char* name, type_code type, int32 index, Value* out) {
  const ModelField* field = model.Find(name);
  // Find gives null for a null name, so name[0] is read only from a real string.
  if (field == nullptr || name[0] == '\0') return B_NAME_NOT_FOUND;
  if (field->type != type) return B_BAD_TYPE;
  if (index < 0 || static_cast<size_t>(index) >= field->values.size()) return B_BAD_INDEX;
  *out = field->values[static_cast<size_t>(index)];
  return B_OK;
}

// Every field and value of the model is in the message, and nothing else.
void RequireHolds(const BMessage& message, const Model& model) {
  // Model names are unique, so equal counts here and each name found below leave no room for an
  // extra field.
  Require(message.CountNames() == static_cast<int32>(model.Fields().size()));
  Require(message.IsEmpty() == model.Fields().empty());
  for (const ModelField& field : model.Fields()) {
    type_code type{};
    int32 count = -1;
    Require(message.GetInfo(field.name.c_str(), &type, &count) == B_OK);
    Require(type == field.type && count == static_cast<int32>(field.values.size()));
    for (size_t i = 0; i < field.values.size(); ++i) {
      Value found;
      Require(FindIn(message, field.name.c_str(), field.type, static_cast<int32>(i), &found) ==
              B_OK);
      Require(SameValue(found, field.values[i]));
    }
  }
}

void RunScript(FuzzedDataProvider& input) {
  BMessage message(input.ConsumeIntegral<uint32>());
  Model model;
  Names names;
  // Pick takes at least one byte while any remain, so the loop ends; draws made after the input
  // runs out within a round get the provider's fallback values.
  while (input.remaining_bytes() > 0) {
    const char* name = names.Pick(input);
    const type_code type = kTypes[input.ConsumeIntegralInRange<size_t>(0, 4)];
    switch (input.ConsumeIntegralInRange<int>(0, 8)) {
      case 0:
      case 1: {
        const Value value = ConsumeValue(input, type);
        const bool asStdString = input.ConsumeBool();
        // Through a C string the value ends at its first NUL.
        const Value stored = (type == B_STRING_TYPE && !asStdString)
                                 ? Value(std::string(std::get<std::string>(value).c_str()))
                                 : value;
        Require(AddTo(message, name, value, asStdString) == model.Add(name, type, stored));
        break;
      }
      case 2: {
        // Reaches one below the first index and often past the last, so B_BAD_INDEX is tried at
        // both ends.
        const auto index = input.ConsumeIntegralInRange<int32>(-1, 4);
        Value found, expected;
        const status_t status = FindIn(message, name, type, index, &found);
        Require(status == ExpectedFind(model, name, type, index, &expected));
        if (status == B_OK) Require(SameValue(found, expected));
        break;
      }
      case 3: {  // the shorthand finders give 0 where nothing is found
        const auto index = input.ConsumeIntegralInRange<int32>(-1, 4);
        Value expected = int32{0};
        const bool present = ExpectedFind(model, name, B_INT32_TYPE, index, &expected) == B_OK;
        Require(message.FindInt32(name, index) == (present ? std::get<int32>(expected) : 0));
        const char* text = message.FindString(name, index);
        Value expectedText;
        if (ExpectedFind(model, name, B_STRING_TYPE, index, &expectedText) == B_OK)
          // A C string ends at the first NUL of what was stored.
          Require(text != nullptr &&
                  std::get<std::string>(expectedText).c_str() == std::string(text));
        else
          Require(text == nullptr);
        break;
      }
      case 4: {
        const auto index = input.ConsumeIntegralInRange<int32>(-1, 4);
        const int32 value = input.ConsumeIntegral<int32>();
        Value ignored;
        ModelField* field = model.Find(name);
        const status_t expected = ExpectedFind(model, name, B_INT32_TYPE, index, &ignored);
        Require(message.ReplaceInt32(name, index, value) == expected);
        // B_OK means the field exists and the index lies within it, so neither needs another
        // check; on any other status the model stays as it was.
        if (expected == B_OK) field->values[static_cast<size_t>(index)] = value;
        break;
      }
      case 5: Require(message.RemoveName(name) == model.Remove(name)); break;
      case 6:
        Require(message.HasField(name) == (model.Find(name) != nullptr && name[0] != '\0'));
        break;
      case 7: {
        // Assigning the copy back puts the assignment to the test too, as later rounds and the
        // final check run on its result.
        const BMessage copy = message;  // copies are independent values
        RequireHolds(copy, model);
        message = copy;
        break;
      }
      default:
        // Emptying is kept rare, about one round in 144 (1/9 times 1/16), so that fields have time
        // to build up.
        if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
          message.MakeEmpty();
          model.Clear();
        }
        break;
    }
  }
  // Catches damage that no single step compared, such as a refused call that still altered a
  // field.
  RequireHolds(message, model);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  RunScript(input);
  return 0;
}
