#pragma once

// The messages a session ends with, written out as the host shows them, so
// that a changed word in the worker fails here.
namespace kilvra::dictation::messages {

inline constexpr char onDeviceUnavailable[] =
    "On-device voice typing is unavailable for this Mac’s language. Try another system language.";
inline constexpr char microphoneRefused[] =
    "Allow Kilvra to use the microphone in System Settings → Privacy & Security → Microphone.";
inline constexpr char speechRecognitionRefused[] =
    "Allow Kilvra to use speech recognition in System Settings → Privacy & Security → Speech Recognition.";
inline constexpr char recognizerUnavailable[] = "Speech recognition is unavailable. Try again in a moment.";
inline constexpr char noMicrophone[] = "No microphone was found. Connect a microphone and try again.";
inline constexpr char microphoneCouldNotStart[] = "The microphone could not start. Check your audio input and try again.";
inline constexpr char unsupportedSampleRate[] = "Unsupported audio sample rate.";
inline constexpr char voiceTypingStopped[] =
    "Voice typing stopped. Check your microphone and on-device speech language, then try again.";
inline constexpr char invalidAudioChunk[] = "Invalid or out-of-order audio chunk.";

}  // namespace kilvra::dictation::messages
