#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kilvra::dictation {

// What the worker reports about the bundle that holds it.
struct BundleInfo {
  std::optional<std::string> identifier;
  std::optional<std::string> speechUsage;      // NSSpeechRecognitionUsageDescription
  std::optional<std::string> microphoneUsage;  // NSMicrophoneUsageDescription
};

// The property list of the bundle whose Contents/MacOS holds this executable.
std::string ownInfoPlistPath();

// Reads the keys from an XML or binary property list; a missing, unreadable
// or oddly typed value is left empty.
BundleInfo readBundleInfo(const std::string& infoPlistPath);

// The same keys from the bytes of a property list.
BundleInfo bundleInfoFromBytes(std::string_view bytes);

// The six-key "ready" event; a missing value is the empty string.
std::map<std::string, std::string> readyEvent(const BundleInfo& bundle, long pid, long parentPid);

}  // namespace kilvra::dictation
