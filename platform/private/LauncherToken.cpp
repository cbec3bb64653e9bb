#include "platform/private/LauncherToken.h"

#include <stdlib.h>

#include <charconv>
#include <cstdint>

#include "platform/instance/InstanceProtocol.h"

namespace kestrin {

namespace {

constexpr const char* kActivationTokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr const char* kStartupIdVariable = "DESKTOP_STARTUP_ID";

std::string TakeVariable(const char* name, bool (*isUsable)(std::string_view)) {
  const char* value = ::getenv(name);
  if (value == nullptr) return {};
  std::string token = value;
  ::unsetenv(name);
  if (!isUsable(token)) return {};
  return token;
}

}  // namespace

bool IsActivationToken(std::string_view token) { return instance::IsActivationToken(token); }

// Every id that can be one also travels with a relaunch.
bool IsStartupId(std::string_view token) { return instance::IsRelaunchToken(token); }

LauncherTokens TakeLauncherTokens() {
  LauncherTokens tokens;
  tokens.activation = TakeVariable(kActivationTokenVariable, IsActivationToken);
  tokens.startupId = TakeVariable(kStartupIdVariable, IsStartupId);
  return tokens;
}

// The timestamp is the decimal number right after the last "_TIME"; X11 times are 32 bits.
unsigned long LaunchTimeOf(std::string_view startupId) {
  constexpr std::string_view kMarker = "_TIME";
  const std::size_t at = startupId.rfind(kMarker);
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = startupId.substr(at + kMarker.size());
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end == digits.data()) return 0;
  return time;
}

std::uint32_t ActivationTimeFor(unsigned long launchTime, std::uint32_t serverNow) {
  if (launchTime == 0 || launchTime > UINT32_MAX) return serverNow;
  const auto launch = static_cast<std::uint32_t>(launchTime);
  const bool noLater = static_cast<std::int32_t>(serverNow - launch) >= 0;
  return noLater ? launch : serverNow;
}

}  // namespace kestrin
