#include "platform/x11/ScaleFactorChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestrin {

namespace {

constexpr int64_t kReferenceDpi = 96;
constexpr size_t kLongestQuotedValue = 32;

int32_t Clamped(int64_t factor) {
  return static_cast<int32_t>(std::clamp<int64_t>(factor, kMinDisplayScale, kMaxDisplayScale));
}

// Digits only; a value too long for the range saturates, since any large one clamps the same.
std::optional<int64_t> WholeNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<int64_t>(value * 10 + (c - '0'), kMaxDisplayScale + 1);
  }
  return value;
}

// The value as typed, within one short line whatever it holds.
std::string Quoted(std::string_view value) {
  std::string quoted = "\"";
  for (char c : value.substr(0, kLongestQuotedValue)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F || c == '"' || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", byte);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  quoted += value.size() > kLongestQuotedValue ? "\"..." : "\"";
  return quoted;
}

// dpi * 1024 as XSETTINGS gives it: rounded in whole numbers, so halves are exact.
int64_t ScaleOfXSettingsDpi(int32_t dpiTimes1024) {
  const int64_t unit = kReferenceDpi * 1024;
  return (static_cast<int64_t>(dpiTimes1024) + unit / 2) / unit;
}

int64_t ScaleOfDpi(double dpi) {
  return static_cast<int64_t>(std::min(std::floor(dpi / kReferenceDpi + 0.5), 1e6));
}

}  // namespace

std::string_view ScaleSourceName(ScaleSource source) {
  switch (source) {
    case ScaleSource::kEnvironment: return "KESTRIN_SCALE";
    case ScaleSource::kWindowScalingFactor: return "Gdk/WindowScalingFactor";
    case ScaleSource::kXSettingsDpi: return "Xft/DPI";
    case ScaleSource::kResourceDpi: return "Xft.dpi";
    case ScaleSource::kDefault: break;
  }
  return "default";
}

ScaleChoice ChooseScaleFactor(const ScaleSources& sources) {
  std::string warning;
  if (sources.environment && !sources.environment->empty()) {
    if (const auto factor = WholeNumber(*sources.environment))
      return {{Clamped(*factor), ScaleSource::kEnvironment}, {}};
    warning = "KESTRIN_SCALE=" + Quoted(*sources.environment) + " is not a whole number; ignored";
  }
  const XSettingsScaleHints& hints = sources.xsettings;
  if (hints.windowScalingFactor && *hints.windowScalingFactor > 0)
    return {{Clamped(*hints.windowScalingFactor), ScaleSource::kWindowScalingFactor}, warning};
  if (hints.xftDpi && *hints.xftDpi > 0)
    return {{Clamped(ScaleOfXSettingsDpi(*hints.xftDpi)), ScaleSource::kXSettingsDpi}, warning};
  if (sources.resourceDpi && *sources.resourceDpi > 0)
    return {{Clamped(ScaleOfDpi(*sources.resourceDpi)), ScaleSource::kResourceDpi}, warning};
  return {{1, ScaleSource::kDefault}, warning};
}

}  // namespace kestrin
