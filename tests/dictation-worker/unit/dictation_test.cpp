/*
 * Runs a dictation session against scripted platform services and a clock moved by hand, and
 * compares the whole list of events it writes, so a missing, extra or misplaced event fails. A
 * test sets the answers on `services` first, because the start helpers create the session and run
 * its pending jobs at once; it then delivers results, stops the session or lets time pass. Answers
 * and results take effect when the scheduler runs, so `runPending()` or `advance()` comes before
 * the events are read. Two tables hold the failures before listening and the recognizer errors,
 * and the other tests cover stopping, time limits, aborts and the audio tap.
 */
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/dictation-worker/unit/messages.h"
#include "tests/dictation-worker/unit/session_fixture.h"

namespace kilvra::dictation {
namespace {

using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

TEST_F(SessionTest, MicrophoneModeAsksForTheMicrophoneThenSpeechThenListensThroughATap) {
  startMicrophone();
  // The task exists before the input format is read and the tap installed, so a failure in one of
  // those later steps leaves a task to cancel.
  EXPECT_EQ(services.calls, (Calls{"recognizer en-US", "microphone", "authorization", "request", "task",
                                   "inputFormat", "installTap", "prepare", "start"}));
  // At the fake's 48 kHz input, 1024 frames are about 21 ms of sound per buffer.
  EXPECT_EQ(services.tapFrames, 1024u);
  EXPECT_EQ(output.events(), std::vector<Json>{event("listening")});
  EXPECT_FALSE(services.exitStatus);
}

TEST_F(SessionTest, HostAudioModeAsksOnlyForSpeechAndNeverTouchesTheEngine) {
  startHostAudio("48000");
  // The whole list is compared, so a single call for the microphone, the tap or the engine would
  // fail here.
  EXPECT_EQ(services.calls, (Calls{"recognizer en-US", "authorization", "request", "task"}));
  EXPECT_EQ(output.events(), std::vector<Json>{event("listening")});
}

TEST_F(SessionTest, TheLocaleIsTheArgumentAtPositionOneWhateverItHolds) {
  // Without a recognizer the session goes no further, and the first call already carries the
  // locale it took from the arguments.
  services.recognizerExists = false;
  make({"kilvra-dictation-worker", "--audio", "16000", "--ipc", "/tmp/kilvra-voice-1/channel"}).start();
  EXPECT_EQ(services.calls.front(), "recognizer --audio");
}

// Each way a session can fail before listening: exactly one "ended" event
// with its message, exit status 0, and nothing else.
struct StartFailure {
  const char* name;
  // Runs before the session is made and changes the answers the fake will give.
  std::function<void(FakeDictationServices&)> script;
  const char* rate;  // nullptr: microphone mode
  const char* problem;
  const char* notAsked;  // a platform call that must not have been made, or ""
};

// GoogleTest finds this by argument-dependent lookup and shows the name instead of the struct's
// bytes, so it has to stay in the namespace of StartFailure.
void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.name; }

class StartFailureTest : public SessionTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, EndsWithItsMessageOnly) {
  const StartFailure& failure = GetParam();
  // The script must come before the start helpers, which run the session up to its failure before
  // they return.
  failure.script(services);
  if (failure.rate) {
    startHostAudio(failure.rate);
  } else {
    startMicrophone();
  }
  EXPECT_EQ(output.events(), std::vector<Json>{ended(failure.problem)});
  EXPECT_EQ(services.exitStatus, 0);
  // The status alone would not reveal a second exit, so the calls are counted too.
  EXPECT_EQ(services.count("exit 0"), 1u);
  if (*failure.notAsked) {
    EXPECT_EQ(services.count(failure.notAsked), 0u) << failure.notAsked;
  }
  // A minute outlasts both the 55 s session limit and the 2 s grace time, so a timer left running
  // after the failure would add an event.
  scheduler.advance(60s);
  EXPECT_EQ(output.events().size(), 1u);
}

// NaN compares false with every number, so a check such as `rate <= 0` alone would let it pass as
// a usable rate.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// For the consent and input format cases, notAsked is the step that follows the failing one, which
// shows where the session halted and not just what it reported. The numeric rates lie 0.01 outside
// the accepted range: rounding to whole numbers before the check would turn 7999.99 into 8000 and
// 48000.01 into 48000 and accept both.
INSTANTIATE_TEST_SUITE_P(
    Session, StartFailureTest,
    ::testing::Values(
        StartFailure{"NoRecognizer", [](auto& s) { s.recognizerExists = false; }, nullptr,
                     messages::onDeviceUnavailable, "microphone"},
        StartFailure{"NotOnDevice", [](auto& s) { s.onDevice = false; }, "16000", messages::onDeviceUnavailable,
                     "authorization"},
        StartFailure{"MicrophoneRefused", [](auto& s) { s.microphoneAnswer = false; }, nullptr,
                     messages::microphoneRefused, "authorization"},
        StartFailure{"SpeechDenied", [](auto& s) { s.authorizationAnswer = 1; }, nullptr,
                     messages::speechRecognitionRefused, "request"},
        StartFailure{"SpeechRestricted", [](auto& s) { s.authorizationAnswer = 2; }, "16000",
                     messages::speechRecognitionRefused, "request"},
        StartFailure{"SpeechNotDetermined", [](auto& s) { s.authorizationAnswer = 0; }, nullptr,
                     messages::speechRecognitionRefused, "request"},
        StartFailure{"RecognizerUnavailable", [](auto& s) { s.available = false; }, "16000",
                     messages::recognizerUnavailable, "request"},
        StartFailure{"NoInputRate", [](auto& s) { s.inputFormat = {0, 1, SampleType::float32}; }, nullptr,
                     messages::noMicrophone, "installTap"},
        StartFailure{"NaNInputRate", [](auto& s) { s.inputFormat = {notANumber, 1, SampleType::float32}; },
                     nullptr, messages::noMicrophone, "installTap"},
        StartFailure{"NoInputChannels", [](auto& s) { s.inputFormat = {48000, 0, SampleType::float32}; },
                     nullptr, messages::noMicrophone, "installTap"},
        StartFailure{"EngineFailsToStart", [](auto& s) { s.engineStarts = false; }, nullptr,
                     messages::microphoneCouldNotStart, ""},
        StartFailure{"RateJustBelow", [](auto&) {}, "7999.99", messages::unsupportedSampleRate, "microphone"},
        StartFailure{"RateJustAbove", [](auto&) {}, "48000.01", messages::unsupportedSampleRate, "microphone"},
        StartFailure{"RateNotANumber", [](auto&) {}, "nan", messages::unsupportedSampleRate, "microphone"}),
    [](const auto& info) { return std::string(info.param.name); });

// Starting the engine is the last step, so by then the task is running and the tap is in place,
// and both have to be undone, each exactly once.
TEST_F(SessionTest, AFailureAfterTheTaskStartedCancelsItAndReleasesTheMicrophone) {
  services.engineStarts = false;
  startMicrophone();
  EXPECT_TRUE(services.cancelled());
  EXPECT_FALSE(services.tapInstalled());
  EXPECT_EQ(services.count("removeTap"), 1u);
  EXPECT_EQ(services.count("endAudio"), 1u);
}

// One fixture per rate, so that each "listening" is that rate's own.
class RateRangeTest : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RateRangeTest, BothEndsOfTheRangeListen) {
  startHostAudio(GetParam());
  EXPECT_EQ(output.events(), std::vector<Json>{event("listening")});
}

// The range includes both ends. "8e3" is 8000 with an exponent, which a parser that takes only
// digits would read as 8 or refuse.
INSTANTIATE_TEST_SUITE_P(Session, RateRangeTest, ::testing::Values("8000", "48000", "8e3"));

TEST_F(SessionTest, StopWhileConsentIsPendingEndsAfterTheGraceTimeAndLaterConsentStartsNothing) {
  services.microphoneAnswer = std::nullopt;
  startMicrophone();
  session->stop();
  // A repeated stop must not write a second "stopping".
  session->stop();
  EXPECT_EQ(output.events(), std::vector<Json>{event("stopping")});
  // The answer is yes, so only the earlier stop keeps the session from going on to ask for speech
  // authorization.
  services.answerMicrophone(true);
  scheduler.runPending();
  EXPECT_EQ(services.count("authorization"), 0u);
  // The grace time is 2000 ms from the stop: nothing new at 1999 ms, the end at 2000 ms.
  scheduler.advance(1999ms);
  EXPECT_EQ(output.events().size(), 1u);
  scheduler.advance(1ms);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("stopping"), event("ended")}));
  EXPECT_EQ(services.exitStatus, 0);
}

TEST_F(SessionTest, AuthorizationAnsweredAfterStopStartsNothing) {
  services.authorizationAnswer = std::nullopt;
  startHostAudio();
  session->stop();
  services.answerAuthorization(DictationServices::authorized);
  scheduler.runPending();
  // The request is the step that follows authorization, so its absence shows that the late yes was
  // ignored.
  EXPECT_EQ(services.count("request"), 0u);
  EXPECT_EQ(output.events(), std::vector<Json>{event("stopping")});
}

TEST_F(SessionTest, StopReleasesTheMicrophoneAndAFinalResultWithinTheGraceTimeEndsTheSession) {
  startMicrophone();
  // Forgets the calls made while starting, so that the next comparison holds only what stopping
  // did.
  services.calls.clear();
  session->stop();
  session->stop();
  // Two stops release the microphone once. The tap goes before endAudio, so no captured buffer can
  // follow the end of the audio.
  EXPECT_EQ(services.calls, (Calls{"stop", "removeTap", "endAudio"}));
  scheduler.advance(1500ms);
  services.deliver(RecognitionResult{"hello world", true});
  scheduler.runPending();
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping"), text("hello world"),
                                                event("ended")}));
  EXPECT_TRUE(services.cancelled());
  // The final result came 1500 ms into the grace time; running past the remaining 500 ms shows
  // that its timer does not end the session again.
  scheduler.advance(10s);
  EXPECT_EQ(output.events().size(), 4u);
  EXPECT_EQ(services.count("exit 0"), 1u);
}

TEST_F(SessionTest, WithoutAFinalResultTheSessionEndsTwoSecondsAfterStopping) {
  startHostAudio();
  // Time spent listening must not count: the two seconds run from the stop, not from the start.
  scheduler.advance(10s);
  session->stop();
  // A result that is not final is still written while stopping, but it does not end the session.
  services.deliver(RecognitionResult{"hello", false});
  scheduler.advance(1999ms);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping"), text("hello")}));
  scheduler.advance(1ms);
  EXPECT_EQ(output.events().back(), event("ended"));
  // A final result arriving after the grace time changes nothing.
  services.deliver(RecognitionResult{"hello there", true});
  scheduler.runPending();
  EXPECT_EQ(output.events().size(), 4u);
}

TEST_F(SessionTest, TheSessionLimitStopsFiftyFiveSecondsAfterListening) {
  startMicrophone();
  scheduler.advance(54999ms);
  EXPECT_EQ(output.events(), std::vector<Json>{event("listening")});
  scheduler.advance(1ms);
  // The limit acts like a stop from the host: "stopping" comes at 55 s and, with no final result,
  // "ended" at 57 s.
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping")}));
  EXPECT_EQ(services.count("removeTap"), 1u);
  scheduler.advance(2s);
  EXPECT_EQ(output.events().back(), event("ended"));
}

TEST_F(SessionTest, TheSessionLimitAfterAStopDoesNothing) {
  services.authorizationAnswer = std::nullopt;
  startHostAudio();
  services.answerAuthorization(DictationServices::authorized);
  scheduler.runPending();
  scheduler.advance(54s);
  session->stop();
  // The limit falls due at 55 s, inside the grace time that runs from 54 s to 56 s, so neither a
  // second "stopping" nor an early "ended" may appear.
  scheduler.advance(1s);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping")}));
}

TEST_F(SessionTest, PartialResultsCarryTheWholeTextEvenWhenEmpty) {
  startHostAudio();
  // An empty text is an event of its own, because each result replaces the text before it and is
  // not added to it.
  services.deliver(RecognitionResult{"", false});
  services.deliver(RecognitionResult{"the quick", false});
  services.deliver(RecognitionResult{"the quick brown fox", false});
  scheduler.runPending();
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), text(""), text("the quick"),
                                                text("the quick brown fox")}));
}

// A recognizer error: while listening it ends the session with its message
// (after the text that came with it); once stopping it is a plain end.
struct RecognizerError {
  const char* name;
  bool microphone;
  bool stopFirst;
  // Without a value the error comes alone; with one, text and error arrive in the same delivery.
  std::optional<RecognitionResult> result;
  std::vector<Json> after;  // the events after "listening"
};

void PrintTo(const RecognizerError& error, std::ostream* out) { *out << error.name; }

class RecognizerErrorTest : public SessionTest, public ::testing::WithParamInterface<RecognizerError> {};

TEST_P(RecognizerErrorTest, EndsAsItsStateRequires) {
  const RecognizerError& error = GetParam();
  if (error.microphone) {
    startMicrophone();
  } else {
    startHostAudio();
  }
  if (error.stopFirst) session->stop();
  // The second argument marks the delivery as an error.
  services.deliver(error.result, true);
  scheduler.runPending();
  // Both modes reach "listening" before the error, so the table lists only what follows.
  std::vector<Json> expected{event("listening")};
  expected.insert(expected.end(), error.after.begin(), error.after.end());
  EXPECT_EQ(output.events(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Session, RecognizerErrorTest,
    ::testing::Values(
        RecognizerError{"WhileListening", true, false, std::nullopt,
                        {ended("Voice typing stopped. Check your microphone and on-device speech language, then try again.")}},
        RecognizerError{"WithANonFinalText", false, false, RecognitionResult{"half a", false},
                        {text("half a"), ended(messages::voiceTypingStopped)}},
        RecognizerError{"AfterStop", false, true, std::nullopt, {event("stopping"), event("ended")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, AbortEndsAtOnceWithoutStoppingAndCancelsTheTask) {
  startMicrophone();
  // Delivered but not yet run: the abort below overtakes it, so "one" must never be written.
  services.deliver(RecognitionResult{"one", false});
  session->finish();
  session->finish();
  session->stop();
  scheduler.runPending();  // the result posted before the abort arrives after it
  // Runs past the session limit, whose timer must have no effect after the abort.
  scheduler.advance(60s);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("ended")}));
  EXPECT_TRUE(services.cancelled());
  EXPECT_EQ(services.count("removeTap"), 1u);
  EXPECT_EQ(services.count("exit 0"), 1u);
}

// A host that writes "stop" and closes its input at once still gets the
// final text; without a stop, end of input is an abort.
TEST_F(SessionTest, EndOfInputAfterStopLetsTheStopRunItsCourse) {
  startHostAudio();
  session->stop();
  session->endOfInput();
  scheduler.advance(1500ms);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping")}));
  // The task has to stay alive here, since cancelling it would lose the final text still to come.
  EXPECT_FALSE(services.cancelled());
  services.deliver(RecognitionResult{"hello world", true});
  scheduler.runPending();
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping"), text("hello world"),
                                                event("ended")}));
  EXPECT_EQ(services.count("exit 0"), 1u);
}

TEST_F(SessionTest, EndOfInputAfterStopStillEndsAtTheStopLimitWithoutAFinalText) {
  startMicrophone();
  session->stop();
  session->endOfInput();
  // The end of input neither shortens nor extends the grace time counted from the stop.
  scheduler.advance(1999ms);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping")}));
  scheduler.advance(1ms);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("stopping"), event("ended")}));
  EXPECT_EQ(services.count("exit 0"), 1u);
}

TEST_F(SessionTest, EndOfInputWithoutStopEndsAtOnceLikeAbort) {
  startHostAudio();
  services.deliver(RecognitionResult{"one", false});
  // With no stop before it, the end of input discards the result still waiting in the queue.
  session->endOfInput();
  scheduler.runPending();
  scheduler.advance(60s);
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), event("ended")}));
  EXPECT_TRUE(services.cancelled());
  EXPECT_EQ(services.count("exit 0"), 1u);
}

TEST_F(SessionTest, TheTapHandsCapturedBuffersToTheRequestUnchangedUntilReleased) {
  startMicrophone();
  AudioBuffer captured{services.inputFormat, std::vector<std::uint8_t>(4096, 7)};
  services.capture(captured);
  session->stop();
  // Captured after the stop removed the tap, so it must not reach the request; only the first
  // buffer counts below.
  services.capture(captured);
  ASSERT_EQ(services.appended.size(), 1u);
  EXPECT_EQ(services.appended[0].bytes, captured.bytes);
  EXPECT_EQ(services.appended[0].format.sampleRate, 48000);
}

}  // namespace
}  // namespace kilvra::dictation
