#pragma once

// The texts only the sway backend writes, for failures only it sees.
namespace kilvra::windowcontrol::wlroots::messages {

inline constexpr char treeUnreadable[] = "The window list could not be read from sway.";
inline constexpr char windowCovered[] =
    "The selected window is covered by another window. On sway only what is on screen can be captured: bring the "
    "window to the front and try again.";
inline constexpr char noScreenCopy[] = "This compositor does not let applications copy the screen.";
inline constexpr char copyFailed[] = "sway could not copy the window's pixels.";

}  // namespace kilvra::windowcontrol::wlroots::messages
