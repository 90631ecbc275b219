/*
 * Runs the dictation-relay program as a host would, writing speech to its input as JSON lines and
 * reading back one JSON event per line. A test normally waits for "listening" before it sends
 * audio, then finishes with "stop", "abort", a bad chunk or the end of input. It collects the
 * events up to the one that ends the run and checks their order and the exit status. Problems
 * found in the audio or the language arrive as an "ended" event with status 0.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <unistd.h>

#include "tests/dictation-worker/e2e/speech_audio.h"

namespace kilvra::dictation::testing {
namespace {

using kilvra::testing::programPath;

const Json listening = Json{{"status", "listening"}};
const Json stopping = Json{{"status", "stopping"}};
// Events are compared as whole objects, so an "ended" that also carries a "problem" does not equal
// this one.
const Json ended = Json{{"status", "ended"}};

// Counts runs of characters other than the space, so repeated, leading or trailing spaces add
// nothing: " thank  you " gives 2.
std::size_t wordCount(const std::string& text) {
  std::size_t words = 0;
  bool inWord = false;
  for (char c : text) {
    if (c != ' ' && !inWord) ++words;
    inWord = c != ' ';
  }
  return words;
}

// The parameter is the sample rate. It is used to make the audio, to tell the relay what to expect
// and to pace the sending.
class HostAudioTest : public ::testing::TestWithParam<int> {};

// Speech sent through the relay as a host would: "listening", a growing
// transcript while the audio flows, then "stopping", the final words and "ended".
TEST_P(HostAudioTest, SpeechSentAsChunksIsTranscribed) {
  const int rate = GetParam();
  TemporaryDirectory directory;
  const std::string pcm =
      speechPcm(directory, "Please call me back tomorrow morning. Thank you very much for your help.", rate);

  ChildProcess relay({programPath("dictation-relay"), "en-US", "--audio", std::to_string(rate)});
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), listening);
  sendInRealTime(relay, pcm, rate);
  // Waiting for the whole sentence before "stop" means that the transcript grew from the audio
  // alone and was not completed by the stop.
  std::vector<Json> events = eventsUntilText(relay, "please call me back tomorrow morning thank you very much for your help");
  ASSERT_TRUE(relay.writeLine("stop"));
  std::vector<Json> rest = eventsUntilEnded(relay);
  events.insert(events.end(), rest.begin(), rest.end());

  auto stop = std::find(events.begin(), events.end(), stopping);
  ASSERT_NE(stop, events.end());
  // Only events before "stopping" are taken, which keeps the final text out of the partial ones.
  std::vector<std::string> partials = texts({events.begin(), stop});
  ASSERT_GE(partials.size(), 3u);
  // Just the first and last partial are compared, so one in between may be shorter than its
  // predecessor.
  EXPECT_LT(wordCount(partials.front()), wordCount(partials.back()));

  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), ended);
  EXPECT_EQ(events[events.size() - 2],
            (Json{{"text", "please call me back tomorrow morning thank you very much for your help"}}));
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.errorOutput(), "");
}

INSTANTIATE_TEST_SUITE_P(Rates, HostAudioTest, ::testing::Values(16000, 22050, 48000));

// The channel directory of a running relay: the one holding the socket it listens on.
std::string channelDirectoryOf(pid_t relay) {
  namespace fs = std::filesystem;
  // The kernel shows a socket descriptor as a link such as "socket:[12345]". Skipping 8 characters
  // and taking 14 - 9 = 5 leaves the inode "12345", which is then looked up in the system's table
  // of Unix sockets.
  std::set<std::string> inodes;
  std::error_code error;
  for (auto& entry : fs::directory_iterator("/proc/" + std::to_string(relay) + "/fd", error)) {
    // A descriptor may close between being listed and being read. Such an entry is skipped and the
    // search goes on.
    std::error_code unreadable;
    std::string target = fs::read_symlink(entry.path(), unreadable).string();
    if (!unreadable && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/net/unix");
  std::string row;
  // Sockets without a path have too few fields and fail the extraction. The table's heading row
  // drops out because the word in its inode column is not in the set.
  while (std::getline(table, row)) {
    std::istringstream fields(row);
    std::string num, refs, protocol, flags, type, state, inode, path;
    if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path && inodes.count(inode) &&
        path.rfind("/tmp/kilvra-voice-", 0) == 0) {
      // Cuts off the socket's own name, leaving the directory that holds it.
      return path.substr(0, path.rfind('/'));
    }
  }
  return {};
}

// A host transcribing a recorded clip: every audio line and "stop" written
// at once and its input closed straight after. The worker still answers all
// of it through the relay: the final text, then "ended".
TEST(HostAudio, AudioStopAndEndOfInputAtOnceStillGiveTheFinalText) {
  TemporaryDirectory directory;
  const std::string pcm = speechPcm(directory, "Thank you very much.", 16000, 0.5);
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--audio", "16000"});
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), listening);
  // Must be looked up while the relay is running, because its descriptors are gone once it exits.
  const std::string channel = channelDirectoryOf(relay.pid());
  ASSERT_FALSE(channel.empty());
  std::string everything;
  // The last piece may be shorter, as substr stops at the end: 70,000 bytes give pieces of 32,000,
  // 32,000 and 6,000.
  for (std::size_t offset = 0; offset < pcm.size(); offset += 32'000) {
    everything += audioChunkLine(pcm.substr(offset, 32'000)) + "\n";
  }
  // One write carries everything, so "stop" and the end of input can reach the relay long before
  // the audio has been transcribed.
  ASSERT_TRUE(relay.write(everything + "stop\n"));
  relay.closeInput();
  std::vector<Json> events = eventsUntilEnded(relay);
  ASSERT_GE(events.size(), 3u);
  EXPECT_NE(std::find(events.begin(), events.end(), stopping), events.end());
  EXPECT_EQ(events[events.size() - 2], (Json{{"text", "thank you very much"}}));
  EXPECT_EQ(events.back(), ended);
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");
  // access() fails once the directory has been removed, which is the result wanted here.
  EXPECT_NE(access(channel.c_str(), F_OK), 0) << channel << " was left behind";
}

TEST(HostAudio, AbortEndsAtOnceWithoutAFinalText) {
  TemporaryDirectory directory;
  const std::string pcm = speechPcm(directory, "The weather is nice today.", 16000);
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--audio", "16000"});
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), listening);
  ASSERT_TRUE(relay.writeLine(audioChunkLine(pcm.substr(0, 32000))));
  ASSERT_TRUE(relay.writeLine("abort"));
  std::vector<Json> events = eventsUntilEnded(relay);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), ended);
  // "stopping" belongs to the orderly stop, so its absence shows that "abort" took the other way
  // out. Partial texts before the end are not ruled out.
  EXPECT_EQ(std::find(events.begin(), events.end(), stopping), events.end());
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.errorOutput(), "");
}

TEST(HostAudio, ABadChunkEndsTheRunWithTheProblem) {
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--audio", "16000"});
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), listening);
  // Base64 comes in groups of four characters, so three without padding are not a valid chunk.
  ASSERT_TRUE(relay.writeLine(R"({"audio":"AAA"})"));
  EXPECT_EQ(eventsUntilEnded(relay),
            std::vector<Json>{(Json{{"status", "ended"}, {"problem", "Invalid or out-of-order audio chunk."}})});
  // The worker reported this problem over a working channel, so the relay still exits with 0.
  EXPECT_EQ(relay.wait(10s), 0);
}

TEST(HostAudio, ALocaleWithoutARecognizerEndsBeforeListening) {
  // "listening" is not awaited, because the event with the problem must be the very first one.
  ChildProcess relay({programPath("dictation-relay"), "fr-FR", "--audio", "16000"});
  EXPECT_EQ(eventsUntilEnded(relay),
            std::vector<Json>{(Json{{"status", "ended"},
                                    {"problem",
                                     "On-device voice typing is unavailable for this Mac\u2019s language. Try "
                                     "another system language."}})});
  EXPECT_EQ(relay.wait(10s), 0);
}

// A host that ends its lines with CR LF: "stop\r\n" is the orderly stop and
// the transcript still arrives before the end.
TEST(HostAudio, StopEndedByCarriageReturnLineFeedStillGivesTheTranscript) {
  TemporaryDirectory directory;
  const std::string pcm = speechPcm(directory, "Thank you very much for your help.", 16000);
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--audio", "16000"});
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), listening);
  for (std::size_t offset = 0; offset < pcm.size(); offset += 32'000) {
    // Uses write() rather than writeLine() so that the test sets the line ending itself; the audio
    // lines carry the carriage return too.
    ASSERT_TRUE(relay.write(audioChunkLine(pcm.substr(offset, 32'000)) + "\r\n"));
  }
  std::vector<Json> events = eventsUntilText(relay, "thank you very much for your help");
  ASSERT_TRUE(relay.write("stop\r\n"));
  std::vector<Json> rest = eventsUntilEnded(relay);
  events.insert(events.end(), rest.begin(), rest.end());
  ASSERT_GE(events.size(), 3u);
  EXPECT_NE(std::find(events.begin(), events.end(), stopping), events.end());
  EXPECT_EQ(events[events.size() - 2], (Json{{"text", "thank you very much for your help"}}));
  EXPECT_EQ(events.back(), ended);
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.errorOutput(), "");
}

// "AAB=" decodes to two bytes only if the pad bits are ignored; a chunk whose
// text does not re-encode to itself is refused.
TEST(HostAudio, AChunkWithNonZeroPadBitsIsRefused) {
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--audio", "16000"});
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), listening);
  // Three characters carry 18 bits, of which two bytes use 16. "B" is 000001, so the two spare
  // bits are 01, and encoding the bytes again would give "AAA=".
  ASSERT_TRUE(relay.writeLine(R"({"audio":"AAB="})"));
  EXPECT_EQ(eventsUntilEnded(relay, 10s),
            std::vector<Json>{(Json{{"status", "ended"}, {"problem", "Invalid or out-of-order audio chunk."}})});
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.errorOutput(), "");
}

}  // namespace
}  // namespace kilvra::dictation::testing
