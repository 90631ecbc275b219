#include "window-control/linux/application_identity.h"

#include "common/utf8.h"

namespace kilvra::windowcontrol {

namespace {

// Names read from files and links as valid UTF-8, without the NUL
// terminators a C string may leave behind.
std::string validText(std::string_view bytes) {
  while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
  return utf8::replaceInvalid(bytes, utf8::Replacement::eachByte);
}

}  // namespace

ProcessFacts readProcessFacts(std::int32_t pid) {
  ProcessFacts facts{pid, readProcessStat(pid), std::nullopt};
  if (facts.stat) facts.executable = executablePath(pid);
  return facts;
}

RunningApplication identifyApplication(const ProcessFacts& process, std::string_view windowClass, bool regular,
                                       const std::vector<DesktopEntry>& entries) {
  RunningApplication app;
  app.pid = process.pid;
  app.regular = regular;
  if (process.stat) app.launchDate = processLaunchDate(*process.stat);
  std::string executableName;
  if (process.executable) executableName = process.executable->substr(process.executable->rfind('/') + 1);
  else if (process.stat) executableName = process.stat->command;
  if (const DesktopEntry* entry = matchDesktopEntry(entries, windowClass, executableName)) {
    app.bundlePath = validText(entry->path);
    app.localizedName = validText(entry->name);
  } else {
    if (process.executable) app.bundlePath = validText(*process.executable);
    if (!windowClass.empty()) app.localizedName = std::string(windowClass);
    else if (!executableName.empty()) app.localizedName = validText(executableName);
  }
  return app;
}

}  // namespace kilvra::windowcontrol
