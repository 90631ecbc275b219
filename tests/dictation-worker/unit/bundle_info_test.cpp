/*
 * Checks that the ready event made from a BundleInfo carries six string entries, with unset values
 * as empty strings and both process ids as decimal text.
 */
#include "dictation-worker/bundle_info.h"

#include <gtest/gtest.h>

namespace kilvra::dictation {
namespace {

TEST(BundleInfoTest, MissingValuesBecomeEmptyStringsInTheReadyEvent) {
  BundleInfo info;
  info.speechUsage = "Listen.";
  EXPECT_EQ(readyEvent(info, 1234, 1),
            (std::map<std::string, std::string>{{"status", "ready"},
                                                {"bundleIdentifier", ""},
                                                {"speechUsage", "Listen."},
                                                {"microphoneUsage", ""},
                                                {"pid", "1234"},
                                                {"parentPid", "1"}}));
  // With nothing set, no key is dropped.
  EXPECT_EQ(readyEvent(BundleInfo{}, 7, 8).size(), 6u);
}

}  // namespace
}  // namespace kilvra::dictation
