#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilvra::wc {

// A borrowed keycode outlives the process that bound it: the server keeps
// the binding after a crash or SIGKILL. So before a keycode is changed it is
// written down in a record on the root window, with the row it held and the
// process that borrowed it; the next process to start, or to borrow, gives
// back what an owner that no longer runs left behind, and never touches a
// keycode a running owner still holds. These are the record's rules, kept
// apart from X so that they can be tested without a server.

// One run of one process: the boot (which also tells machines apart), the
// process id and its start time, so that a reused process id is another owner.
struct KeyOwner {
  std::string boot;
  std::int32_t pid = 0;
  std::uint64_t startTicks = 0;
  bool operator==(const KeyOwner&) const = default;
};

struct BorrowedKey {
  KeyOwner owner;
  std::uint8_t code = 0;
  std::vector<unsigned long> original;  // the keycode's row of keysyms before it was borrowed
  bool operator==(const BorrowedKey&) const = default;
};

// The record as text: one line per keycode, "boot pid start code sym,sym,...",
// numbers in decimal and keysyms in hexadecimal.
std::string formatBorrowedKeys(const std::vector<BorrowedKey>& keys);

// The entries of a record; a line that does not read as one is dropped, so a
// damaged record can hold nobody's keycodes for ever.
std::vector<BorrowedKey> parseBorrowedKeys(std::string_view text);

// What to do with a record found on the display.
struct KeyRepair {
  std::vector<BorrowedKey> restore;  // rows to put back: their owners no longer run
  std::vector<BorrowedKey> kept;     // the record from now on
};

// Entries of owners that no longer run are dropped; their keycodes get their
// original row back unless they hold it already (`current` says what each
// keycode holds now) or a running owner has borrowed the same keycode since.
KeyRepair planKeyRepair(const std::vector<BorrowedKey>& record, const std::function<bool(const KeyOwner&)>& runs,
                        const std::function<std::vector<unsigned long>(std::uint8_t)>& current);

// Whether an owner still runs, judged from this machine: an owner of another
// boot (another machine, or a display that outlived a reboot) cannot be
// judged and counts as running; otherwise the process must exist with the
// same start time. `startTicksOf` reads a live process's start time.
bool ownerRuns(const KeyOwner& owner, std::string_view thisBoot,
               const std::function<std::optional<std::uint64_t>(std::int32_t)>& startTicksOf);

}  // namespace kilvra::wc
