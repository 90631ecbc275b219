#pragma once

// What the files of X11Keyboard share: how a slot names one level of a spare
// keycode, where the core keyboard map shows that level, and who this
// process is in the record of borrowed keycodes.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kilvra::windowcontrol::keyboard {

using Clock = std::chrono::steady_clock;

// A slot is one shift level of a spare keycode: the first two typed
// without and with Shift, the third and fourth the same with the level-three
// key held.
inline constexpr int slotsPerCode = 4;
inline std::uint8_t codeOf(std::uint16_t slot) { return static_cast<std::uint8_t>(slot / slotsPerCode); }
inline int levelOf(std::uint16_t slot) { return slot % slotsPerCode; }
inline std::uint16_t slotOf(int code, int level) { return static_cast<std::uint16_t>(code * slotsPerCode + level); }

// The column of the core keyboard map that shows a level of a key with one
// group: the server lists such a row as L1 L2 L1 L2 L3 L4.
inline int columnOf(int level) { return level < 2 ? level : level + 2; }

// This boot's id and a process's start time, which name a run in the record
// (keyboard_record.cpp).
std::string bootId();
std::optional<std::uint64_t> startTicksOf(std::int32_t pid);

}  // namespace kilvra::windowcontrol::keyboard
