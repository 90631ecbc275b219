#include "window-control/x11_input.h"

namespace kilvra::wc {

// TODO(issue 4): everything below.
std::optional<std::vector<AccessibleWindow>> X11Input::accessibleWindows(std::int32_t) { return std::nullopt; }
bool X11Input::activate(std::int32_t) { return false; }
bool X11Input::raise(const AccessibleWindow&) { return false; }
void X11Input::setFocusedWindow(std::int32_t, const AccessibleWindow&) {}
std::optional<std::uint64_t> X11Input::focusedWindow(std::int32_t) { return std::nullopt; }
std::optional<KeyboardEvent> X11Input::createKeyboardEvent(std::uint16_t, bool) { return std::nullopt; }
std::optional<PointerEvent> X11Input::createPointerEvent(bool, Point) { return std::nullopt; }
std::optional<ScrollEvent> X11Input::createScrollEvent(std::int32_t) { return std::nullopt; }
void X11Input::post(std::int32_t, const KeyboardEvent&) {}
void X11Input::post(std::int32_t, const PointerEvent&) {}
void X11Input::post(std::int32_t, const ScrollEvent&) {}

}  // namespace kilvra::wc
