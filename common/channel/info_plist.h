#pragma once

// The worker bundle's Contents/Info.plist (XML or binary), read with
// libplist into a BundleInfo (contract.h). A file over 1 MiB is not a
// bundle's and is not read; a missing, unreadable or oddly typed value is
// left empty.

#include <string>
#include <string_view>

#include "common/channel/contract.h"

namespace kilvra::channel {

BundleInfo readBundleInfo(const std::string& infoPlistPath);

// The same keys from the bytes of a property list.
BundleInfo bundleInfoFromBytes(std::string_view bytes);

}  // namespace kilvra::channel
