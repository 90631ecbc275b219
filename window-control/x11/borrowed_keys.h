#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilvra::windowcontrol {

// A borrowed keycode outlives the process that bound it: the server keeps
// the binding after a crash or SIGKILL. So before a keycode is changed it is
// written down in a record on the root window, with the row it held, the row
// the process bound and the process itself; the next process to start, or to
// borrow, gives back what an owner that no longer runs left behind, and
// never touches a keycode a running owner still holds. Any client can write
// the record, so it is read strictly and trusted only as far as the map
// bears it out: a keycode is given back only while it holds exactly the row
// its ended owner bound there, and only to the empty row it had before.
// These are the record's rules, kept apart from X so that they can be tested
// without a server.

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
  // The rows the owner may have left on the keycode: the row it bound and,
  // while a change is being written, the row it is writing.
  std::vector<std::vector<unsigned long>> bound;
  bool operator==(const BorrowedKey&) const = default;
};

// The longest record read: far more than every keycode of a few owners.
inline constexpr std::size_t borrowedKeysLimit = 1 << 18;

// The record as text: one line per keycode,
// "boot pid start code original bound[ bound]", numbers in decimal and each
// row as keysyms in hexadecimal joined by commas.
std::string formatBorrowedKeys(const std::vector<BorrowedKey>& keys);

// The entries of a record. A line that does not read as one (a keycode
// outside 8-255, an empty or overlong row, a value that is no keysym) is
// dropped, and so is every line of an owner that names the same keycode
// twice; a record longer than borrowedKeysLimit holds nothing. So a damaged
// record can hold nobody's keycodes for ever.
std::vector<BorrowedKey> parseBorrowedKeys(std::string_view text);

// What to do with a record found on the display.
struct KeyRepair {
  std::vector<std::uint8_t> blank;  // keycodes to give their empty row back: their owners no longer run
  std::vector<BorrowedKey> kept;    // the record from now on
};

// Entries of owners that no longer run are dropped. Their keycode is blanked
// only when it was empty before it was borrowed, holds now exactly one of
// the rows its owner bound (`current` says what each keycode holds), and no
// running owner has borrowed it since; a keycode that holds anything else
// (the user's new layout, another program's keys) is left as it is.
KeyRepair planKeyRepair(const std::vector<BorrowedKey>& record, const std::function<bool(const KeyOwner&)>& runs,
                        const std::function<std::vector<unsigned long>(std::uint8_t)>& current);

// Whether an owner still runs, judged from this machine: an owner of another
// boot (another machine, or a display that outlived a reboot) cannot be
// judged and counts as running; otherwise the process must exist with the
// same start time. `startTicksOf` reads a live process's start time.
bool ownerRuns(const KeyOwner& owner, std::string_view thisBoot,
               const std::function<std::optional<std::uint64_t>(std::int32_t)>& startTicksOf);

// A row with its trailing empty columns removed: the same row however wide
// the map lists it.
std::vector<unsigned long> trimmedRow(std::vector<unsigned long> row);

}  // namespace kilvra::windowcontrol
