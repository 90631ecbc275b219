/*
 * Checks which executable name bundleExecutable takes from a bundle's Contents/Info.plist. The
 * fixture builds a bundle directory under a unique root in /tmp, and the tests compare the answer
 * for various property lists, with nullopt meaning that no name was accepted.
 */
#include "dictation-relay/posix_spawn_launcher.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "common/uuid.h"

namespace kilvra::relay {
namespace {

class BundleExecutableTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(bundle + "/Contents"); }
  void TearDown() override { std::filesystem::remove_all(root); }
  void writePlist(const std::string& body) {
    // The temporary stream closes at the end of the statement, so the text is on file before the
    // caller reads it; opening truncates, so each case replaces the one before.
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" << body << "</dict></plist>\n";
  }
  // Must stay declared before bundle, whose initializer reads it.
  std::string root = "/tmp/kilvra-relay-unit-" + newUuid();
  std::string bundle = root + "/Kilvra Dictation.app";
};

TEST_F(BundleExecutableTest, NamesAPlainFileOnly) {
  struct Case {
    std::string body;
    std::optional<std::string> expected;
  };
  // Only a single path component passes: "../../../bin/sh" and "/bin/sh" would lead out of the
  // bundle, and ".." is a directory.
  for (const Case& c : std::vector<Case>{
           {"<key>CFBundleExecutable</key><string>kilvra-dictation-worker</string>", "kilvra-dictation-worker"},
           {"<key>CFBundleExecutable</key><string>../../../bin/sh</string>", std::nullopt},
           {"<key>CFBundleExecutable</key><string>/bin/sh</string>", std::nullopt},
           {"<key>CFBundleExecutable</key><string>..</string>", std::nullopt},
           {"<key>CFBundleExecutable</key><string></string>", std::nullopt},
           {"<key>CFBundleExecutable</key><true/>", std::nullopt},
           {"<key>CFBundleName</key><string>Kilvra Dictation</string>", std::nullopt},
       }) {
    writePlist(c.body);
    EXPECT_EQ(bundleExecutable(bundle), c.expected) << c.body;
  }
}

TEST_F(BundleExecutableTest, AMissingOrUnreadablePropertyListNamesNothing) {
  // SetUp makes only the Contents directory, so no list exists yet.
  EXPECT_EQ(bundleExecutable(bundle), std::nullopt);
  std::ofstream(bundle + "/Contents/Info.plist") << "not a property list";
  EXPECT_EQ(bundleExecutable(bundle), std::nullopt);
}

}  // namespace
}  // namespace kilvra::relay
