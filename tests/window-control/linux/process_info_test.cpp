/*
 * Tests the reading of process facts from /proc text, first with made-up text and then with the
 * running test process. parseProcessStat and parseBootTime take text, launchDateOf combines their
 * results, and processLaunchDate does the whole way for a pid. Malformed text or a missing process
 * gives an empty optional instead of a partial result.
 */
#include "window-control/linux/process_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kilvra::windowcontrol {
namespace {

// The start ticks are the 22nd field of the line, counting the pid and the command as the first
// two.
std::string statLine(const std::string& command, const std::string& state, const std::string& startTicks) {
  // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
  // priority nice threads itrealvalue starttime vsize ...
  return "4711 (" + command + ") " + state + " 1 4711 4711 0 -1 4194304 120 0 0 0 3 1 0 0 20 0 1 0 " + startTicks +
         " 9000000 500 18446744073709551615 1 1 0 0 0 0 0 0 0 17 1 0 0 0 0 0\n";
}

TEST(ProcessStat, CommandMayHoldSpacesAndParentheses) {
  // The command ends at the line's last closing parenthesis. Stopping at the first would cut "a) b
  // (c" to "a" and shift every later field.
  const char* commands[] = {"xterm", "Web Content", "a) b (c", ")", "((x))", ""};
  for (const char* command : commands) {
    auto stat = parseProcessStat(statLine(command, "S", "123456"));
    ASSERT_TRUE(stat) << command;
    EXPECT_EQ(stat->command, command);
    EXPECT_EQ(stat->state, 'S') << command;
    EXPECT_EQ(stat->startTicks, 123456u) << command;
    EXPECT_EQ(stat->parentPid, 1) << command;
  }
}

TEST(ProcessStat, ParentIsReadForThisProcess) {
  auto stat = readProcessStat(static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(stat);
  EXPECT_EQ(stat->parentPid, static_cast<std::int32_t>(::getppid()));
}

TEST(ProcessStat, MalformedTextGivesNothing) {
  // In order: no parentheses, no closing one, too few fields, start ticks with letters after the
  // digits, and a state of two letters.
  const std::string cases[] = {"", "4711 xterm S 1", "4711 (xterm S 1 2 3", "4711 (x) S 1 2",
                               statLine("x", "S", "12ab"), statLine("x", "SS", "1")};
  for (const auto& text : cases) EXPECT_FALSE(parseProcessStat(text)) << text;
}

TEST(ProcessStat, BootTimeComesFromTheBtimeLine) {
  EXPECT_EQ(parseBootTime("cpu  1 2 3\nintr 5\nbtime 1797400000\nprocesses 9\n"), 1797400000);
  EXPECT_EQ(parseBootTime("btime 17\n"), 17);
  EXPECT_FALSE(parseBootTime("cpu 1\nprocesses 9\n"));
  EXPECT_FALSE(parseBootTime("btime x\n"));
  // The key must stand at the start of its line, so finding "btime" inside another word is not
  // enough.
  EXPECT_FALSE(parseBootTime("xbtime 5\n"));
}

TEST(ProcessStat, LaunchDateAddsTicksToBootTime) {
  // At 100 ticks a second, 12345 ticks are 123.45 seconds after boot.
  EXPECT_EQ(launchDateOf(1797400000, 12345, 100), 1797400000.0 + 123.45);
  EXPECT_EQ(launchDateOf(1797400000, 0, 100), 1797400000.0);
}

TEST(ProcessStat, LiveProcessGivesTheSameLaunchDateOnEveryRead) {
  auto first = processLaunchDate(getpid());
  ASSERT_TRUE(first);
  EXPECT_EQ(processLaunchDate(getpid()), first);
  // The bound of 1.0e9 seconds lies in 2001, so a date that left out the boot time and held only
  // the seconds since boot would fail.
  EXPECT_GT(*first, 1.0e9);
  EXPECT_TRUE(executablePath(getpid()));
  // Pid 0 is never a process, and no process reaches the top of the range.
  EXPECT_FALSE(processLaunchDate(0));
  EXPECT_FALSE(processLaunchDate(0x7FFFFFFF));
}

}  // namespace
}  // namespace kilvra::windowcontrol
