/*
 * Pushes raw bytes through a real pipe into readInput, with a rendering Speaker behind it, and
 * compares the event lines that come out. The whole input is read before the queue runs, so the
 * events show how its lines act together, with end of input as the last of them. The remaining
 * tests call the argument and voice list functions directly and need no Speaker.
 */
#include <thread>
#include <unistd.h>

#include "speech-output/request.h"
#include "tests/speech-output/unit/messages.h"
#include "tests/speech-output/unit/speaker_fixture.h"

namespace kilvra::speech {
namespace {

class InputTest : public SpeakerTest {
 public:
  void SetUp() override { make(/*rendering=*/true); }

  // Feeds `bytes` through a pipe to the reader loop, then runs the main queue.
  void read(const std::string& bytes) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // A pipe holds a limited number of bytes, so a long input written from this thread could block
    // before readInput began to drain it.
    std::thread writer([&] {
      std::size_t done = 0;
      while (done < bytes.size()) {
        ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        // A write may take fewer bytes than asked for; the next round goes on from the first byte
        // not yet taken.
        done += static_cast<std::size_t>(n);
      }
      // Closing the write end is what gives the reader its end of input; while it is open, a read
      // on an empty pipe waits.
      close(fds[1]);
    });
    readInput(fds[0], queue, *speaker);
    writer.join();
    close(fds[0]);
    queue.runPending();
  }
};

TEST_F(InputTest, CarriageReturnLineFeedEndsARequestLikeALineFeed) {
  read("{\"text\":\"Hello.\"}\r\n");
  ASSERT_EQ(synthesizer.written.size(), 1u);
  EXPECT_EQ(synthesizer.written[0].text, "Hello.");
  // End of input stops the reply that is still rendering.
  EXPECT_EQ(events(), (std::vector<Json>{speaking(), ended()}));
}

TEST_F(InputTest, StopWithACarriageReturnIsStillStop) {
  // The stop comes first and ends the session, so the valid request behind it is never started.
  read("stop\r\n{\"text\":\"Hello.\"}\n");
  EXPECT_EQ(events(), std::vector<Json>{ended()});
  EXPECT_TRUE(synthesizer.written.empty());
}

TEST_F(InputTest, ALastLineWithoutTerminatorCounts) {
  read("abort");
  EXPECT_EQ(events(), std::vector<Json>{ended()});
}

TEST_F(InputTest, ClosedInputBeforeAnyLineEndsWithoutAProblem) {
  read("");
  EXPECT_EQ(events(), std::vector<Json>{ended()});
  EXPECT_EQ(exits, 1);
}

TEST_F(InputTest, AnOverLongLineIsARejectedRequest) {
  // The JSON around the text adds 11 bytes, so the line is over the limit before its newline. The
  // valid request after it gets no answer, as the session has already ended.
  std::string line = "{\"text\":\"" + std::string(requestLineLimit, 'a') + "\"}\n";
  read(line + "{\"text\":\"Hello.\"}\n");
  EXPECT_EQ(events(), std::vector<Json>{ended(messages::invalidRequest)});
  EXPECT_TRUE(synthesizer.written.empty());
}

TEST_F(InputTest, AnOverLongStopIsNotStop) {
  // Ignoring the trailing blanks would make this a stop and end without a problem.
  read("stop" + std::string(requestLineLimit, ' ') + "\n");
  EXPECT_EQ(events(), std::vector<Json>{ended(messages::invalidRequest)});
}

TEST(Modes, CheckWinsOverVoicesAndUnknownArgumentsAreIgnored) {
  EXPECT_EQ(modeOf({"--voices", "--check"}), Mode::check);
  EXPECT_EQ(modeOf({"--render", "--voices"}), Mode::voices);
  // Names are matched with their case, so "--CHECK" counts as unknown. "--render" does not change
  // the mode; renderRequested reports it separately.
  EXPECT_EQ(modeOf({"--render", "--whatever", "--CHECK"}), Mode::reply);
  EXPECT_EQ(modeOf({}), Mode::reply);
  EXPECT_TRUE(renderRequested({"x", "--render"}));
  EXPECT_FALSE(renderRequested({"--render=1"}));
}

TEST(VoiceList, HasOneEntryPerVoiceInTheSynthesizersOrder) {
  FakeSynthesizer synthesizer;
  EXPECT_EQ(voiceListEvent(synthesizer), (Json{{"voices", Json::array()}}));
  // The identifiers are out of alphabetical order on purpose: a sorted list would fail.
  synthesizer.voices = {{"b", "Bee", "fr-FR"}, {"a", "Ay", "en-US"}};
  EXPECT_EQ(voiceListEvent(synthesizer),
            Json::parse(R"({"voices":[{"id":"b","name":"Bee","language":"fr-FR"},{"id":"a","name":"Ay","language":"en-US"}]})"));
}

}  // namespace
}  // namespace kilvra::speech
