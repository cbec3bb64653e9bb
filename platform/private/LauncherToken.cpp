#include "platform/private/LauncherToken.h"

#include <stdlib.h>

namespace kestrin {

namespace {
constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";
}  // namespace

std::string TakeLauncherActivationToken() {
  const char* value = ::getenv(kActivationTokenVariable);
  if (value == nullptr) return {};
  std::string token = value;
  ::unsetenv(kActivationTokenVariable);
  return token;
}

}  // namespace kestrin
