#pragma once
// An event of the server's read as the kind its response type says it is.

#include <xcb/xcb.h>

namespace kestrin {

// Every event of XCB's is 32 bytes that begin as xcb_generic_event_t does; the kinds differ only
// in how they read the rest.
template <typename Event>
const Event& As(const xcb_generic_event_t& event) {
  return reinterpret_cast<const Event&>(event);
}

}  // namespace kestrin
