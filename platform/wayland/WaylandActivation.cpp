#include "platform/wayland/WaylandActivation.h"

#include <utility>

namespace kestrin {

WaylandActivation::~WaylandActivation() {
  if (tokenRequest_ != nullptr) slot_->Withdraw();
}

void WaylandActivation::KeepForFirstFrame() { Keep(slot_->Take()); }

// A window shown or raised for a relaunch comes to the front with the token its launcher gave
// (or for a click in another window, with the token the click earned);
// without one nothing is asked, since the compositor would refuse it anyway.
bool WaylandActivation::Raise(wl_surface* toplevel) {
  std::string token = slot_->Take();
  if (token.empty()) return false;
  if (!frameShown_) {
    Keep(std::move(token));
    return false;
  }
  Activate(token, toplevel);
  return true;
}

// The compositor grants the token only for an input event of this client on a surface with the
// keyboard focus: the press just handled, on this window, which the press focused.
bool WaylandActivation::PassOn(uint32 pressSerial, wl_surface* toplevel) {
  if (connection_.Activation() == nullptr || pressSerial == 0) return false;
  if (tokenRequest_ != nullptr) slot_->Withdraw();  // a newer press replaces it
  static const xdg_activation_token_v1_listener listener = {&WaylandActivation::TokenDone};
  tokenRequest_.reset(xdg_activation_v1_get_activation_token(connection_.Activation()));
  xdg_activation_token_v1_add_listener(tokenRequest_.get(), &listener, this);
  if (connection_.Seat() != nullptr) {
    xdg_activation_token_v1_set_serial(tokenRequest_.get(), pressSerial, connection_.Seat());
  }
  xdg_activation_token_v1_set_surface(tokenRequest_.get(), toplevel);
  xdg_activation_token_v1_set_app_id(tokenRequest_.get(), appId_.c_str());
  xdg_activation_token_v1_commit(tokenRequest_.get());
  slot_->Promise();
  return true;
}

void WaylandActivation::TokenDone(void* data, xdg_activation_token_v1*, const char* token) {
  auto& self = *static_cast<WaylandActivation*>(data);
  self.tokenRequest_.reset();
  self.slot_->Offer(token != nullptr ? token : "");
}

void WaylandActivation::FrameCommitted(wl_surface* toplevel) {
  frameShown_ = true;
  if (!tokenForFirstFrame_.empty()) Activate(std::exchange(tokenForFirstFrame_, {}), toplevel);
}

void WaylandActivation::Forget() {
  frameShown_ = false;
  tokenForFirstFrame_.clear();
}

// Compositors pass over a request for a window that has no content yet (sway ignores it), so a
// window being shown keeps its token until its first frame is committed.
void WaylandActivation::Keep(std::string token) {
  if (!token.empty()) tokenForFirstFrame_ = std::move(token);
}

// Spends the token, also where the compositor offers no activation and it goes unused.
void WaylandActivation::Activate(const std::string& token, wl_surface* toplevel) {
  if (connection_.Activation() == nullptr) return;
  xdg_activation_v1_activate(connection_.Activation(), token.c_str(), toplevel);
}

}  // namespace kestrin
