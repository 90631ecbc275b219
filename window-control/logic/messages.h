#pragma once

// Every text window-control writes: the "error" of a reply, word for word as
// the host shows it. The X11 side has its own few, for failures only it sees.
namespace kilvra::windowcontrol::messages {

// Requests as a whole.
inline constexpr char invalidRequest[] = "Invalid window control request.";
inline constexpr char unexpectedFailure[] = "Window control could not complete the request.";
inline constexpr char systemTooOld[] = "Window control requires macOS 12.3 or later.";
inline constexpr char unknownOperation[] = "Unknown window control operation.";

// Consents and the session.
inline constexpr char screenRecordingNeeded[] = "Enable Screen Recording for Kilvra in System Settings.";
inline constexpr char accessibilityNeeded[] = "Enable Accessibility for Kilvra in System Settings.";
inline constexpr char sessionLocked[] = "Window control is paused while this Mac is locked.";

// The selected window.
inline constexpr char selectionChanged[] = "The selected window changed. Refresh the window list.";
inline constexpr char applicationChanged[] = "The selected application changed. Select its window again.";
inline constexpr char windowGone[] = "The selected window closed or is no longer visible.";
inline constexpr char noWindowControl[] = "This application does not expose window control.";
inline constexpr char windowAmbiguous[] = "The selected window cannot be identified unambiguously for input.";
inline constexpr char notForward[] = "The selected window could not be brought forward.";
inline constexpr char focusChanged[] = "Window focus changed; no input was sent.";

// Capture.
inline constexpr char captureTooOld[] =
    "Window screenshots require macOS 14 or later. Terminal integrations remain available.";
inline constexpr char imageTooLarge[] = "The window image is too large.";
inline constexpr char imageNotScaled[] = "The window image could not be scaled.";

// Input.
inline constexpr char textRefused[] = "Window text must contain 1–32768 bytes without NUL.";
inline constexpr char typingUnknown[] =
    "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.";
inline constexpr char submissionUnknown[] =
    "The message was typed but submission is unknown. Inspect the terminal before retrying.";
inline constexpr char terminalControlInMessage[] =
    "Messages cannot contain terminal control characters. Use the terminal keys instead.";
inline constexpr char unsupportedKey[] = "Unsupported terminal key.";
inline constexpr char unknownModifier[] = "Unknown key modifier.";
inline constexpr char keyRefused[] = "Could not create a keyboard event.";
inline constexpr char pointerOutside[] = "Pointer coordinates must be inside the selected window.";
inline constexpr char pointerRefused[] = "Could not create a pointer event.";
inline constexpr char invalidScroll[] = "Invalid scroll amount.";
inline constexpr char unknownInput[] = "Unknown window input operation.";

}  // namespace kilvra::windowcontrol::messages
