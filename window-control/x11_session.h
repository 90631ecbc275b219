#pragma once

#include "window-control/desktop.h"
#include "window-control/x11_connection.h"

namespace kilvra::wc {

// Consents and the lock state of the user's session on X11.
class X11Session {
 public:
  explicit X11Session(X11Connection& connection) : connection_(connection) {}

  SystemVersion systemVersion();
  std::int32_t ownProcessId();
  bool screenCaptureGranted();
  bool accessibilityGranted();
  std::optional<SessionDictionary> sessionDictionary();

 private:
  X11Connection& connection_;
};

}  // namespace kilvra::wc
