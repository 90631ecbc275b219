/*
 * Takes a Speaker that plays its audio through whole sessions: a request line is validated, its
 * voice looked up, the text spoken, and an ending writes the ended event and exits. Calls on the
 * delegate stand for the synthesizer's notifications, and queue.advance() moves the clock of the
 * time-out. A session takes a single request and stays ended, so the loops over cases build a new
 * Speaker and reset the records they check for each case.
 */
#include <string>

#include "speech-output/request.h"
#include "tests/speech-output/unit/messages.h"
#include "tests/speech-output/unit/speaker_fixture.h"

namespace kilvra::speech {
namespace {

using namespace std::chrono_literals;

class SessionTest : public SpeakerTest {
 protected:
  void SetUp() override {
    synthesizer.voices = {{"flite:slt", "Sarah", "en-US"}, {"espeak-ng:roa/fr", "French", "fr-FR"}};
    make(/*rendering=*/false);
  }
};

TEST_F(SessionTest, RequestLinesThatFailValidationEndWithTheInvalidRequestProblem) {
  const std::string exactText(textByteLimit, 'a');
  struct Case {
    std::string line;
    bool overLimit;
    bool accepted;
  };
  // The text limit counts UTF-8 bytes, not characters: the two-byte \xC3\xA9 fits after limit - 2
  // letters but is one byte too many after limit - 1. Unknown keys are accepted only with string
  // values. "Stop" and "stop " do not match the command exactly, so they are read as requests and
  // fail as JSON.
  const Case cases[] = {
      {R"({"text":"Hello."})", false, true},
      {R"({"text":"Hello.","voice":""})", false, true},
      {R"({"text":"Hello.","extra":"ignored"})", false, true},
      {"{\"text\":\"" + exactText + "\"}", false, true},
      {"{\"text\":\" " + exactText.substr(1) + "\"}", false, true},
      {"{\"text\":\" " + exactText + "\"}", false, false},  // blanks count towards the limit
      {"{\"text\":\"" + std::string(textByteLimit - 2, 'a') + "\xC3\xA9\"}", false, true},
      {"{\"text\":\"" + std::string(textByteLimit - 1, 'a') + "\xC3\xA9\"}", false, false},
      {R"({"text":"Hello.","extra":1})", false, false},
      {R"({"text":"Hello.","extra":null})", false, false},
      {R"({"text":"Hello.","extra":true})", false, false},
      {R"({"text":"Hello.","extra":{}})", false, false},
      {R"({"text":"Hello.","voice":["flite:slt"]})", false, false},
      {R"({"text":"   \n\t\r\n "})", false, false},
      {"{\"text\":\"\xC2\xA0\xE2\x80\xA8\xE3\x80\x80\"}", false, false},  // no-break, line separator, ideographic
      {"{\"text\":\"\xE2\x80\x80\xE2\x80\x8A\"}", false, false},  // en quad and hair space, the ends of U+2000..U+200A
      {"{\"text\":\"\xE2\x80\x8A\"}", false, false},                    // hair space alone
      {"{\"text\":\"\xE2\x80\x8B\"}", false, true},                     // zero-width space is not white space
      {R"({"text":"one\u0000two"})", false, true},                        // a NUL is text, not a reason to refuse
      {R"({"text":""})", false, false},
      {R"({"voice":"flite:slt"})", false, false},
      {R"({"text":" ","voice":"nobody"})", false, false},  // validation before the voice look-up
      {R"(["text"])", false, false},
      {R"("Hello.")", false, false},
      {"42", false, false},
      {"", false, false},
      {"Stop", false, false},
      {"stop ", false, false},
      {R"({"text":"Hello.")", false, false},
      {"{\"text\":\"\xFF\"}", false, false},
      {"", true, false},  // over the line limit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 80));
    lines.clear();
    exits = 0;
    synthesizer.spoken.clear();
    // The Speaker of the previous case is already speaking or has ended, and would not treat this
    // line as a first request.
    make(false);
    send(c.line, c.overLimit);
    if (c.accepted) {
      EXPECT_EQ(events(), std::vector<Json>{speaking()});
      EXPECT_EQ(synthesizer.spoken.size(), 1u);
      EXPECT_EQ(exits, 0);
    } else {
      EXPECT_EQ(events(), std::vector<Json>{ended(messages::invalidRequest)});
      EXPECT_TRUE(synthesizer.spoken.empty());
      // lookedUp is not cleared between cases. It can stay empty through the whole table because
      // the accepted rows name no voice or an empty one, and neither is looked up.
      EXPECT_TRUE(synthesizer.lookedUp.empty());
      EXPECT_EQ(exits, 1);
    }
  }
}

TEST_F(SessionTest, LinesOfExactlyTheLimitAreParsedAndLongerOnesAreNot) {
  std::string prefix = R"({"text":"Hello.","pad":")";
  // The 2 is the closing quote and brace, so the line comes to exactly the limit. The longer one
  // below has one more 'x'.
  std::string line = prefix + std::string(requestLineLimit - prefix.size() - 2, 'x') + "\"}";
  ASSERT_EQ(line.size(), requestLineLimit);
  // The over-limit flag is false for both lines, so readReplyRequest has to measure the length
  // itself.
  EXPECT_TRUE(readReplyRequest({line, false}));
  std::string longer = prefix + std::string(requestLineLimit - prefix.size() - 1, 'x') + "\"}";
  EXPECT_FALSE(readReplyRequest({longer, false}));
}

TEST_F(SessionTest, TheTextReachesTheSynthesizerUntrimmedInTheNamedVoice) {
  // The \n is a JSON escape inside a raw string, so the parser turns it into the line feed
  // expected below. Blanks count when a text is checked for being empty, but are not removed from
  // it.
  send(R"({"text":"  Bonjour.\n","voice":"espeak-ng:roa/fr"})");
  ASSERT_EQ(synthesizer.spoken.size(), 1u);
  EXPECT_EQ(synthesizer.spoken[0].text, "  Bonjour.\n");
  ASSERT_TRUE(synthesizer.spoken[0].voice);
  EXPECT_EQ(synthesizer.spoken[0].voice->identifier, "espeak-ng:roa/fr");
  EXPECT_EQ(synthesizer.delegate, speaker.get());
  EXPECT_EQ(events(), std::vector<Json>{speaking()});
}

TEST_F(SessionTest, AnEmptyOrMissingVoiceMeansTheDefaultVoice) {
  send(R"({"text":"Hello.","voice":""})");
  ASSERT_EQ(synthesizer.spoken.size(), 1u);
  // No voice is handed over, which leaves the choice to the synthesizer; an empty name is not
  // treated as an unknown one.
  EXPECT_FALSE(synthesizer.spoken[0].voice);
  EXPECT_TRUE(synthesizer.lookedUp.empty());
}

TEST_F(SessionTest, AVoiceThatIsNotInstalledEndsWithoutSpeaking) {
  send(R"({"text":"Hello.","voice":"flite:nobody"})");
  // The look-up comes before the speaking event, so an unknown voice gives a single ended event.
  EXPECT_EQ(synthesizer.lookedUp, std::vector<std::string>{"flite:nobody"});
  EXPECT_EQ(events(), std::vector<Json>{ended(messages::voiceUnavailable)});
  EXPECT_TRUE(synthesizer.spoken.empty());
  EXPECT_EQ(exits, 1);
}

TEST_F(SessionTest, TheFinishedNotificationEndsASpokenReplyOnTheMainQueue) {
  send(R"({"text":"Hello."})");
  synthesizer.delegate->speechSynthesizerDidFinish();
  EXPECT_EQ(lines.size(), 1u) << "the notification is handed to the main queue, not handled in place";
  queue.runPending();
  EXPECT_EQ(events(), (std::vector<Json>{speaking(), ended()}));
  EXPECT_EQ(exits, 1);
  EXPECT_GE(synthesizer.stopCount, 1);
}

TEST_F(SessionTest, SoundThatCannotBePlayedIsNotReportedAsSpoken) {
  send(R"({"text":"Hello."})");
  // Unlike a finish or a cancel, a failure carries a reason, which becomes the problem of the
  // ended event.
  synthesizer.delegate->speechSynthesizerDidFail(SpeechFailure::soundOutputUnavailable);
  queue.runPending();
  EXPECT_EQ(lastEvent(), ended(messages::soundOutputUnavailable));
}

TEST_F(SessionTest, EveryEndingWritesOneEndedEventAndNothingAfterIt) {
  struct Ending {
    const char* name;
    // Takes the test as a parameter, so the table's lambdas need no capture to reach its queue,
    // synthesizer and speaker.
    std::function<void(SessionTest&)> act;
    Json expected;
  };
  // The ways a reply in progress can end. A second request is not queued behind the first: it ends
  // the running reply as invalid.
  const Ending endings[] = {
      {"stop", [](SessionTest& t) { t.send("stop"); }, ended()},
      {"abort", [](SessionTest& t) { t.send("abort"); }, ended()},
      {"end of input", [](SessionTest& t) { t.queue.post([&t] { inputHandlers(*t.speaker).endOfInput(); }); t.queue.runPending(); }, ended()},
      {"second request", [](SessionTest& t) { t.send(R"({"text":"Again."})"); }, ended(messages::invalidRequest)},
      {"cancelled", [](SessionTest& t) { t.synthesizer.delegate->speechSynthesizerDidCancel(); t.queue.runPending(); }, ended()},
      {"time-out", [](SessionTest& t) { t.queue.advance(180s); }, ended(messages::timedOut)},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    lines.clear();
    exits = 0;
    // Each case adds its own stop, so without the reset the count of 1 below would hold for the
    // first case only.
    synthesizer.stopCount = 0;
    make(false);
    send(R"({"text":"Hello."})");
    ending.act(*this);
    EXPECT_EQ(events(), (std::vector<Json>{speaking(), ending.expected}));
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(synthesizer.stopCount, 1) << "the synthesizer is stopped once, before the ended event";
    // Late arrivals after the end change nothing.
    synthesizer.delegate->speechSynthesizerDidFinish();
    synthesizer.delegate->speechSynthesizerDidCancel();
    send("stop");
    send(R"({"text":"Late."})");
    // Goes past the 180 s time-out once more, which must not write a second ended event or exit
    // again.
    queue.advance(200s);
    EXPECT_EQ(lines.size(), 2u);
    EXPECT_EQ(exits, 1);
  }
}

TEST_F(SessionTest, TheTimeOutCountsFromTheSpeakingEvent) {
  // Time before the request must not count: a clock started with the Speaker would run out 80 s
  // into the reply, well before the 179 s checked below.
  queue.advance(100s);
  send(R"({"text":"Hello."})");
  queue.advance(179s);
  EXPECT_EQ(lines.size(), 1u);
  queue.advance(1s);
  EXPECT_EQ(lastEvent(), ended(messages::timedOut));
}

TEST_F(SessionTest, StopBeforeAnyRequestEndsWithoutSpeaking) {
  send("stop");
  EXPECT_EQ(events(), std::vector<Json>{ended()});
  // The synthesizer is stopped even though nothing was given to it to speak.
  EXPECT_EQ(synthesizer.stopCount, 1);
  EXPECT_TRUE(synthesizer.spoken.empty());
}

}  // namespace
}  // namespace kilvra::speech
