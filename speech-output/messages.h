#pragma once

// Every text speech-output writes: the problems a reply's ended event carries,
// word for word as the host shows them.
namespace kilvra::speech::problems {

inline constexpr const char* invalidRequest = "Invalid spoken-text request.";
inline constexpr const char* voiceUnavailable = "That installed voice is unavailable.";
inline constexpr const char* timedOut = "Spoken reply timed out.";
inline constexpr const char* tooLong = "Spoken reply is too long.";
inline constexpr const char* unsupportedFormat = "The installed voice returned an unsupported audio format.";
inline constexpr const char* noAudio =
    "The installed voice could not produce audio. Choose another voice or install one in System Settings.";
inline constexpr const char* soundOutputUnavailable =
    "Speech could not be played. Check your sound output and try again.";

}  // namespace kilvra::speech::problems
