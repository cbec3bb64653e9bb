/*
 * Gathers two hints about the desktop's scale, one from the XSETTINGS owner's window and one from
 * the root window's resources, and hands both to ChooseScaleFactor. Each is fetched through a
 * ByteProperty, which turns any failed or unsuitable read into empty bytes, so the parsers need no
 * error path of their own. Nothing is kept between calls.
 */
#include "platform/x11/X11ScaleFactor.h"

#include <X11/Xatom.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/x11/XResourceParser.h"
#include "platform/x11/XSettingsParser.h"

namespace kestrin {

namespace {

// More than any desktop's settings or resources; a property larger still is not read at all.
constexpr long kMostPropertyLongs = 1 << 18;

struct XFreeDeleter {
  void operator()(unsigned char* data) const { XFree(data); }
};

// The bytes of an 8-bit property of this type (AnyPropertyType for any), read whole.
class ByteProperty {
 public:
  ByteProperty(Display* display, Window window, Atom property, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, bytesAfter = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1 << 18 of them is 1 MiB. A longer property leaves
    // bytesAfter above zero and is dropped whole rather than parsed cut short.
    const int status = XGetWindowProperty(display, window, property, 0, kMostPropertyLongs, False,
                                          type, &actualType, &format, &count, &bytesAfter, &data);
    // Owned before the checks, so that each early return still frees what Xlib allocated.
    data_.reset(data);
    if (status != Success || data == nullptr || format != 8 || bytesAfter != 0) return;
    if (type != AnyPropertyType && actualType != type) return;
    bytes_ = {data, count};
  }

  std::span<const uint8_t> Bytes() const { return bytes_; }
  std::string_view Text() const {
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  }

 private:
  std::unique_ptr<unsigned char, XFreeDeleter> data_;
  // Points into data_, so spans and views handed out hold only while this object lives.
  std::span<const uint8_t> bytes_;
};

XSettingsScaleHints ReadXSettings(Display* display) {
  const std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(display));
  const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
  if (owner == None) return {};
  const Atom settings = XInternAtom(display, "_XSETTINGS_SETTINGS", False);
  const ByteProperty property(display, owner, settings, settings);
  return ParseXSettingsScaleHints(property.Bytes());
}

std::optional<double> ReadResourceDpi(Display* display) {
  const ByteProperty property(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER,
                              AnyPropertyType);
  return FindXftDpi(property.Text());
}

}  // namespace

ScaleFactor ReadX11ScaleFactor(Display* display) {
  return ChooseScaleFactor({ReadXSettings(display), ReadResourceDpi(display)});
}

}  // namespace kestrin
