#include "dictation-worker/bundle_info.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <plist/plist.h>
#include <system_error>

namespace kilvra::dictation {

namespace {

// Property lists are small; a larger file is not a bundle's and is not read.
constexpr std::size_t largestPropertyList = 1 << 20;

std::optional<std::string> stringValue(plist_t dictionary, const char* key) {
  plist_t node = plist_dict_get_item(dictionary, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return std::nullopt;
  return std::string(text, length);
}

}  // namespace

std::string ownInfoPlistPath() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return (executable.parent_path().parent_path() / "Info.plist").string();
}

BundleInfo readBundleInfo(const std::string& infoPlistPath) {
  BundleInfo info;
  std::ifstream file(infoPlistPath, std::ios::binary);
  if (!file) return info;
  std::string bytes;
  bytes.resize(largestPropertyList + 1);
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bundleInfoFromBytes(bytes);
}

BundleInfo bundleInfoFromBytes(std::string_view bytes) {
  BundleInfo info;
  if (bytes.empty() || bytes.size() > largestPropertyList) return info;

  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return info;
  info.identifier = stringValue(root, "CFBundleIdentifier");
  info.speechUsage = stringValue(root, "NSSpeechRecognitionUsageDescription");
  info.microphoneUsage = stringValue(root, "NSMicrophoneUsageDescription");
  return info;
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
