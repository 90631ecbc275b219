// Desktop entries as window-control reads them. Any text yields either
// nothing or an entry with a name; an entry written around fuzzed values
// behind fuzzed leading groups reads back to them, and is the one found for
// its window class.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "window-control/linux/desktop_entries.h"

using namespace kilvra::windowcontrol;

namespace {

// A value as a key=value line can carry it: one line, no edge blanks.
std::string oneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\n' && c != '\r') out.push_back(c);
  }
  while (!out.empty() && (out.front() == ' ' || out.front() == '\t')) out.erase(0, 1);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return out;
}

// A program name Exec= can carry unquoted.
std::string programName(std::string text) {
  std::string out;
  for (char c : text) {
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t' && c != '"' && c != '/' && c != '=') out.push_back(c);
  }
  return out.empty() ? "program" : out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string name = oneLine(provider.ConsumeRandomLengthString(40));
  const std::string windowClass = oneLine(provider.ConsumeRandomLengthString(20));
  const std::string program = programName(provider.ConsumeRandomLengthString(20));
  const std::string before = provider.ConsumeRandomLengthString(200);
  const std::string text = provider.ConsumeRemainingBytesAsString();

  if (auto entry = parseDesktopEntry("/any/path.desktop", text)) {
    FUZZ_CHECK(entry->path == "/any/path.desktop");
    FUZZ_CHECK(!entry->name.empty());
    FUZZ_CHECK(entry->name.find('\n') == std::string::npos);
    FUZZ_CHECK(entry->execName.find('/') == std::string::npos);
  }

  // A file holds one [Desktop Entry] group; what comes before ours must not open another.
  if (name.empty() || name.front() == '#' || name.front() == '[') return 0;
  if (before.find("[Desktop Entry]") != std::string::npos) return 0;
  // Whatever came before ends in another group, so the entry's own group
  // starts afresh.
  const std::string written = before + "\n[Other Group]\nName=Other\n[Desktop Entry]\nType=Application\nName=" + name +
                              "\nExec=env LANG=C /usr/bin/" + program + " %U\nStartupWMClass=" + windowClass + "\n";
  auto entry = parseDesktopEntry("/x.desktop", written);
  FUZZ_CHECK(entry);
  FUZZ_CHECK(entry->name == name);
  FUZZ_CHECK(entry->execName == program);
  FUZZ_CHECK(entry->startupWmClass == windowClass);
  // An entry that names nothing is never taken for one that does.
  std::vector<DesktopEntry> entries{DesktopEntry{"/a.desktop", "A", "", ""}, *entry};
  FUZZ_CHECK(matchDesktopEntry(entries, windowClass, program) == &entries[1]);
  FUZZ_CHECK(matchDesktopEntry(entries, "", program) == &entries[1]);
  return 0;
}
