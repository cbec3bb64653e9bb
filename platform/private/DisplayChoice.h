#pragma once
// Which display a new BApplication puts its windows on. The one place that knows the backends.

#include <memory>

#include "platform/private/DisplayBackend.h"

namespace kestrin {

// A display the next BApplication uses instead of opening one of its own (a program that brings
// its own, such as the tests' headless display); nullptr returns to the default. The caller keeps
// ownership and keeps it alive while applications use it.
void UseDisplay(DisplayBackend* display);

// The display for a new application: the one given to UseDisplay(), else the X server named by
// $DISPLAY, owned by the caller (then `owned` holds it). Without a display: throws, saying why.
DisplayBackend& ChooseDisplay(std::unique_ptr<DisplayBackend>& owned);

}  // namespace kestrin
