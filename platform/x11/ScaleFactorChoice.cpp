#include "platform/x11/ScaleFactorChoice.h"

#include <algorithm>
#include <cmath>

namespace kestrin {

namespace {

constexpr int64_t kReferenceDpi = 96;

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
    case ScaleSource::kWindowScalingFactor: return "Gdk/WindowScalingFactor";
    case ScaleSource::kXSettingsDpi: return "Xft/DPI";
    case ScaleSource::kResourceDpi: return "Xft.dpi";
    case ScaleSource::kDefault: break;
  }
  return "default";
}

ScaleFactor ChooseScaleFactor(const ScaleSources& sources) {
  const XSettingsScaleHints& hints = sources.xsettings;
  if (hints.windowScalingFactor && *hints.windowScalingFactor > 0)
    return {*hints.windowScalingFactor, ScaleSource::kWindowScalingFactor};
  if (hints.xftDpi && *hints.xftDpi > 0)
    return {ScaleOfXSettingsDpi(*hints.xftDpi), ScaleSource::kXSettingsDpi};
  if (sources.resourceDpi && *sources.resourceDpi > 0)
    return {ScaleOfDpi(*sources.resourceDpi), ScaleSource::kResourceDpi};
  return {1, ScaleSource::kDefault};
}

}  // namespace kestrin
