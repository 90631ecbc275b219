/*
 * Checks the property list reader against the real file in the source tree, a small file written
 * on the spot and a path that does not exist. Values are optional, so a gap shows as an empty
 * field instead of an error.
 */
#include "common/channel/info_plist.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "common/uuid.h"

namespace kilvra::channel {
namespace {

TEST(BundleInfoTest, ReadsTheShippedPropertyList) {
  BundleInfo info = readBundleInfo(KILVRA_SOURCE_DIR "/dictation-worker/Info.plist");
  EXPECT_EQ(info.identifier, "app.kilvra.desktop.dictation");
  EXPECT_EQ(info.executable, "kilvra-dictation-worker");
  EXPECT_EQ(info.microphoneUsage, "Kilvra uses your microphone to type the words you speak.");
  EXPECT_EQ(info.speechUsage, "Kilvra transcribes your speech on this Mac into your message draft.");
}

TEST(BundleInfoTest, MissingOrOddlyTypedValuesAreLeftEmpty) {
  std::string path = "/tmp/kilvra-worker-unit-" + newUuid() + ".plist";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is read.
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      << "<key>NSMicrophoneUsageDescription</key><integer>3</integer>"
                      << "<key>NSSpeechRecognitionUsageDescription</key><string>Listen.</string>"
                      << "</dict></plist>\n";
  BundleInfo info = readBundleInfo(path);
  std::filesystem::remove(path);
  EXPECT_EQ(info.identifier, std::nullopt);
  EXPECT_EQ(info.executable, std::nullopt);
  EXPECT_EQ(info.speechUsage, "Listen.");
  // The integer 3 is not turned into text, and it does not keep the string after it from being
  // read.
  EXPECT_EQ(info.microphoneUsage, std::nullopt);
  BundleInfo missing = readBundleInfo("/nonexistent/Info.plist");
  // Tests presence, so even an empty string in a field would fail here.
  EXPECT_FALSE(missing.identifier || missing.executable || missing.speechUsage || missing.microphoneUsage);
}

}  // namespace
}  // namespace kilvra::channel
