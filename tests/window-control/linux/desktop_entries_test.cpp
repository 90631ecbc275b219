/*
 * Covers the way from desktop files on disk to the entry chosen for a window. parseDesktopEntry
 * turns one file's text into an entry or rejects it, matchDesktopEntry picks from a list by window
 * class and executable name, and DesktopEntries gathers entries from folders in order of
 * precedence. The order of the list matters to matching, since the earlier entry wins a tie. The
 * folder test works on real files in a temporary folder and changes them between two reads.
 */
#include "window-control/linux/desktop_entries.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>


namespace kilvra::windowcontrol {
namespace {

// The Exec line must lose its env prefix, the variable assignment, the quotes around a path with a
// space, and the folders, leaving "editor". The translated name and the action group's keys must
// not overwrite the main ones.
TEST(DesktopEntry, ReadsNameExecAndWindowClassOfTheMainGroupOnly) {
  auto entry = parseDesktopEntry("/x/org.example.Editor.desktop", R"(# comment
[Desktop Entry]
Type=Application
Name = Example Editor
Name[de]=Beispiel
Exec=env GDK_BACKEND=x11 "/opt/Example Editor/editor" --new-window %F
StartupWMClass=Example-editor

[Desktop Action new]
Name=New Window
Exec=other
)");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->path, "/x/org.example.Editor.desktop");
  EXPECT_EQ(entry->name, "Example Editor");
  EXPECT_EQ(entry->execName, "editor");
  EXPECT_EQ(entry->startupWmClass, "Example-editor");
}

TEST(DesktopEntry, OnlyNamedApplicationsThatAreNotHidden) {
  EXPECT_FALSE(parseDesktopEntry("a", "[Desktop Entry]\nType=Link\nName=A\n"));
  EXPECT_FALSE(parseDesktopEntry("a", "[Desktop Entry]\nType=Application\nName=A\nHidden=true\n"));
  EXPECT_FALSE(parseDesktopEntry("a", "[Desktop Entry]\nType=Application\n"));
  EXPECT_FALSE(parseDesktopEntry("a", "[Other]\nType=Application\nName=A\n"));
  // Carriage returns must not end up in the values, or "Application\r" would fail the type check.
  // NoDisplay, unlike Hidden, does not reject an entry.
  EXPECT_TRUE(parseDesktopEntry("a", "[Desktop Entry]\r\nType=Application\r\nName=A\r\nNoDisplay=true\r\n"));
}

TEST(DesktopEntry, WindowClassBeatsExecNameAndEarlierEntriesWinTies) {
  // The order is part of the test: Runner stands before XTerm with the same Exec name, and Later
  // repeats XTerm's class and Exec name.
  std::vector<DesktopEntry> entries = {
      {"/a/uxterm.desktop", "UXTerm", "uxterm", "UXTerm"},
      {"/a/runner.desktop", "Runner", "xterm", ""},
      {"/a/xterm.desktop", "XTerm", "xterm", "XTerm"},
      {"/a/later-xterm.desktop", "Later", "xterm", "XTerm"},
      {"/a/tool.desktop", "Tool", "tool", ""},
  };
  struct Case {
    const char* windowClass;
    const char* executable;
    const char* path;  // nullptr: no entry
  };
  // In the first row Runner matches the executable earlier in the list, but XTerm's class match
  // still wins. With an empty class only the Exec name counts, so the third row goes to Runner.
  const Case cases[] = {
      {"XTerm", "xterm", "/a/xterm.desktop"},
      {"xterm", "", "/a/xterm.desktop"},          // classes compare without letter case
      {"", "xterm", "/a/runner.desktop"},         // StartupWMClass is a window class, not a program
      {"Tool", "tool-bin", "/a/tool.desktop"},    // Exec name matches the class
      {"", "tool", "/a/tool.desktop"},
      {"", "Tool", nullptr},                      // executables compare exactly
      {"Unknown", "unknown", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    const DesktopEntry* entry = matchDesktopEntry(entries, c.windowClass, c.executable);
    if (!c.path) {
      EXPECT_EQ(entry, nullptr) << c.windowClass << "/" << c.executable;
    } else {
      ASSERT_NE(entry, nullptr) << c.windowClass << "/" << c.executable;
      EXPECT_EQ(entry->path, c.path);
    }
  }
}

TEST(DesktopEntry, FoldersAreSearchedInOrderAndReadAgainWhenTheyChange) {
  namespace fs = std::filesystem;
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folders.
  fs::path root = fs::temp_directory_path() / ("kilvra-entries-" + std::to_string(::getpid()));
  fs::create_directories(root / "user");
  fs::create_directories(root / "system" / "vendor");
  auto write = [](const fs::path& path, const std::string& name, const std::string& exec) {
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // index reads it.
    std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n";
  };
  write(root / "user" / "tool.desktop", "Own Tool", "tool");
  write(root / "system" / "tool.desktop", "System Tool", "tool");
  write(root / "system" / "vendor" / "viewer.desktop", "Viewer", "viewer");
  // The content would parse as an entry, so only the file's name can keep it out.
  write(root / "system" / "notes.txt", "Not an entry", "notes");
  // The missing folder in the middle must not stop the search before the system folder.
  DesktopEntries index({(root / "user").string(), (root / "missing").string(), (root / "system").string()});
  std::vector<std::string> names;
  for (const auto& entry : index.entries()) names.push_back(entry.name);
  // The user's tool.desktop displaces the system's file of the same name, and the viewer is found
  // in a subfolder.
  EXPECT_EQ(names, (std::vector<std::string>{"Own Tool", "Viewer"}));

  // The folder's time, not the clock's resolution, tells the index to read
  // it again: move it on by a minute rather than rely on the removal.
  const auto stamp = fs::last_write_time(root / "user");
  // The removal also changes the folder's time, which is why the stamp is taken before it.
  fs::remove(root / "user" / "tool.desktop");
  fs::last_write_time(root / "user", stamp + std::chrono::minutes(1));
  names.clear();
  for (const auto& entry : index.entries()) names.push_back(entry.name);
  // With the user's file gone, the system's tool.desktop comes into view through the same index
  // object.
  EXPECT_EQ(names, (std::vector<std::string>{"System Tool", "Viewer"}));
  fs::remove_all(root);
}

}  // namespace
}  // namespace kilvra::windowcontrol
