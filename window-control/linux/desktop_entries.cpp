/*
 * Finds the desktop entries below a list of folders and picks the one that fits a running
 * application. DesktopEntries::entries() compares the folders' modification times with those of
 * its last read; when they differ it walks the folders, parses the files whose ids have not come
 * up yet and rebuilds the stored list. Folder order therefore decides which of two entries with
 * one id is kept, and it sets the list order by which matchDesktopEntry breaks ties. That function
 * returns a pointer into the vector it was given, so a pointer into entries_ must not be used
 * after a later entries() call has reloaded the list.
 */
#include "window-control/linux/desktop_entries.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace kilvra::windowcontrol {

namespace {

constexpr std::size_t entrySizeLimit = 256 * 1024;

// Dropping a trailing carriage return lets files with CRLF line ends still match "[Desktop Entry]"
// and "true" exactly. The result is a view into the caller's text and lives no longer than that
// text.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. Only A
  // to Z are folded, so other bytes, UTF-8 sequences included, must match exactly, whatever the
  // locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string lastComponent(std::string_view path) {
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The program an Exec= line starts: its first word, skipping an "env" prefix
// with its NAME=value assignments, unquoted.
std::string programOf(std::string_view exec) {
  // For example, env LANG=C "/opt/My App/run" %U splits into env, LANG=C, /opt/My App/run and %U;
  // the first two are skipped and the result is run.
  std::vector<std::string> words;
  std::string word;
  // `any` records that a word has begun even while it is empty, so a quoted "" still counts as a
  // word.
  bool quoted = false, any = false;
  for (std::size_t i = 0; i < exec.size() && words.size() < 64; ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size()) word.push_back(exec[++i]);
      else if (c == '"') quoted = false;
      else word.push_back(c);
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ' || c == '\t') {
      if (any || !word.empty()) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any || !word.empty()) words.push_back(word);
  std::size_t at = 0;
  // Comparing the last component makes /usr/bin/env count as env too. Options that start with "-"
  // are skipped along with the assignments.
  if (at < words.size() && lastComponent(words[at]) == "env") {
    ++at;
    while (at < words.size() && (words[at].find('=') != std::string::npos || words[at].rfind("-", 0) == 0)) ++at;
  }
  return at < words.size() ? lastComponent(words[at]) : "";
}

std::optional<std::string> readEntryFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG check
  // then turns away whatever is not a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > entrySizeLimit) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  char buffer[8192];
  ssize_t got;
  // The file can grow after fstat, so the loop has its own bound; the text exceeds the limit by at
  // most one buffer.
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() <= entrySizeLimit) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return text;
}

// Desktop-file ids ("foo-bar.desktop" for applications/foo/bar.desktop) of
// one folder, sorted so that the result does not depend on directory order.
void collect(const std::string& folder, const std::string& prefix, int depth,
             std::vector<std::pair<std::string, std::string>>& files) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::pair<std::string, bool>> names;
  while (dirent* item = ::readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    bool folderItem = item->d_type == DT_DIR;
    // Some file systems report no type, and a link is reported as a link rather than as its
    // target, so stat settles both cases.
    if (item->d_type == DT_UNKNOWN || item->d_type == DT_LNK) {
      struct stat info;
      folderItem = ::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    names.emplace_back(name, folderItem);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& [name, isFolder] : names) {
    if (isFolder) {
      // The depth limit also ends the recursion when a linked folder leads back to one of its
      // parents.
      if (depth < 4) collect(folder + "/" + name, prefix + name + "-", depth + 1, files);
    } else if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
      files.emplace_back(prefix + name, folder + "/" + name);
    }
  }
}

std::timespec modified(const std::string& folder) {
  struct stat info;
  // A folder that cannot be examined gets a fixed stamp, so its absence alone causes no reload,
  // while its later appearance changes the stamp and does.
  if (::stat(folder.c_str(), &info) != 0) return std::timespec{-1, 0};
  return info.st_mtim;
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string path, std::string_view text) {
  DesktopEntry entry;
  entry.path = std::move(path);
  bool inMainGroup = false, application = false, hidden = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    auto end = text.find('\n', at);
    std::string_view line = trimmed(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    // After the last line `at` becomes text.size() + 1, which ends the loop even when the text has
    // no final newline.
    at = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = trimmed(line.substr(0, equals));
    std::string_view value = trimmed(line.substr(equals + 1));
    // Keys must match exactly, so a translated Name[de] does not replace Name. If a key is
    // repeated, its last value holds.
    if (key == "Type") application = value == "Application";
    else if (key == "Hidden") hidden = value == "true";
    else if (key == "Name") entry.name = std::string(value);
    else if (key == "Exec") entry.execName = programOf(value);
    else if (key == "StartupWMClass") entry.startupWmClass = std::string(value);
  }
  if (!application || hidden || entry.name.empty()) return std::nullopt;
  return entry;
}

const DesktopEntry* matchDesktopEntry(const std::vector<DesktopEntry>& entries, std::string_view windowClass,
                                      std::string_view executableName) {
  // Empty values are ruled out on both sides; otherwise an entry without StartupWMClass would
  // match an application without a class. Executable names, unlike classes, compare with letter
  // case.
  auto names = [&](std::string_view value) {
    return !value.empty() && ((!windowClass.empty() && sameIgnoringCase(value, windowClass)) ||
                              (!executableName.empty() && value == executableName));
  };
  for (const auto& entry : entries) {
    if (names(entry.startupWmClass)) return &entry;
  }
  for (const auto& entry : entries) {
    if (names(entry.execName)) return &entry;
  }
  return nullptr;
}

DesktopEntries::DesktopEntries(std::vector<std::string> folders) : folders_(std::move(folders)) {}

std::vector<std::string> DesktopEntries::standardFolders() {
  // The freedesktop.org defaults, with the user's own data folder taken from
  // the account database, and the folders where Flatpak and Snap export
  // their applications' entries.
  std::vector<std::string> folders;
  if (passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) {
    std::string home = account->pw_dir;
    folders.push_back(home + "/.local/share/applications");
    folders.push_back(home + "/.local/share/flatpak/exports/share/applications");
  }
  folders.push_back("/var/lib/flatpak/exports/share/applications");
  folders.push_back("/usr/local/share/applications");
  folders.push_back("/usr/share/applications");
  folders.push_back("/var/lib/snapd/desktop/applications");
  return folders;
}

const std::vector<DesktopEntry>& DesktopEntries::entries() {
  // The stamps are taken before the folders are read, so a change made to one of them during the
  // read differs from the stored stamp and leads to another read on the next call.
  std::vector<std::timespec> now;
  for (const auto& folder : folders_) now.push_back(modified(folder));
  bool same = loaded_ && std::equal(now.begin(), now.end(), seen_.begin(), seen_.end(), [](auto a, auto b) {
                return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
              });
  if (same) return entries_;
  entries_.clear();
  std::set<std::string> ids;
  for (const auto& folder : folders_) {
    std::vector<std::pair<std::string, std::string>> files;
    collect(folder, "", 0, files);
    for (const auto& [id, path] : files) {
      // An entry of an earlier folder hides one with the same id in a later one.
      if (!ids.insert(id).second) continue;
      // The id is already taken at this point, so an earlier folder's entry hides later ones even
      // if it cannot be read or is rejected. A Hidden=true entry in the user's folder thus removes
      // the system's entry of the same id.
      auto text = readEntryFile(path);
      if (!text) continue;
      if (auto entry = parseDesktopEntry(path, *text)) entries_.push_back(std::move(*entry));
    }
  }
  seen_ = std::move(now);
  loaded_ = true;
  return entries_;
}

}  // namespace kilvra::windowcontrol
