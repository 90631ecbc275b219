#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kilvra::windowcontrol {

// What an application's desktop entry (.desktop file) says that names it:
// where it is (its "bundle" location), its display name, and what it runs.
struct DesktopEntry {
  std::string path;
  std::string name;            // Name= of the [Desktop Entry] group
  std::string execName;        // last path component of the program Exec= starts
  std::string startupWmClass;  // StartupWMClass=, the window class its windows carry
};

// Parses one desktop entry; nothing unless it describes a visible-to-the-system
// application (Type=Application, not Hidden=true) with a Name.
std::optional<DesktopEntry> parseDesktopEntry(std::string path, std::string_view text);

// The entry for an application whose window class and executable name are
// given (either may be empty): an entry whose StartupWMClass names the class
// (or the executable) wins over one whose Exec names the executable (or the
// class); earlier entries win ties. Classes compare without letter case.
const DesktopEntry* matchDesktopEntry(const std::vector<DesktopEntry>& entries, std::string_view windowClass,
                                      std::string_view executableName);

// The desktop entries of the applications/ folders of the standard data
// directories (the user's own first). The folders are read again only when
// one of them has changed since the last call.
class DesktopEntries {
 public:
  explicit DesktopEntries(std::vector<std::string> folders);
  static std::vector<std::string> standardFolders();

  const std::vector<DesktopEntry>& entries();
  // The entries as last read, without looking at the folders.
  const std::vector<DesktopEntry>& current() const { return entries_; }

 private:
  std::vector<std::string> folders_;
  std::vector<std::timespec> seen_;
  bool loaded_ = false;
  std::vector<DesktopEntry> entries_;
};

}  // namespace kilvra::windowcontrol
