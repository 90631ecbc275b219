#pragma once

// Every text the relay writes: the problems its ended event carries, word
// for word as the host shows them.
namespace kilvra::relay {

inline constexpr char couldNotCreate[] = "Voice typing could not create its private connection. Please try again.";
inline constexpr char couldNotOpenChannel[] = "Voice typing could not open its private connection.";
inline constexpr char couldNotAuthenticate[] = "Voice typing could not authenticate its private connection.";
inline constexpr char helperCouldNotOpen[] =
    "The voice typing helper could not open. Rebuild or reinstall Kilvra and try again.";
inline constexpr char helperDidNotConnect[] =
    "The voice typing helper did not connect. Rebuild or reinstall Kilvra and try again.";

}  // namespace kilvra::relay
