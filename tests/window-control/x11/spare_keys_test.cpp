#include <gtest/gtest.h>

#include "window-control/x11/spare_keys.h"

namespace kilvra::windowcontrol {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Changes = std::vector<std::pair<std::uint16_t, unsigned long>>;

constexpr auto hold = 200ms;
const Clock::time_point start = Clock::time_point{} + 1h;
constexpr unsigned long a = 0x61, b = 0x62, c = 0x63, d = 0x64;

// Keycodes 10, 11, 12 holding a, b, c, pressed 30, 10 and 20 ms after `start`.
std::vector<SpareKey> usedPool() {
  return {{10, a, start + 30ms}, {11, b, start + 10ms}, {12, c, start + 20ms}};
}

TEST(SpareKeys, NewSymbolsTakeTheLeastRecentlyPressedKeysAndWaitOutTheirHold) {
  auto pool = usedPool();
  auto plan = bindSpareKeys(pool, {d}, hold);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->changes, (Changes{{11, d}}));
  EXPECT_EQ(plan->ready, start + 10ms + hold);
  EXPECT_EQ(pool[1].keysym, d);

  // Two new symbols: the two oldest keys, and the later of their holds.
  pool = usedPool();
  plan = bindSpareKeys(pool, {d, 0x65}, hold);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->changes, (Changes{{11, d}, {12, 0x65}}));
  EXPECT_EQ(plan->ready, start + 20ms + hold);
  EXPECT_EQ(pool[0].keysym, a);
}

TEST(SpareKeys, SymbolsAlreadyBoundStayAndTheirKeysAreNotTakenForOthers) {
  // b sits on the oldest key; binding b and d must not move b away.
  auto pool = usedPool();
  auto plan = bindSpareKeys(pool, {d, b}, hold);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->changes, (Changes{{12, d}}));
  EXPECT_EQ(pool[1].keysym, b);

  pool = usedPool();
  plan = bindSpareKeys(pool, {a, b, c}, hold);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->changes.empty());
}

TEST(SpareKeys, KeysNeverPressedAreReadyAtOnce) {
  std::vector<SpareKey> pool{{20, 0, {}}, {21, 0, {}}};
  auto plan = bindSpareKeys(pool, {a, b}, hold);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->changes, (Changes{{20, a}, {21, b}}));
  EXPECT_LE(plan->ready, Clock::time_point{} + hold);
}

TEST(SpareKeys, TooSmallAPoolBindsNothing) {
  auto pool = usedPool();
  EXPECT_FALSE(bindSpareKeys(pool, {a, d, 0x65, 0x66}, hold));
  EXPECT_EQ(pool[1].keysym, b);
  EXPECT_EQ(pool[2].keysym, c);
  std::vector<SpareKey> empty;
  EXPECT_FALSE(bindSpareKeys(empty, {a}, hold));
}

TEST(SpareKeys, ReleaseGivesBackOnlyKeysIdleLongEnough) {
  auto pool = usedPool();
  pool.push_back({13, 0, start});  // not bound: nothing to give back
  // Idle for 25, 15 (exactly the idle time) and 5 ms.
  auto plan = releaseSpareKeys(pool, start + 35ms, 15ms, hold);
  EXPECT_EQ(plan.changes, (Changes{{11, 0}, {12, 0}}));
  EXPECT_EQ(plan.ready, start + 20ms + hold);
  EXPECT_EQ(pool[0].keysym, a);
  EXPECT_EQ(pool[1].keysym, 0u);

  // No idle time: everything bound goes back, after the last hold.
  pool = usedPool();
  plan = releaseSpareKeys(pool, start + 31ms, 0ms, hold);
  EXPECT_EQ(plan.changes.size(), 3u);
  EXPECT_EQ(plan.ready, start + 30ms + hold);
}

}  // namespace
}  // namespace kilvra::windowcontrol

namespace kilvra::windowcontrol {
namespace {

TEST(SpareKeys, OnlyKeycodesWithNoSymbolAtAllAreSpare) {
  // Keycodes 8 to 14, two columns each.
  const std::vector<unsigned long> keymap = {
      0,          0,           // 8: empty
      0x61,       0x41,        // 9: a A
      0x1008ff1d, 0,           // 10: XF86Calculator, a physical key a daemon may grab
      0,          0x1008ff26,  // 11: a vendor symbol in the second column only
      0,          0,           // 12: empty but a modifier
      0,          0,           // 13: empty but borrowed by another process
      0,          0,           // 14: empty
  };
  EXPECT_EQ(spareKeycodes(keymap, 2, 8, {12}, {13}), (std::vector<std::uint8_t>{8, 14}));
  EXPECT_TRUE(spareKeycodes(keymap, 0, 8, {}, {}).empty());
}

}  // namespace
}  // namespace kilvra::windowcontrol
