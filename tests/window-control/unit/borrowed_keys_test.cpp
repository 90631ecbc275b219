#include <gtest/gtest.h>

#include <map>

#include "window-control/borrowed_keys.h"

namespace kilvra::wc {
namespace {

using Row = std::vector<unsigned long>;

const KeyOwner alive{"boot-a", 100, 5000};
const KeyOwner dead{"boot-a", 200, 6000};
const KeyOwner elsewhere{"boot-b", 300, 7000};

TEST(BorrowedKeys, TheRecordReadsBackAsWrittenAndDamagedLinesAreDropped) {
  const std::vector<BorrowedKey> keys = {{alive, 93, {0, 0, 0, 0}}, {dead, 255, {0x1008ff1d, 0, 0x61}}};
  const std::string text = formatBorrowedKeys(keys);
  EXPECT_EQ(text, "boot-a 100 5000 93 0,0,0,0\nboot-a 200 6000 255 1008ff1d,0,61\n");
  EXPECT_EQ(parseBorrowedKeys(text), keys);

  const std::string damaged =
      "boot-a 100 5000 93 0,0\n"
      "boot-a 100 5000 256 0\n"      // no such keycode
      "boot-a x 5000 94 0\n"         // pid not a number
      "boot-a 100 5000 95 0,zz\n"    // keysym not hexadecimal
      "boot-a 100 5000 96\n"         // no row
      "\n"
      "boot-a 100 5000 97 0 extra\n"
      "boot-b 1 2 98 0";
  const std::vector<BorrowedKey> kept = {{alive, 93, {0, 0}}, {{"boot-b", 1, 2}, 98, {0}}};
  EXPECT_EQ(parseBorrowedKeys(damaged), kept);
  EXPECT_TRUE(parseBorrowedKeys("").empty());
}

TEST(BorrowedKeys, RepairGivesBackOnlyWhatOwnersThatNoLongerRunLeft) {
  auto runs = [](const KeyOwner& owner) { return !(owner == dead); };
  // What each keycode holds now: the dead owner's bindings are still in place on 93 and 97.
  std::map<std::uint8_t, Row> now = {{93, {0x1000e9, 0x1000e9}}, {94, {0x61}}, {97, {0x1004e2d, 0x1004e2d}},
                                     {120, {0, 0, 0}}, {132, {0x1004e2d}}};
  auto current = [&](std::uint8_t code) { return now[code]; };
  const std::vector<BorrowedKey> record = {
      {alive, 94, {0, 0}},       // a running owner's: kept, untouched
      {dead, 93, {0, 0}},        // left behind: its empty row comes back
      {dead, 97, {0, 0}},
      {dead, 120, {0, 0}},       // holds its own row already: nothing to write
      {dead, 132, {0, 0}},       // borrowed since by a running owner: left to that owner
      {alive, 132, {0, 0}},
      {elsewhere, 184, {0, 0}},  // another machine's: cannot be judged, kept
  };
  KeyRepair plan = planKeyRepair(record, [&](const KeyOwner& owner) { return owner == elsewhere || runs(owner); }, current);
  std::vector<std::uint8_t> restored;
  for (const auto& key : plan.restore) restored.push_back(key.code);
  EXPECT_EQ(restored, (std::vector<std::uint8_t>{93, 97}));
  EXPECT_EQ(plan.kept, (std::vector<BorrowedKey>{record[0], record[5], record[6]}));

  // Nobody gone: nothing to do.
  plan = planKeyRepair({record[0]}, runs, current);
  EXPECT_TRUE(plan.restore.empty());
  EXPECT_EQ(plan.kept.size(), 1u);
}

TEST(BorrowedKeys, AnOwnerRunsWhileItsProcessLivesWithTheSameStartTime) {
  auto startTicks = [](std::int32_t pid) -> std::optional<std::uint64_t> {
    if (pid == 100) return 5000;
    if (pid == 200) return 9999;  // the id was reused by a later process
    return std::nullopt;
  };
  EXPECT_TRUE(ownerRuns(alive, "boot-a", startTicks));
  EXPECT_FALSE(ownerRuns(dead, "boot-a", startTicks));
  EXPECT_FALSE(ownerRuns({"boot-a", 400, 1}, "boot-a", startTicks));
  EXPECT_FALSE(ownerRuns({"boot-a", 0, 0}, "boot-a", startTicks));
  // Another boot, or another machine on the same display: cannot be told, so it counts as running.
  EXPECT_TRUE(ownerRuns(elsewhere, "boot-a", startTicks));
}

}  // namespace
}  // namespace kilvra::wc
