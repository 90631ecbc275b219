#include "window-control/x11_session.h"

#include <unistd.h>

namespace kilvra::wc {

// Linux has no version gate of its own: report one that passes both.
SystemVersion X11Session::systemVersion() { return {14, 0, 0}; }

std::int32_t X11Session::ownProcessId() { return static_cast<std::int32_t>(getpid()); }

// TODO(issue 2): the display can be opened and window contents read.
bool X11Session::screenCaptureGranted() { return connection_.display() != nullptr; }

// TODO(issue 2): the XTest extension is present.
bool X11Session::accessibilityGranted() { return false; }

// TODO(issue 2): logind's LockedHint, else the X screen saver.
std::optional<SessionDictionary> X11Session::sessionDictionary() { return std::nullopt; }

}  // namespace kilvra::wc
