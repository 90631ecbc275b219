/*
 * Checks how paths become Unix socket addresses and which peers count as the same user. Both
 * address builders stop at 103 path bytes, while only the channel's builder also demands a fixed
 * prefix.
 */
#include "common/channel/contract.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

namespace kilvra::channel {
namespace {

// "/tmp/kilvra-voice-" and a name, padded to exactly `length` bytes.
std::string pathOfLength(std::size_t length) {
  // `length` must be at least 26, the 18 bytes of the prefix plus the 8 of "/channel"; a smaller
  // value would wrap the unsigned subtraction. For 103 it leaves 77 letters.
  std::string path = "/tmp/kilvra-voice-";
  path += std::string(length - path.size() - 8, 'A');
  path += "/channel";
  return path;
}

TEST(ChannelAddressTest, HoldsThePathAndZerosInAFamilyOneAddress) {
  std::string path = "/tmp/kilvra-voice-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9/channel";
  auto address = channelAddress(path);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->sun_family, AF_UNIX);
  EXPECT_EQ(std::string(address->sun_path), path);
  // Starts right after the path, so the terminating zero is checked along with the unused tail.
  for (std::size_t i = path.size(); i < sizeof address->sun_path; ++i) EXPECT_EQ(address->sun_path[i], 0) << i;
}

TEST(ChannelAddressTest, AcceptsAt103BytesAndRefuses104) {
  EXPECT_TRUE(channelAddress(pathOfLength(103)));
  EXPECT_FALSE(channelAddress(pathOfLength(104)));
  EXPECT_FALSE(channelAddress(pathOfLength(107))) << "fits Linux's own field but not the channel's capacity";
}

TEST(ChannelAddressTest, ThePrefixIsComparedLiterally) {
  // Spellings that a file system could resolve to the same directory are refused as well, since no
  // path is normalised before the comparison.
  for (const std::string path : {"/private/tmp/kilvra-voice-A/channel", "/tmp/./kilvra-voice-A/channel",
                                 "//tmp/kilvra-voice-A/channel", "/tmp/kilvra-voice", "/TMP/kilvra-voice-A/channel",
                                 "tmp/kilvra-voice-A/channel", "/tmp/kilvra-Voice-A/channel", ""}) {
    EXPECT_FALSE(channelAddress(path)) << path;
  }
  // The bare prefix passes: nothing is required after it.
  EXPECT_TRUE(channelAddress("/tmp/kilvra-voice-"));
}

TEST(ChannelAddressTest, TheListenerAddressHoldsAtMost103PathBytesAndAZero) {
  std::string fits = "/tmp/" + std::string(98, 'a');
  ASSERT_EQ(fits.size(), 103u);
  auto address = socketAddress(fits);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->sun_family, AF_UNIX);
  EXPECT_EQ(std::string(address->sun_path), fits);
  for (std::size_t i = fits.size(); i < sizeof address->sun_path; ++i) EXPECT_EQ(address->sun_path[i], 0) << i;
  // One byte more makes 104. The path that fits has no voice prefix, so length alone decides here.
  EXPECT_FALSE(socketAddress(fits + "b"));
}

TEST(SameUserTest, OnlyAKnownPeerOfTheSameUserPasses) {
  // The second number of the peer is its user, compared with the last argument; the first is the
  // same in every case.
  EXPECT_TRUE(sameUser(Peer{1234, 1000}, 1000));
  EXPECT_FALSE(sameUser(Peer{1234, 1001}, 1000));
  EXPECT_FALSE(sameUser(Peer{1234, 0}, 1000)) << "root is another user too";
  EXPECT_FALSE(sameUser(std::nullopt, 1000)) << "a peer the kernel would not name";
}

}  // namespace
}  // namespace kilvra::channel
