/*
 * Runs the relay program end to end against a PulseAudio server that the test starts itself, so
 * what the microphone hears is under the test's control. A test first checks that the server
 * answers, then starts the relay with the server's environment and reads its JSON event lines.
 * Synthesized speech played into the null sink comes back as text events. The other cases cover a
 * server without a source and an audio line sent while the relay is using the microphone.
 */
#include <thread>

#include <gtest/gtest.h>

#include "tests/dictation-worker/e2e/speech_audio.h"

namespace kilvra::dictation::testing {
namespace {

using kilvra::testing::programPath;
using kilvra::testing::runCommand;

// A PulseAudio server of the test's own in a private runtime directory. With
// a null sink, that sink's monitor is the default source, so whatever the
// test plays into the sink is what the microphone hears.
class PulseServer {
 public:
  explicit PulseServer(bool withNullSink) {
    // With "-n" the server skips its default startup script, so it has just the modules named by
    // "-L". Without the null sink that leaves no source at all.
    std::vector<std::string> argv{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                  "-L", "module-native-protocol-unix socket=" + socket() + " auth-anonymous=1"};
    if (withNullSink) argv.insert(argv.end(), {"-L", "module-null-sink sink_name=speech"});
    daemon_ = std::make_unique<ChildProcess>(argv, options());
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A started process may not have its socket open yet, so pactl asks every 50 ms until the
    // server replies. After 20 seconds ready_ stays false, which the tests assert on before going
    // further.
    while (std::chrono::steady_clock::now() < deadline) {
      int status = -1;
      runCommand("pactl --server=" + server() + " info >/dev/null 2>&1", &status);
      if (status == 0) {
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
  }

  bool ready() const { return ready_; }
  std::string server() const { return "unix:" + socket(); }

  // The environment of a program that should find this server.
  ChildProcess::Options options() const {
    ChildProcess::Options options;
    options.environment = {"PULSE_SERVER=" + server(), "HOME=" + directory_.path(),
                           "XDG_RUNTIME_DIR=" + directory_.path()};
    return options;
  }

 private:
  std::string socket() const { return directory_.path() + "/native"; }

  // Declared before daemon_, so it exists when the constructor builds the socket path and is
  // removed after the ChildProcess object is destroyed.
  TemporaryDirectory directory_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
};

TEST(Microphone, SpeechPlayedIntoTheDefaultSourceIsTranscribed) {
  PulseServer pulse(true);
  ASSERT_TRUE(pulse.ready());
  TemporaryDirectory directory;
  const std::string wav = speechWav(directory, "The weather is nice today. Thank you very much for your help.");

  ChildProcess relay({programPath("dictation-relay"), "en-US"}, pulse.options());
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), (Json{{"status", "listening"}}));
  int played = -1;
  // Playing starts after "listening" has been read, or the first words could be lost.
  runCommand("paplay --server=" + pulse.server() + " -d speech '" + wav + "'", &played);
  ASSERT_EQ(played, 0);
  std::vector<Json> events = eventsUntilText(relay, "the weather is nice today thank you very much for your help");
  ASSERT_TRUE(relay.writeLine("stop"));
  std::vector<Json> rest = eventsUntilEnded(relay);
  events.insert(events.end(), rest.begin(), rest.end());

  auto stop = std::find(events.begin(), events.end(), Json{{"status", "stopping"}});
  ASSERT_NE(stop, events.end());
  // Three texts before "stopping" show that partial results came while the run was still
  // listening.
  EXPECT_GE(texts({events.begin(), stop}).size(), 3u);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.back(), (Json{{"status", "ended"}}));
  // The full text comes once more after "stop", directly before "ended".
  EXPECT_EQ(events[events.size() - 2],
            (Json{{"text", "the weather is nice today thank you very much for your help"}}));
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.errorOutput(), "");
}

TEST(Microphone, AServerWithoutAnySourceHasNoMicrophone) {
  PulseServer pulse(false);
  ASSERT_TRUE(pulse.ready());
  ChildProcess relay({programPath("dictation-relay"), "en-US"}, pulse.options());
  EXPECT_EQ(eventsUntilEnded(relay, 30s),
            std::vector<Json>{(Json{{"status", "ended"},
                                    {"problem", "No microphone was found. Connect a microphone and try again."}})});
  EXPECT_EQ(relay.wait(10s), 0);
}

TEST(Microphone, AnAudioLineInMicrophoneModeEndsTheRun) {
  PulseServer pulse(true);
  ASSERT_TRUE(pulse.ready());
  ChildProcess relay({programPath("dictation-relay"), "en-US"}, pulse.options());
  ASSERT_EQ(parseJson(relay.readLine(30s).value_or("")), (Json{{"status", "listening"}}));
  // "AAE=" holds the two bytes 0 and 1, a valid one-sample chunk, so the mode is what gets it
  // refused.
  ASSERT_TRUE(relay.writeLine(R"({"audio":"AAE="})"));
  EXPECT_EQ(eventsUntilEnded(relay).back(),
            (Json{{"status", "ended"}, {"problem", "Invalid or out-of-order audio chunk."}}));
  EXPECT_EQ(relay.wait(10s), 0);
}

}  // namespace
}  // namespace kilvra::dictation::testing
