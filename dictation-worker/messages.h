/*
 * Holds the fixed sentences that Dictation passes to finish(), which puts the chosen one in the
 * "problem" field of the "ended" event.
 */
#pragma once

// Every text the worker writes: the problems that end a session, word for
// word as the host shows them.
namespace kilvra::dictation::problems {

// Covers both a locale with no recognizer and a recognizer that cannot work on the device.
inline constexpr const char* onDeviceUnavailable =
    "On-device voice typing is unavailable for this Mac\u2019s language. Try another system language.";
inline constexpr const char* microphoneRefused =
    "Allow Kilvra to use the microphone in System Settings \u2192 Privacy & Security \u2192 Microphone.";
inline constexpr const char* speechRecognitionRefused =
    "Allow Kilvra to use speech recognition in System Settings \u2192 Privacy & Security \u2192 Speech "
    "Recognition.";
inline constexpr const char* recognizerUnavailable = "Speech recognition is unavailable. Try again in a moment.";
inline constexpr const char* noMicrophone = "No microphone was found. Connect a microphone and try again.";
inline constexpr const char* microphoneCouldNotStart =
    "The microphone could not start. Check your audio input and try again.";
// For a parsed rate outside 8000 to 48000.
inline constexpr const char* unsupportedSampleRate = "Unsupported audio sample rate.";
// Used for an error before a stop; after one, the same error ends the session without a problem.
inline constexpr const char* voiceTypingStopped =
    "Voice typing stopped. Check your microphone and on-device speech language, then try again.";
// Also sent for a chunk that decodes well but comes at the wrong time.
inline constexpr const char* invalidAudioChunk = "Invalid or out-of-order audio chunk.";

}  // namespace kilvra::dictation::problems
