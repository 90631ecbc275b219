#pragma once

#include <map>
#include <string>

#include "common/channel/contract.h"

namespace kilvra::dictation {

// What the worker reports about the bundle that holds it, as read from its
// Info.plist by common/channel/info_plist.h.
using BundleInfo = channel::BundleInfo;

// The property list of the bundle whose Contents/MacOS holds this executable.
std::string ownInfoPlistPath();

// The six-key "ready" event; a missing value is the empty string.
std::map<std::string, std::string> readyEvent(const BundleInfo& bundle, long pid, long parentPid);

}  // namespace kilvra::dictation
