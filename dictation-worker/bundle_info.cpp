/*
 * Finds the running executable's Info.plist through /proc and builds the ready event from bundle
 * values the caller passes in.
 */
#include "dictation-worker/bundle_info.h"

#include <filesystem>
#include <system_error>

namespace kilvra::dictation {

std::string ownInfoPlistPath() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // The first parent_path drops the file name, the second MacOS: /b/Contents/MacOS/x gives
  // /b/Contents/Info.plist.
  return (executable.parent_path().parent_path() / "Info.plist").string();
}

std::map<std::string, std::string> readyEvent(const BundleInfo& bundle, long pid, long parentPid) {
  return {
      {"status", "ready"},
      {"bundleIdentifier", bundle.identifier.value_or("")},
      {"speechUsage", bundle.speechUsage.value_or("")},
      {"microphoneUsage", bundle.microphoneUsage.value_or("")},
      {"pid", std::to_string(pid)},
      {"parentPid", std::to_string(parentPid)},
  };
}

}  // namespace kilvra::dictation
