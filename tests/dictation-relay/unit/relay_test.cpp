/*
 * Drives a Relay through whole runs on a hand-moved clock, with fakes in place of the channel, the
 * launcher and the process. The fakes write to one shared log, which lets a test assert the order
 * of calls across all three. Tests play the other threads by invoking the callbacks the relay
 * handed over, and the effect shows once the clock runs its pending jobs. An ordinary run goes
 * from start through launch completion and an accepted peer to an ending; the tests reorder,
 * repeat or fail those steps.
 */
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
// Expected both when no socket can be made and when binding or listening fails.
constexpr char couldNotOpenChannel[] = "Voice typing could not open its private connection.";
// Expected both for a failed accept and for a peer that is turned away.
constexpr char couldNotAuthenticate[] = "Voice typing could not authenticate its private connection.";
// Expected both when the launch fails and when the executable's path gives no bundle location.
constexpr char helperCouldNotOpen[] =
    "The voice typing helper could not open. Rebuild or reinstall Kilvra and try again.";
constexpr char helperDidNotConnect[] =
    "The voice typing helper did not connect. Rebuild or reinstall Kilvra and try again.";
}  // namespace text

// The relay gets this in place of a random value, which makes its paths predictable. The two paths
// below repeat it and have to change with it.
constexpr char uuid[] = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
constexpr char directory[] = "/tmp/kilvra-voice-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";
constexpr char socketPath[] = "/tmp/kilvra-voice-0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9/channel";
constexpr uid_t user = 1000;
constexpr pid_t workerPid = 4242;

// A test may call start() more than once. That replaces the Relay, but the fakes and the clock
// carry over, so the test itself must clear whatever it is going to inspect again.
class RelayTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> commandLine = {"/opt/kilvra/bin/dictation-relay", "en-US"},
             std::string executablePath = "/opt/kilvra/bin/dictation-relay") {
    relay.emplace(clock, channel, launcher, process,
                  Relay::Setup{.commandLine = std::move(commandLine),
                               .executablePath = std::move(executablePath),
                               .newUuid = [] { return std::string(uuid); },
                               .userId = user});
    relay->start();
    clock.runPending();
  }

  // Reports the worker running, as the launcher's thread would.
  void opened(pid_t pid = workerPid) {
    // Exactly one launch may be recorded here. A test that starts a second relay has to clear
    // launcher.requests first, or this check stops the helper before it reports anything.
    ASSERT_EQ(launcher.requests.size(), 1u);
    launcher.requests[0].completion(WorkerHandle{pid});
    clock.runPending();
  }

  // A connection from `peer`, as the accept thread reports it.
  void accepted(std::optional<Peer> peer = Peer{workerPid, user}) {
    ASSERT_TRUE(channel.accepting);
    channel.accepting->accepted(peer);
    clock.runPending();
  }

  // The one line the relay wrote, parsed.
  Json onlyEvent() {
    // A fatal assertion cannot be used in a function that returns a value, so the count is checked
    // without stopping and the empty case returns early, before lines[0] is read.
    EXPECT_EQ(process.lines.size(), 1u);
    if (process.lines.empty()) return {};
    return parseJson(process.lines[0]).value_or(Json());
  }

  // The calls after the relay had asked for the launch.
  std::vector<std::string> callsAfterOpen() {
    // The first entry beginning with "open " is the launch. Without one the result is empty rather
    // than the whole log.
    auto open = std::find_if(log.calls.begin(), log.calls.end(), [](auto& c) { return c.rfind("open ", 0) == 0; });
    return {open == log.calls.end() ? log.calls.end() : open + 1, log.calls.end()};
  }

  testing::ManualScheduler clock;
  // Declared ahead of the fakes because they are constructed with it. The relay comes last, so it
  // is destroyed before the clock and the fakes it was given.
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
  // 18 bytes of "/tmp/kilvra-voice-", 36 of UUID and 8 of "/channel" make 62. A Unix socket
  // address has room for only about a hundred bytes, so the length matters.
  EXPECT_EQ(relay->socketPath().size(), 62u);
  EXPECT_EQ(channel.boundPath, socketPath);
  EXPECT_THAT(log.calls, ElementsAre("watchSignals", std::string("createDirectory ") + directory, "makeSocket",
                                     "bindAndListen 7", "startAccepting 7",
                                     "open /opt/kilvra/bin/Kilvra Dictation.app"));
  // The program name is dropped, the host's other arguments keep their order, and the channel
  // option with its path goes last.
  EXPECT_THAT(launcher.requests[0].arguments, ElementsAre("en-US", "--audio", "16000", "--ipc", socketPath));
  // A timer is already armed although the launcher has not answered yet.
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
  // Becomes the suffix of the generated test's name, where GoogleTest allows only letters, digits
  // and underscores.
  const char* name;
  // A plain function pointer, so the lambdas given for it cannot capture anything.
  void (*script)(FakeChannel&);
  const char* problem;
  // The log expected after "createDirectory", in order. "removeDirectory" is written without its
  // path, which the test adds.
  std::vector<std::string> callsAfterCreate;
};

// GoogleTest finds this by argument type and prints the name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const SetUpFailure& failure, std::ostream* out) { *out << failure.name; }

class SetUpFailureTest : public RelayTest, public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(SetUpFailureTest, EndsTheRunWithItsMessageAndCleansUpWhatItMade) {
  // Has to come before start(), which runs the whole set-up against the fake.
  GetParam().script(channel);
  start();
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", GetParam().problem}}));
  std::vector<std::string> calls = {"watchSignals", std::string("createDirectory ") + directory};
  // Only the bare word "removeDirectory" is expanded with the directory; the other entries are
  // compared as written.
  for (const auto& call : GetParam().callsAfterCreate) calls.push_back(call == "removeDirectory" ? call + " " + directory : call);
  EXPECT_EQ(log.calls, calls);
  EXPECT_TRUE(launcher.requests.empty());
}

// Each case fails one step later than the one before, so the expected clean-up grows: first
// nothing, then the directory, then the listener followed by the directory.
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

TEST_F(RelayTest, AFailedAcceptEndsTheRunAndTheOpenedWorkerIsAskedToQuit) {
  start();
  opened();
  channel.accepting->refused();
  clock.runPending();
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::couldNotAuthenticate}}));
  // The event is written before any clean-up and the exit comes last. There is no "refuse" entry,
  // because no connection was ever reported.
  EXPECT_THAT(callsAfterOpen(), ElementsAre("writeLine", "closeListener 7", "terminate 4242",
                                            std::string("removeDirectory ") + directory, "exit 1"));
}

// Only the process the launcher started may have the channel: another user,
// another process of this user, or a peer the kernel would not name is
// refused before a byte is relayed, and the run ends.
TEST_F(RelayTest, EveryPeerButTheLaunchedWorkerIsRefused) {
  // The first two differ from the right peer in a single field, so each shows that the user and
  // the pid are checked independently.
  const std::vector<std::pair<const char*, std::optional<Peer>>> peers = {
      {"another user", Peer{workerPid, user + 1}},
      {"another process of this user", Peer{workerPid + 1, user}},
      {"credentials unreadable", std::nullopt},
  };
  for (const auto& [name, peer] : peers) {
    SCOPED_TRACE(name);
    log.calls.clear();
    process.lines.clear();
    launcher.requests.clear();
    start();
    opened();
    accepted(peer);
    EXPECT_FALSE(relay->connected());
    EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::couldNotAuthenticate}}));
    EXPECT_THAT(callsAfterOpen(), ElementsAre("refuse", "writeLine", "closeListener 7", "terminate 4242",
                                              std::string("removeDirectory ") + directory, "exit 1"));
  }
}

TEST_F(RelayTest, APeerThatConnectsBeforeTheLaunchCompletesWaitsForIt) {
  start();
  accepted(Peer{workerPid, user});
  // The user matches, so only the pid is in question. The connection is neither admitted nor
  // refused until the launcher reports which pid it started.
  EXPECT_THAT(channel.decisions, IsEmpty()) << "the launched pid is not known yet";
  EXPECT_FALSE(relay->connected());
  opened(workerPid);
  EXPECT_THAT(channel.decisions, ElementsAre(true));
  EXPECT_TRUE(relay->connected());
  EXPECT_THAT(process.exits, IsEmpty());

  // The same early connection from any other process is refused once the pid is known.
  log.calls.clear();
  channel.decisions.clear();
  launcher.requests.clear();
  start();
  // Same user but pid 777, while the launcher will report 4242. The decision is again put off, and
  // this time it goes against the peer.
  accepted(Peer{777, user});
  EXPECT_THAT(channel.decisions, IsEmpty());
  opened(workerPid);
  EXPECT_THAT(channel.decisions, ElementsAre(false));
  EXPECT_FALSE(relay->connected());
  EXPECT_THAT(process.exits, ElementsAre(1));
}

// The user id is known from the start, so a wrong one can be refused at once. The launch
// completion is deliberately never delivered here.
TEST_F(RelayTest, APeerOfAnotherUserIsRefusedWithoutWaitingForTheLaunch) {
  start();
  accepted(Peer{workerPid, user + 1});
  EXPECT_THAT(channel.decisions, ElementsAre(false));
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::couldNotAuthenticate}}));
}

// With no trustworthy place for the bundle the relay opens nothing, and the
// channel it already made is taken away.
TEST_F(RelayTest, AnUnknownOrRelativeExecutablePathOpensNothing) {
  for (const char* path : {"", "dictation-relay", "bin/dictation-relay"}) {
    SCOPED_TRACE(path);
    log.calls.clear();
    process.lines.clear();
    start({"dictation-relay", "en-US"}, path);
    EXPECT_TRUE(launcher.requests.empty());
    EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::helperCouldNotOpen}}));
    // The bundle's location is judged only after accepting has started, so the listener must be
    // closed as well. No "terminate" appears, since no worker was launched.
    EXPECT_THAT(log.calls, ElementsAre("watchSignals", std::string("createDirectory ") + directory, "makeSocket",
                                       "bindAndListen 7", "startAccepting 7", "writeLine", "closeListener 7",
                                       std::string("removeDirectory ") + directory, "exit 1"));
  }
}

TEST_F(RelayTest, AFailedOpenEndsTheRun) {
  start();
  launcher.requests[0].completion(std::nullopt);
  EXPECT_THAT(process.exits, IsEmpty()) << "the completion must be handed to the main thread first";
  clock.runPending();
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::helperCouldNotOpen}}));
  // A failed launch yields no pid, so the clean-up has no worker to terminate.
  EXPECT_THAT(callsAfterOpen(),
              ElementsAre("writeLine", "closeListener 7", std::string("removeDirectory ") + directory, "exit 1"));
}

TEST_F(RelayTest, AWorkerThatNeverConnectsEndsTheRunAfterFifteenSeconds) {
  start();
  opened();
  // One millisecond short of the limit nothing may happen; the next step reaches exactly 15,000 ms
  // and ends the run.
  clock.advance(14'999ms);
  EXPECT_THAT(process.exits, IsEmpty());
  clock.advance(1ms);
  EXPECT_EQ(onlyEvent(), (Json{{"status", "ended"}, {"problem", text::helperDidNotConnect}}));
  EXPECT_THAT(callsAfterOpen(), ElementsAre("writeLine", "closeListener 7", "terminate 4242",
                                            std::string("removeDirectory ") + directory, "exit 1"));
}

TEST_F(RelayTest, AConnectionThatPassedTheCheckDisarmsTheTimeOut) {
  start();
  opened();
  clock.advance(14'900ms);
  channel.accepting->accepted(Peer{workerPid, user});
  // The accepted callback has only queued its job, at 14,900 ms. This advance must run that job
  // before the timer due 100 ms later, and then goes on to 24,900 ms to show that the timer no
  // longer acts.
  clock.advance(10s);
  EXPECT_TRUE(relay->connected());
  EXPECT_THAT(process.exits, IsEmpty());
  EXPECT_THAT(process.lines, IsEmpty());
}

TEST_F(RelayTest, AConnectionTheMainThreadHasNotSeenByTheDeadlineDoesNotCount) {
  start();
  opened();
  clock.advance(14'999ms);
  // The accept thread posts just as the timer falls due; the timer's job was first.
  clock.advance(1ms);
  // By now the time-out has ended the run, so a valid peer changes nothing and the time-out's
  // event stays the only line.
  channel.accepting->accepted(Peer{workerPid, user});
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
    accepted();
    if (ending == 0) {
      channel.accepting->ended();
    } else {
      // A signal counts as an ordinary ending, so the expected calls are the same as when the
      // channel closes.
      process.onSignal();
    }
    EXPECT_THAT(process.exits, IsEmpty()) << "finish runs on the main thread";
    clock.runPending();
    EXPECT_THAT(process.lines, IsEmpty());
    EXPECT_THAT(callsAfterOpen(), ElementsAre("admit", "closeListener 7", "terminate 4242",
                                              std::string("removeDirectory ") + directory, "exit 0"));
  }
}

// The host's end of input is passed on, not acted on: the worker answers what
// it was sent and the run ends when it closes its end, or five seconds (its
// 2 s stop limit and a margin) after the input ended if it never does.
class EndOfInputTest : public RelayTest {
 protected:
  // Leaves the clock 1 ms before the limit, so that the caller chooses whether the worker's close
  // or the time-out ends the run.
  void inputEndsAndFiveSecondsAllButPass() {
    start();
    opened();
    accepted();
    channel.accepting->inputEnded();
    channel.accepting->inputEnded();  // reported twice, still one limit
    clock.advance(4'999ms);
    EXPECT_THAT(process.exits, IsEmpty()) << "the worker may still be answering";
  }
  // Shared by both endings: running into this limit is not reported as a failure, unlike a worker
  // that never connects.
  void expectQuietEnd() {
    EXPECT_THAT(process.lines, IsEmpty());
    EXPECT_THAT(callsAfterOpen(), ElementsAre("admit", "closeListener 7", "terminate 4242",
                                              std::string("removeDirectory ") + directory, "exit 0"));
  }
};

TEST_F(EndOfInputTest, TheRunEndsWhenTheWorkerClosesItsEnd) {
  inputEndsAndFiveSecondsAllButPass();
  channel.accepting->ended();
  clock.runPending();
  expectQuietEnd();
}

TEST_F(EndOfInputTest, AWorkerThatNeverClosesIsGivenFiveSeconds) {
  inputEndsAndFiveSecondsAllButPass();
  clock.advance(1ms);
  expectQuietEnd();
  // A second limit, armed by the repeated report, would have fired by now and added another exit.
  clock.advance(1min);
  EXPECT_THAT(process.exits, ElementsAre(0)) << "the limit was armed once";
}

// Four endings arrive: the refusal, the signal, the channel's end and the 15 s connection limit,
// which falls within the 20 s advance. The first writes its event and cleans up. The other three
// add only "exit 0", visible here because the fake records an exit and returns. The repeated
// launch completion leaves no call in the log.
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
  // The run ends while the launch is still outstanding, so there is no pid to terminate yet.
  process.onSignal();
  clock.runPending();
  log.calls.clear();
  // The relay has to keep handling this callback after its end, or the worker that opened late
  // would be left running.
  launcher.requests[0].completion(WorkerHandle{99});
  clock.runPending();
  EXPECT_THAT(log.calls, ElementsAre("terminate 99"));
}

}  // namespace
}  // namespace kilvra::relay
