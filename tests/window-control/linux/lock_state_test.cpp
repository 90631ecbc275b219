/*
 * Checks that lockedBy reports a locked session as soon as one of its two optional sources says
 * true, and that a source without an answer does not lock it.
 */
#include "window-control/linux/lock_state.h"

#include <gtest/gtest.h>

#include <string>

namespace kilvra::windowcontrol {
namespace {

TEST(LockSources, EitherLockSourceLocksTheSession) {
  struct Case {
    std::optional<bool> lockedHint;
    std::optional<bool> screenSaverActive;
    bool locked;
  };
  // Unset, false and true for each source make nine pairs, and all nine are listed.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false}, {std::nullopt, false, false}, {std::nullopt, true, true},
      {false, std::nullopt, false},               {true, std::nullopt, true},   {false, false, false},
      {false, true, true},                        {true, false, true},          {true, true, true},
  };
  for (const auto& c : cases) {
    std::string label = std::to_string(c.lockedHint.value_or(2)) + "/" + std::to_string(c.screenSaverActive.value_or(2));
    EXPECT_EQ(lockedBy(c.lockedHint, c.screenSaverActive), c.locked) << label;
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
