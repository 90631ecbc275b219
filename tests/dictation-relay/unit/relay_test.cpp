#include "dictation-relay/relay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/output.h"
#include "dictation-relay/fake_relay_services.h"
#include "tests/support/manual_scheduler.h"

namespace kilvra::relay {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

// The messages the host shows, word for word.
namespace text {
constexpr char couldNotCreate[] = "Voice typing could not create its private connection. Please try again.";
constexpr char couldNotOpenChannel[] = "Voice typing could not open its private connection.";
constexpr char couldNotAuthenticate[] = "Voice typing could not authenticate its private connection.";
constexpr char helperCouldNotOpen[] =
    "The voice typing helper could not open. Rebuild or reinstall Kilvra and try again.";
constexpr char helperDidNotConnect[] =
    "The voice typing helper did not connect. Rebuild or reinstall Kilvra and try again.";
}  // namespace text

constexpr char uuid[] = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
constexpr char directory[] = "/tmp/kilvra-voice-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
constexpr char socketPath[] = "/tmp/kilvra-voice-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9/channel";

class RelayTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> commandLine = {"/opt/kilvra/bin/dictation-relay", "en-US"}) {
    relay.emplace(clock, channel, launcher, process,
                  Relay::Setup{.commandLine = std::move(commandLine),
                               .executablePath = "/opt/kilvra/bin/dictation-relay",
                               .newUuid = [] { return std::string(uuid); }});
    relay->start();
    clock.runPending();
  }

  // Reports the worker running, as the launcher's thread would.
  void opened(pid_t pid = 4242) {
    ASSERT_EQ(launcher.requests.size(), 1u);
    launcher.requests[0].completion(WorkerHandle{pid});
    clock.runPending();
  }

  // The one line the relay wrote, parsed.
  Json onlyEvent() {
    EXPECT_EQ(process.lines.size(), 1u);
    if (process.lines.empty()) return {};
    return parseJson(process.lines[0]).value_or(Json());
  }

  // The calls after the relay had asked for the launch.
  std::vector<std::string> callsAfterOpen() {
    auto open = std::find_if(log.calls.begin(), log.calls.end(), [](auto& c) { return c.rfind("open ", 0) == 0; });
    return {open == log.calls.end() ? log.calls.end() : open + 1, log.calls.end()};
  }

  testing::ManualScheduler clock;
  FakeLog log;
  FakeChannel channel{log};
  FakeLauncher launcher{log};
  FakeRelayProcess process{log};
  std::optional<Relay> relay;
};

TEST_F(RelayTest, SetsUpTheChannelThenOpensTheBundleWithTheHostsArgumentsAndTheSocket) {
  start({"/opt/kilvra/bin/dictation-relay", "en-US", "--audio", "16000"});
  EXPECT_EQ(relay->directory(), directory);
  EXPECT_EQ(relay->socketPath(), socketPath);
  EXPECT_EQ(relay->socketPath().size(), 62u);
  EXPECT_EQ(channel.boundPath, socketPath);
  EXPECT_THAT(log.calls, ElementsAre(std::string("createDirectory ") + directory, "makeSocket", "bindAndListen 7",
                                     "watchSignals", "startAccepting 7",
                                     "open /opt/kilvra/bin/Kilvra Dictation.app"));
  EXPECT_THAT(launcher.requests[0].arguments, ElementsAre("en-US", "--audio", "16000", "--ipc", socketPath));
  EXPECT_EQ(clock.pendingTimers(), 1u);
  EXPECT_THAT(process.exits, IsEmpty());
}

TEST_F(RelayTest, WithoutArgumentsTheWorkerGetsOnlyTheChannel) {
  start({"/opt/kilvra/bin/dictation-relay"});
  EXPECT_THAT(launcher.requests[0].arguments, ElementsAre("--ipc", socketPath));
}

// Set-up failures: exactly one event, status 1, and only the directory this
// run created is removed (an existing one is left alone). One fixture each.
struct SetUpFailure {
  const char* name;
  void (*script)(FakeChannel&);
  const char* problem;
  std::vector<std::string> callsAfterCreate;
};

void PrintTo(const SetUpFailure& failure, std::ostream* out) { *out << failure.name; }

class SetUpFailureTest : public RelayTest, public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(SetUpFailureTest, EndsTheRunWithItsMessageAndCleansUpWhatItMade) {
  GetParam().script(channel);
  start();
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", GetParam().problem}}));
  std::vector<std::string> calls = {std::string("createDirectory ") + directory};
  for (const auto& call : GetParam().callsAfterCreate) calls.push_back(call == "removeDirectory" ? call + " " + directory : call);
  EXPECT_EQ(log.calls, calls);
  EXPECT_TRUE(launcher.requests.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Relay, SetUpFailureTest,
    ::testing::Values(
        SetUpFailure{"ExistingDirectory", [](FakeChannel& c) { c.directoryCanBeCreated = false; }, text::couldNotCreate,
                     {"writeLine", "exit 1"}},
        SetUpFailure{"NoSocket", [](FakeChannel& c) { c.socketToMake = -1; }, text::couldNotOpenChannel,
                     {"makeSocket", "writeLine", "removeDirectory", "exit 1"}},
        SetUpFailure{"BindOrListenFails", [](FakeChannel& c) { c.bindSucceeds = false; }, text::couldNotOpenChannel,
                     {"makeSocket", "bindAndListen 7", "writeLine", "closeListener 7", "removeDirectory", "exit 1"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RelayTest, APeerOfAnotherUserEndsTheRunAndTheOpenedWorkerIsAskedToQuit) {
  start();
  opened();
  channel.accepting->refused();
  clock.runPending();
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::couldNotAuthenticate}}));
  EXPECT_THAT(callsAfterOpen(), ElementsAre("writeLine", "closeListener 7", "terminate 4242",
                                            std::string("removeDirectory ") + directory, "exit 1"));
}

TEST_F(RelayTest, AFailedOpenEndsTheRun) {
  start();
  launcher.requests[0].completion(std::nullopt);
  EXPECT_THAT(process.exits, IsEmpty()) << "the completion must be handed to the main thread first";
  clock.runPending();
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::helperCouldNotOpen}}));
  EXPECT_THAT(callsAfterOpen(),
              ElementsAre("writeLine", "closeListener 7", std::string("removeDirectory ") + directory, "exit 1"));
}

TEST_F(RelayTest, AWorkerThatNeverConnectsEndsTheRunAfterFifteenSeconds) {
  start();
  opened();
  clock.advance(14'999ms);
  EXPECT_THAT(process.exits, IsEmpty());
  clock.advance(1ms);
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::helperDidNotConnect}}));
  EXPECT_THAT(callsAfterOpen(), ElementsAre("writeLine", "closeListener 7", "terminate 4242",
                                            std::string("removeDirectory ") + directory, "exit 1"));
}

TEST_F(RelayTest, AConnectionThatPassedTheCheckDisarmsTheTimeOut) {
  start();
  clock.advance(14'900ms);
  channel.accepting->authenticated();
  clock.advance(10s);
  EXPECT_TRUE(relay->connected());
  EXPECT_THAT(process.exits, IsEmpty());
  EXPECT_THAT(process.lines, IsEmpty());
}

TEST_F(RelayTest, AConnectionTheMainThreadHasNotSeenByTheDeadlineDoesNotCount) {
  start();
  clock.advance(14'999ms);
  // The accept thread posts just as the timer falls due; the timer's job was first.
  clock.advance(1ms);
  channel.accepting->authenticated();
  clock.runPending();
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::helperDidNotConnect}}));
}

// Every ordinary ending: no event of the relay's own, status 0, worker asked
// to quit, directory removed.
TEST_F(RelayTest, TheChannelEndingOrASignalEndsTheRunQuietly) {
  for (int ending = 0; ending < 2; ++ending) {
    SCOPED_TRACE(ending == 0 ? "channel ended" : "signal");
    log.calls.clear();
    process.exits.clear();
    launcher.requests.clear();
    start();
    opened();
    channel.accepting->authenticated();
    clock.runPending();
    if (ending == 0) {
      channel.accepting->ended();
    } else {
      process.onSignal();
    }
    EXPECT_THAT(process.exits, IsEmpty()) << "finish runs on the main thread";
    clock.runPending();
    EXPECT_THAT(process.lines, IsEmpty());
    EXPECT_THAT(callsAfterOpen(), ElementsAre("closeListener 7", "terminate 4242",
                                              std::string("removeDirectory ") + directory, "exit 0"));
  }
}

TEST_F(RelayTest, OnlyTheFirstEndingActsAndEveryLaterOneExitsAtOnce) {
  start();
  opened();
  launcher.requests[0].completion(WorkerHandle{4242});
  channel.accepting->refused();
  process.onSignal();
  channel.accepting->ended();
  clock.advance(20s);
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::couldNotAuthenticate}}));
  EXPECT_THAT(callsAfterOpen(), ElementsAre("writeLine", "closeListener 7", "terminate 4242",
                                            std::string("removeDirectory ") + directory, "exit 1", "exit 0",
                                            "exit 0", "exit 0"));
}

TEST_F(RelayTest, AWorkerReportedOpenAfterTheEndIsAskedToQuit) {
  start();
  process.onSignal();
  clock.runPending();
  log.calls.clear();
  launcher.requests[0].completion(WorkerHandle{99});
  clock.runPending();
  EXPECT_THAT(log.calls, ElementsAre("terminate 99"));
}

}  // namespace
}  // namespace kilvra::relay
