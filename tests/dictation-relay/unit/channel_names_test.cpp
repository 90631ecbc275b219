/*
 * Checks two helpers: one derives the bundle's absolute path from the executable's own path, the
 * other builds the JSON text that reports a failed run.
 */
#include "dictation-relay/channel_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/output.h"

namespace kilvra::relay {
namespace {

TEST(ChannelNamesTest, TheBundleIsBesideTheExecutable) {
  EXPECT_EQ(bundleBeside("/opt/kilvra/bin/dictation-relay"), "/opt/kilvra/bin/Kilvra Dictation.app");
  // Directly under the root the parent is "/" itself, and the result must not start with two
  // slashes.
  EXPECT_EQ(bundleBeside("/dictation-relay"), "/Kilvra Dictation.app");
  // Never a bundle found through the working directory.
  EXPECT_EQ(bundleBeside(""), std::nullopt);
  EXPECT_EQ(bundleBeside("dictation-relay"), std::nullopt);
  EXPECT_EQ(bundleBeside("./bin/dictation-relay"), std::nullopt);
}

TEST(ChannelNamesTest, TheFinalEventHasExactlyStatusAndProblem) {
  auto event = finalEvent("Voice typing could not open its private connection.");
  ASSERT_TRUE(event);
  // A line feed inside the event would split it for a line-based reader.
  EXPECT_EQ(event->find('\n'), std::string::npos);
  EXPECT_EQ(parseJson(*event), (Json{{"status", "ended"}, {"problem", "Voice typing could not open its private connection."}}));
}

}  // namespace
}  // namespace kilvra::relay
