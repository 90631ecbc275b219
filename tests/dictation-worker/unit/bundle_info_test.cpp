#include "dictation-worker/bundle_info.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "common/uuid.h"

namespace kilvra::dictation {
namespace {

TEST(BundleInfoTest, ReadsTheShippedPropertyList) {
  BundleInfo info = readBundleInfo(KILVRA_SOURCE_DIR "/dictation-worker/Info.plist");
  EXPECT_EQ(info.identifier, "app.kilvra.desktop.dictation");
  EXPECT_EQ(info.microphoneUsage, "Kilvra uses your microphone to type the words you speak.");
  EXPECT_EQ(info.speechUsage, "Kilvra transcribes your speech on this Mac into your message draft.");
}

TEST(BundleInfoTest, MissingOrOddlyTypedValuesBecomeEmptyStringsInTheReadyEvent) {
  std::string path = "/tmp/kilvra-worker-unit-" + newUuid() + ".plist";
  std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      << "<key>NSMicrophoneUsageDescription</key><integer>3</integer>"
                      << "<key>NSSpeechRecognitionUsageDescription</key><string>Listen.</string>"
                      << "</dict></plist>\n";
  BundleInfo info = readBundleInfo(path);
  std::filesystem::remove(path);
  EXPECT_EQ(readyEvent(info, 1234, 1),
            (std::map<std::string, std::string>{{"status", "ready"},
                                                {"bundleIdentifier", ""},
                                                {"speechUsage", "Listen."},
                                                {"microphoneUsage", ""},
                                                {"pid", "1234"},
                                                {"parentPid", "1"}}));
  EXPECT_EQ(readyEvent(readBundleInfo("/nonexistent/Info.plist"), 7, 8).size(), 6u);
}

}  // namespace
}  // namespace kilvra::dictation
