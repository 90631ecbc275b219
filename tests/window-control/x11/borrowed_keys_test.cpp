#include <gtest/gtest.h>

#include <map>

#include "window-control/x11/borrowed_keys.h"

namespace kilvra::windowcontrol {
namespace {

using Row = std::vector<unsigned long>;

const KeyOwner alive{"boot-a", 100, 5000};
const KeyOwner dead{"boot-a", 200, 6000};
const KeyOwner elsewhere{"boot-b", 300, 7000};

const Row empty4 = {0, 0, 0, 0};
const Row eAcute = {0xe9, 0xc9, 0xe9, 0xc9};         // é É, as the core map shows one group
const Row ideograph = {0x1004e2d, 0, 0x1004e2d, 0};  // 中

TEST(BorrowedKeys, TheRecordReadsBackAsWritten) {
  const std::vector<BorrowedKey> keys = {{alive, 93, empty4, {eAcute}}, {dead, 255, {0}, {eAcute, ideograph}}};
  const std::string text = formatBorrowedKeys(keys);
  EXPECT_EQ(text, "boot-a 100 5000 93 0,0,0,0 e9,c9,e9,c9\n"
                  "boot-a 200 6000 255 0 e9,c9,e9,c9 1004e2d,0,1004e2d,0\n");
  EXPECT_EQ(parseBorrowedKeys(text), keys);
  EXPECT_TRUE(parseBorrowedKeys("").empty());
}

TEST(BorrowedKeys, OnlyWellFormedLinesAreRead) {
  std::string longRow = "e9";
  for (int i = 1; i < 65; ++i) longRow += ",e9";
  ASSERT_EQ(parseBorrowedKeys("boot-a 100 5000 99 0 " + longRow.substr(3)).size(), 1u);  // 64 keysyms
  struct Case {
    const char* name;
    std::string line;
  };
  const Case refused[] = {
      {"keycode below 8", "boot-a 100 5000 7 0 e9"},
      {"keycode above 255", "boot-a 100 5000 256 0 e9"},
      {"keycode negative", "boot-a 100 5000 -9 0 e9"},
      {"pid not a number", "boot-a x 5000 94 0 e9"},
      {"pid zero", "boot-a 0 5000 94 0 e9"},
      {"keysym not hexadecimal", "boot-a 100 5000 95 0,zz e9"},
      {"no bound row", "boot-a 100 5000 96 0"},
      {"written as the old five fields", "boot-a 100 5000 96 0,0"},
      {"three bound rows", "boot-a 100 5000 97 0 e9 e9 e9"},
      {"empty row", "boot-a 100 5000 98  e9"},
      {"empty keysym", "boot-a 100 5000 98 0,,0 e9"},
      {"keysym beyond 29 bits", "boot-a 100 5000 99 0 ffffffff"},
      {"Latin-1 spelled as Unicode", "boot-a 100 5000 99 0 10000e9"},
      {"beyond U+10FFFF", "boot-a 100 5000 99 0 1110000"},
      {"row too long", "boot-a 100 5000 99 0 " + longRow},
      {"boot too long", std::string(65, 'b') + " 100 5000 99 0 e9"},
      {"signed number", "boot-a +100 5000 99 0 e9"},
  };
  for (const auto& c : refused) EXPECT_TRUE(parseBorrowedKeys(c.line).empty()) << c.name;
  // Good lines around damaged ones still read.
  EXPECT_EQ(parseBorrowedKeys("boot-a 100 5000 8 0 e9\n\ngarbage\nboot-b 1 2 255 0,0 1004e2d,0\n"),
            (std::vector<BorrowedKey>{{alive, 8, {0}, {{0xe9}}}, {{"boot-b", 1, 2}, 255, {0, 0}, {{0x1004e2d, 0}}}}));
}

TEST(BorrowedKeys, AnOwnerNamingAKeycodeTwiceIsNotBelievedAtAll) {
  const std::string text =
      "boot-a 100 5000 93 0 e9\n"
      "boot-a 100 5000 94 0 e9\n"
      "boot-a 100 5000 93 0 1004e2d\n"
      "boot-a 200 6000 93 0 e9\n";
  EXPECT_EQ(parseBorrowedKeys(text), (std::vector<BorrowedKey>{{dead, 93, {0}, {{0xe9}}}}));
}

TEST(BorrowedKeys, ARecordLongerThanTheLimitHoldsNothing) {
  std::string text;
  for (int i = 0; text.size() <= borrowedKeysLimit; ++i) {
    text += "boot-a " + std::to_string(1000 + i) + " 5000 93 0,0,0,0 e9,c9,e9,c9\n";
  }
  EXPECT_TRUE(parseBorrowedKeys(text).empty());
  text.resize(borrowedKeysLimit);
  EXPECT_FALSE(parseBorrowedKeys(text).empty());
}

TEST(BorrowedKeys, RepairBlanksOnlyKeycodesThatStillHoldWhatAnEndedOwnerBound) {
  auto runs = [](const KeyOwner& owner) { return !(owner == dead); };
  // What each keycode holds now.
  std::map<std::uint8_t, Row> now = {
      {93, eAcute},                      // the dead owner's binding, still in place
      {94, {0x61, 0x41, 0x61, 0x41}},    // the user's "a"
      {97, ideograph},                   // still in place, one of two rows the dead owner may have left
      {98, {0x5c, 0x7c, 0x5c, 0x7c}},    // the user switched layouts: another key here now
      {120, empty4},                     // given back already: nothing to write
      {121, {0x1008ff13, 0, 0x1008ff13}},  // a media key
      {132, eAcute},                     // borrowed since by a running owner: left to that owner
      {133, eAcute},                     // bound there, but not empty before it was borrowed
  };
  auto current = [&](std::uint8_t code) { return now[code]; };
  const std::vector<BorrowedKey> record = {
      {alive, 90, empty4, {eAcute}},  // a running owner's: kept, untouched
      {dead, 93, empty4, {eAcute}},
      {dead, 94, empty4, {empty4}},    // a record that lies about the user's key
      {dead, 97, empty4, {eAcute, ideograph}},
      {dead, 98, empty4, {eAcute}},
      {dead, 120, empty4, {eAcute}},
      {dead, 121, empty4, {{0x1008ff13, 0, 0x1008ff13}}},
      {dead, 132, empty4, {eAcute}},
      {alive, 132, empty4, {eAcute}},
      {dead, 133, {0x61}, {eAcute}},
      {elsewhere, 184, empty4, {eAcute}},  // another machine's: cannot be judged, kept
  };
  KeyRepair plan = planKeyRepair(record, [&](const KeyOwner& owner) { return owner == elsewhere || runs(owner); }, current);
  EXPECT_EQ(plan.blank, (std::vector<std::uint8_t>{93, 97}));
  EXPECT_EQ(plan.kept, (std::vector<BorrowedKey>{record[0], record[8], record[10]}));

  // A row read wider than it was recorded is the same row.
  now[93] = {0xe9, 0xc9, 0xe9, 0xc9, 0, 0, 0};
  EXPECT_EQ(planKeyRepair({record[1]}, runs, current).blank, (std::vector<std::uint8_t>{93}));

  // Nobody gone: nothing to do.
  plan = planKeyRepair({record[0]}, runs, current);
  EXPECT_TRUE(plan.blank.empty());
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
}  // namespace kilvra::windowcontrol
