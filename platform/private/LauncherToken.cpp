#include "platform/private/LauncherToken.h"

#include <stdlib.h>

#include "platform/instance/InstanceProtocol.h"

namespace kestrin {

namespace {
constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";
}  // namespace

bool IsUsableLauncherToken(std::string_view token) {
  return instance::IsActivationToken(token);
}

std::string TakeLauncherToken(const char* variable) {
  const char* value = ::getenv(variable);
  if (value == nullptr) return {};
  std::string token = value;
  ::unsetenv(variable);
  if (!IsUsableLauncherToken(token)) return {};
  return token;
}

std::string TakeLauncherActivationToken() { return TakeLauncherToken(kActivationTokenVariable); }

}  // namespace kestrin
