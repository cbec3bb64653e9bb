#pragma once
// Bringing a window to the front on Wayland, which a client cannot do by itself: only with a
// token the launcher handed out, or one a press in a window of ours earned and passed on to
// the display's slot for the next window to come to the front.

#include <wayland-client.h>

#include <memory>
#include <string>

#include "platform/SupportDefs.h"
#include "platform/private/PendingActivation.h"
#include "platform/wayland/WaylandConnection.h"
#include "platform/wayland/WaylandObject.h"

namespace kestrin {

class WaylandActivation {
 public:
  WaylandActivation(const WaylandConnection& connection, std::shared_ptr<PendingActivation> slot,
                    std::string appId)
      : connection_(connection), slot_(std::move(slot)), appId_(std::move(appId)) {}
  ~WaylandActivation();

  WaylandActivation(const WaylandActivation&) = delete;
  WaylandActivation& operator=(const WaylandActivation&) = delete;

  // The window is being shown: the slot's token, if any, is spent with its first frame.
  void KeepForFirstFrame();
  // `toplevel`: the surface with the toplevel's role. Each returns whether it asked the
  // compositor anything, which then wants a flush.
  bool Raise(wl_surface* toplevel);
  bool PassOn(uint32 pressSerial, wl_surface* toplevel);
  // A buffer was committed: the window has content now.
  void FrameCommitted(wl_surface* toplevel);
  // The window was hidden.
  void Forget();
  // Whether a token asked for has not come yet.
  bool Awaited() const { return tokenRequest_ != nullptr; }

 private:
  static void TokenDone(void* data, xdg_activation_token_v1* request, const char* token);
  void Keep(std::string token);
  void Activate(const std::string& token, wl_surface* toplevel);

  const WaylandConnection& connection_;
  std::shared_ptr<PendingActivation> slot_;
  const std::string appId_;
  // Whether a buffer was committed since the window was last shown; a token kept until then.
  bool frameShown_ = false;
  std::string tokenForFirstFrame_;
  // The token asked for the latest press, until the compositor hands it out.
  WaylandObject<xdg_activation_token_v1> tokenRequest_;
};

}  // namespace kestrin
