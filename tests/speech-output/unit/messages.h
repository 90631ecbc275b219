#pragma once

// The problems a reply ends with, written out as the host shows them, so
// that a changed word in the program fails here.
namespace kilvra::speech::messages {

inline constexpr char invalidRequest[] = "Invalid spoken-text request.";
inline constexpr char voiceUnavailable[] = "That installed voice is unavailable.";
inline constexpr char timedOut[] = "Spoken reply timed out.";
inline constexpr char tooLong[] = "Spoken reply is too long.";
inline constexpr char unsupportedFormat[] = "The installed voice returned an unsupported audio format.";
inline constexpr char noAudio[] =
    "The installed voice could not produce audio. Choose another voice or install one in System Settings.";
inline constexpr char soundOutputUnavailable[] = "Speech could not be played. Check your sound output and try again.";

}  // namespace kilvra::speech::messages
