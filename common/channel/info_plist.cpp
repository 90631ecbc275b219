/*
 * Reads a bundle's property list into four optional strings. readBundleInfo loads the file and
 * hands its bytes to bundleInfoFromBytes, so both ways in share one size limit and the same type
 * checks.
 */
#include "common/channel/info_plist.h"

#include <fstream>
#include <memory>
#include <plist/plist.h>

namespace kilvra::channel {

namespace {

// Property lists are small; a larger file is not a bundle's and is not read.
constexpr std::size_t largestPropertyList = 1 << 20;

// The node and its text belong to the dictionary, so the text is copied and the result outlives
// the tree.
std::optional<std::string> stringValue(plist_t dictionary, const char* key) {
  plist_t node = plist_dict_get_item(dictionary, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  if (!text) return std::nullopt;
  return std::string(text, length);
}

}  // namespace

BundleInfo readBundleInfo(const std::string& infoPlistPath) {
  std::ifstream file(infoPlistPath, std::ios::binary);
  if (!file) return {};
  // Room for one byte over the limit: a larger file then arrives as 1 MiB + 1 bytes and is refused
  // below, instead of being parsed cut short.
  std::string bytes(largestPropertyList + 1, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bundleInfoFromBytes(bytes);
}

BundleInfo bundleInfoFromBytes(std::string_view bytes) {
  BundleInfo info;
  if (bytes.empty() || bytes.size() > largestPropertyList) return info;

  plist_t root = nullptr;
#ifdef KILVRA_PLIST_REPORTS_FORMAT
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root, nullptr);
#else
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
#endif
  // Frees the tree on every return path; a null root is left alone.
  std::unique_ptr<void, void (*)(plist_t)> owner(root, plist_free);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return info;
  info.identifier = stringValue(root, "CFBundleIdentifier");
  info.executable = stringValue(root, "CFBundleExecutable");
  info.speechUsage = stringValue(root, "NSSpeechRecognitionUsageDescription");
  info.microphoneUsage = stringValue(root, "NSMicrophoneUsageDescription");
  return info;
}

}  // namespace kilvra::channel
