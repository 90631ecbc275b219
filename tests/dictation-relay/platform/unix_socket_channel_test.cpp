// The directory handling of the Linux channel against the real file system:
// these are the guarantees that keep another local user out.
#include "dictation-relay/unix_socket_channel.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/uuid.h"

namespace kilvra::relay {
namespace {

// Paths from freshPath are deleted after each test, even when an ASSERT returned early, because
// gtest still runs TearDown.
class UnixSocketChannelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // rm removes a symbolic link itself, not its target, and -f accepts paths that were never
    // created or are already gone.
    for (auto& path : cleanup) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string freshPath() {
    // Only a name is reserved here; nothing is created on disk.
    cleanup.push_back("/tmp/kilvra-relay-unit-" + newUuid());
    return cleanup.back();
  }
  static mode_t modeOf(const std::string& path) {
    // lstat reports on a link itself, which the S_ISLNK check on the planted link depends on.
    struct stat status{};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
  }
  std::vector<std::string> cleanup;
  UnixSocketChannel channel{-1, -1};
};

TEST_F(UnixSocketChannelTest, MakesADirectoryOfMode0700WhateverTheUmask) {
  // mkdir clears the umask bits from the mode it is given: under 0777, 0700 would come out as
  // 0000, while under 0 any excess bits requested would remain visible.
  for (mode_t mask : {mode_t(0), mode_t(022), mode_t(0777)}) {
    mode_t previous = umask(mask);
    std::string path = freshPath();
    bool created = channel.createDirectory(path);
    // The umask belongs to the whole process, so it is restored before an ASSERT can leave the
    // test.
    umask(previous);
    ASSERT_TRUE(created) << std::oct << mask;
    EXPECT_TRUE(S_ISDIR(modeOf(path)));
    EXPECT_EQ(modeOf(path) & 07777, 0700u) << std::oct << mask;
  }
}

TEST_F(UnixSocketChannelTest, RefusesAnExistingDirectoryAPlantedLinkAndAMissingParent) {
  // Modes are set with chmod, so that they do not depend on the umask the tests run under.
  std::string existing = freshPath();
  ASSERT_EQ(mkdir(existing.c_str(), 0700), 0);
  // 0757 differs from the 0700 of a new directory, so a mode changed by the refused call would
  // show.
  ASSERT_EQ(chmod(existing.c_str(), 0757), 0);
  EXPECT_FALSE(channel.createDirectory(existing));
  EXPECT_EQ(modeOf(existing) & 07777, 0757u) << "the existing directory is not taken over";

  std::string target = freshPath();
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(chmod(target.c_str(), 0755), 0);
  std::string planted = freshPath();
  ASSERT_EQ(symlink(target.c_str(), planted.c_str()), 0);
  EXPECT_FALSE(channel.createDirectory(planted));
  EXPECT_TRUE(S_ISLNK(modeOf(planted)));
  EXPECT_EQ(modeOf(target) & 0777, 0755u);

  std::string dangling = freshPath();
  std::string nowhere = freshPath();
  ASSERT_EQ(symlink(nowhere.c_str(), dangling.c_str()), 0);
  EXPECT_FALSE(channel.createDirectory(dangling));
  EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "mkdir must not follow a dangling link";

  // The parent is a fresh name that does not exist, so this fails unless parents are created too.
  EXPECT_FALSE(channel.createDirectory(freshPath() + "/inner"));
}

TEST_F(UnixSocketChannelTest, RemovalTakesTheDirectoryButNeverFollowsALinkInsideIt) {
  std::string outside = freshPath();
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  std::ofstream(outside + "/keep") << "precious";

  std::string directory = freshPath();
  ASSERT_TRUE(channel.createDirectory(directory));
  // Links sit at two depths, one to a directory and one to a file in a subdirectory; following the
  // first while deleting would take keep with it.
  ASSERT_EQ(symlink(outside.c_str(), (directory + "/channel").c_str()), 0);
  ASSERT_EQ(mkdir((directory + "/inner").c_str(), 0700), 0);
  ASSERT_EQ(symlink((outside + "/keep").c_str(), (directory + "/inner/link").c_str()), 0);
  channel.removeDirectory(directory);

  EXPECT_NE(access(directory.c_str(), F_OK), 0);
  EXPECT_EQ(access((outside + "/keep").c_str(), F_OK), 0);
}

TEST_F(UnixSocketChannelTest, RemovalOfALinkLeavesItsTargetAlone) {
  std::string target = freshPath();
  ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
  std::ofstream(target + "/keep") << "precious";
  std::string link = freshPath();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  channel.removeDirectory(link);
  // Only the target's content is checked; whether the link itself remains is left open.
  EXPECT_EQ(access((target + "/keep").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace kilvra::relay
