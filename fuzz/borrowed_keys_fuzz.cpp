// The record of borrowed keycodes, which any client can write on the root
// window: whatever its bytes, every entry read names a keycode from 8 to 255
// with rows of valid keysyms, reads back as written, and the repair blanks
// only keycodes whose row is one their ended owner bound over an empty one.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <string>

#include "fuzz/fuzz_check.h"
#include "window-control/x11/borrowed_keys.h"

using namespace kilvra::windowcontrol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::vector<unsigned long> now = {provider.ConsumeIntegral<std::uint16_t>(), provider.ConsumeIntegral<std::uint16_t>()};
  const std::string text = provider.ConsumeRemainingBytesAsString();

  const auto keys = parseBorrowedKeys(text);
  for (const auto& key : keys) {
    FUZZ_CHECK(key.code >= 8);
    FUZZ_CHECK(!key.original.empty() && key.original.size() <= 64);
    FUZZ_CHECK(key.bound.size() == 1 || key.bound.size() == 2);
    for (const auto& row : key.bound) FUZZ_CHECK(!row.empty() && row.size() <= 64);
  }
  FUZZ_CHECK(parseBorrowedKeys(formatBorrowedKeys(keys)) == keys);

  // Every owner has ended; each keycode holds `now`.
  const auto plan = planKeyRepair(keys, [](const KeyOwner&) { return false; }, [&](std::uint8_t) { return now; });
  FUZZ_CHECK(plan.kept.empty());
  for (std::uint8_t code : plan.blank) {
    const bool claimed = std::any_of(keys.begin(), keys.end(), [&](const BorrowedKey& key) {
      const bool wasEmpty = std::all_of(key.original.begin(), key.original.end(), [](unsigned long s) { return s == 0; });
      const bool heldIt = std::any_of(key.bound.begin(), key.bound.end(),
                                      [&](const auto& row) { return trimmedRow(row) == trimmedRow(now); });
      return key.code == code && wasEmpty && heldIt;
    });
    FUZZ_CHECK(claimed);
    FUZZ_CHECK(!trimmedRow(now).empty());
  }
  return 0;
}
