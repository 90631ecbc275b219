/*
 * Checks how identifyApplication joins process facts, a window class and a list of desktop entries
 * into one application record. A matching entry supplies the path and name; otherwise they come
 * from the executable, the class or the command. The launch date depends on the process's stat
 * being present. Most cases use invented facts, and the last test reads the test's own process.
 */
#include "window-control/linux/application_identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kilvra::windowcontrol {
namespace {

// Leaving the executable unset stands for a process whose executable link gave nothing. The stat
// is always filled in, so these processes have a launch date.
ProcessFacts running(std::int32_t pid, std::optional<std::string> executable, std::string command = "cmd") {
  return ProcessFacts{pid, ProcessStat{std::move(command), 'S', 1000}, std::move(executable)};
}

TEST(ApplicationIdentity, TheDesktopEntryNamesTheApplicationElseTheExecutableAndClassDo) {
  // The fields are path, name, Exec name and window class. The first entry has no class of its
  // own, so "UXTerm" cannot match it and /usr/bin/xterm has to.
  const std::vector<DesktopEntry> entries = {
      {"/usr/share/applications/debian-xterm.desktop", "XTerm", "xterm", ""},
      {"/usr/share/applications/org.example.Editor.desktop", "Example Editor", "editor", "Example-editor"},
  };
  struct Case {
    const char* what;
    ProcessFacts process;
    std::string windowClass;
    std::optional<std::string> bundlePath;
    std::optional<std::string> localizedName;
  };
  // With no entry, the class "Tool" is preferred to the file name "tool" as the displayed name. In
  // the last row the "d" is appended separately because a hex escape would otherwise swallow it as
  // another digit.
  const Case cases[] = {
      {"class matches StartupWMClass", running(10, "/opt/x/run"), "example-EDITOR",
       "/usr/share/applications/org.example.Editor.desktop", "Example Editor"},
      {"executable matches Exec", running(11, "/usr/bin/xterm"), "UXTerm", "/usr/share/applications/debian-xterm.desktop",
       "XTerm"},
      {"no entry: executable and class", running(12, "/usr/local/bin/tool"), "Tool", "/usr/local/bin/tool", "Tool"},
      {"no entry, no class: executable name", running(13, "/usr/local/bin/tool"), "", "/usr/local/bin/tool", "tool"},
      {"no executable link: the command names it", running(14, std::nullopt, "kworker"), "", std::nullopt, "kworker"},
      {"invalid bytes are replaced", running(15, std::string("/opt/b\xff") + "d"), "", "/opt/b\uFFFDd", "b\uFFFDd"},
  };
  for (const auto& c : cases) {
    RunningApplication app = identifyApplication(c.process, c.windowClass, true, entries);
    EXPECT_EQ(app.pid, c.process.pid) << c.what;
    EXPECT_EQ(app.bundlePath, c.bundlePath) << c.what;
    EXPECT_EQ(app.localizedName, c.localizedName) << c.what;
    EXPECT_TRUE(app.regular) << c.what;
    ASSERT_TRUE(app.launchDate) << c.what;
  }
}

TEST(ApplicationIdentity, AnEndedProcessHasNoLaunchDateAndTheSameRunTheSameOne) {
  // Without a stat there is no start time to compute from, so the date stays empty rather than
  // becoming zero.
  RunningApplication ended = identifyApplication(ProcessFacts{20, std::nullopt, std::nullopt}, "Class", false, {});
  EXPECT_FALSE(ended.launchDate);
  EXPECT_FALSE(ended.regular);

  const ProcessFacts self = readProcessFacts(getpid());
  ASSERT_TRUE(self.stat);
  ASSERT_TRUE(self.executable);
  auto first = identifyApplication(self, "", true, {}).launchDate;
  auto again = identifyApplication(readProcessFacts(getpid()), "", true, {}).launchDate;
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  // Both routes to the date must agree exactly, so that it can be compared whichever one produced
  // it.
  EXPECT_EQ(first, processLaunchDate(getpid()));
}

}  // namespace
}  // namespace kilvra::windowcontrol
