// X11Keyboard's record of borrowed keycodes on the root window (see
// borrowed_keys.h): reading and writing it, and repairing what ended runs
// left behind.
#include "window-control/x11/keyboard.h"

#include <X11/Xatom.h>
#include <algorithm>
#include <fstream>

#include "window-control/linux/process_info.h"
#include "window-control/x11/keyboard_slots.h"
#include "window-control/x11/properties.h"

namespace kilvra::windowcontrol {

namespace keyboard {

std::string bootId() {
  std::ifstream file("/proc/sys/kernel/random/boot_id");
  std::string id;
  std::getline(file, id);
  return id.empty() ? "unknown" : id;
}

std::optional<std::uint64_t> startTicksOf(std::int32_t pid) {
  auto stat = readProcessStat(pid);
  if (!stat) return std::nullopt;
  return stat->startTicks;
}

}  // namespace keyboard

using namespace keyboard;

namespace {

// The root-window property that records borrowed keycodes (borrowed_keys.h).
constexpr const char* recordName = "_KILVRA_BORROWED_KEYS";

// The longest record read back: one unit past the limit, so that a longer one shows.
constexpr long recordLimitWords = static_cast<long>(borrowedKeysLimit / 4) + 1;

}  // namespace

bool X11Keyboard::runs(const KeyOwner& owner) const {
  return owner == owner_ || ownerRuns(owner, owner_.boot, startTicksOf);
}

std::vector<BorrowedKey> X11Keyboard::readRecord(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  auto text = readBytes(display, DefaultRootWindow(display), connection_.atom(recordName), XA_STRING, recordLimitWords);
  if (!text || trap.failed()) return {};
  return parseBorrowedKeys(*text);
}

void X11Keyboard::writeRecord(Display* display, const std::vector<BorrowedKey>& record) {
  const Atom property = connection_.atom(recordName);
  if (record.empty()) {
    XDeleteProperty(display, DefaultRootWindow(display), property);
    return;
  }
  const std::string text = formatBorrowedKeys(record);
  XChangeProperty(display, DefaultRootWindow(display), property, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
}

std::vector<BorrowedKey> X11Keyboard::withOurs(
    const std::vector<BorrowedKey>& record, const std::set<std::uint8_t>& ours,
    const std::function<std::vector<std::vector<unsigned long>>(std::uint8_t)>& boundRows) const {
  std::vector<BorrowedKey> next;
  for (const auto& key : record) {
    if (!(key.owner == owner_)) {
      next.push_back(key);
    } else if (ours.count(key.code)) {
      next.push_back(key);
      next.back().bound = boundRows(key.code);
    }
  }
  for (std::uint8_t code : ours) {
    const bool known = std::any_of(next.begin(), next.end(),
                                   [&](const BorrowedKey& key) { return key.owner == owner_ && key.code == code; });
    if (!known) next.push_back(BorrowedKey{owner_, code, row(code), boundRows(code)});
  }
  return next;
}

void X11Keyboard::forgetReturned(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  grab(display);
  const auto record = readRecord(display);
  const auto held = boundCodes();
  const bool stale = std::any_of(record.begin(), record.end(),
                                 [&](const BorrowedKey& key) { return key.owner == owner_ && !held.count(key.code); });
  if (stale) {
    std::vector<BorrowedKey> next;
    for (const auto& key : record) {
      if (!(key.owner == owner_) || held.count(key.code)) next.push_back(key);
    }
    writeRecord(display, next);
  }
  ungrab(display);
  XSync(display, False);
}

std::vector<BorrowedKey> X11Keyboard::repairGrabbed(Display* display) {
  auto record = readRecord(display);
  if (record.empty() || !readKeymap(display)) return record;
  auto plan = planKeyRepair(record, [&](const KeyOwner& owner) { return runs(owner); },
                            [&](std::uint8_t code) { return row(code); });
  std::vector<KeySym> empty(static_cast<std::size_t>(std::max(width_, 1)), NoSymbol);
  bool blanked = false;
  for (std::uint8_t code : plan.blank) {
    // Never a modifier key, whatever the record says.
    if (code < minCode_ || code > maxCode_ || modifierMask(code)) continue;
    XChangeKeyboardMapping(display, code, static_cast<int>(empty.size()), empty.data(), 1);
    blanked = true;
  }
  if (plan.kept.size() != record.size()) writeRecord(display, plan.kept);
  if (blanked) readKeymap(display);
  return plan.kept;
}

void X11Keyboard::repair() {
  Display* display = connection_.display();
  if (!display) return;
  if (display != display_) adopt(display);
  X11Connection::ErrorTrap trap(connection_);
  grab(display);
  repairGrabbed(display);
  ungrab(display);
  XSync(display, False);
}

}  // namespace kilvra::windowcontrol
