#pragma once
// Message codes and field type codes the kit itself sends or understands. A four-character
// code is written out as its 32-bit value; the characters are noted beside it.

#include "platform/SupportDefs.h"

// Four characters packed big-end first, the way a message code is read aloud.
constexpr uint32 FourCharCode(const char (&code)[5]) {
  return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16) |
         (uint32(uint8(code[2])) << 8) | uint32(uint8(code[3]));
}

enum : uint32 {
  // Asks a looper to quit; it does when its QuitRequested() agrees.
  B_QUIT_REQUESTED = FourCharCode("_QRQ"),
  // Delivered to be_app's MessageReceived when the program is started again while it runs.
  B_SILENT_RELAUNCH = FourCharCode("_RLN"),
  // The reply of a handler that did not understand a message whose sender waits for an answer.
  B_MESSAGE_NOT_UNDERSTOOD_REPLY = FourCharCode("_MNU"),
  // What a waiting sender gets when its message was dropped without any reply.
  B_NO_REPLY = FourCharCode("_NRP"),
};

// Field types of BMessage.
enum type_code : uint32 {
  B_INT32_TYPE = FourCharCode("LONG"),
  B_INT64_TYPE = FourCharCode("LLNG"),
  B_BOOL_TYPE = FourCharCode("BOOL"),
  B_FLOAT_TYPE = FourCharCode("FLOT"),
  B_STRING_TYPE = FourCharCode("CSTR"),
};
