/*
 * Stores a null name as an empty string and gives handlers a fallback reply to messages they leave
 * unhandled.
 */
#include "platform/Handler.h"

BHandler::BHandler(const char* name) : name_(name != nullptr ? name : "") {}

BHandler::~BHandler() = default;

void BHandler::MessageReceived(BMessage* message) {
  if (message != nullptr && message->IsSourceWaiting()) {
    message->SendReply(B_MESSAGE_NOT_UNDERSTOOD_REPLY);
  }
}

void BHandler::SetName(const char* name) { name_ = name != nullptr ? name : ""; }
