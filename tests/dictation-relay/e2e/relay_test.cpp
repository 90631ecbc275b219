// dictation-relay started as the host starts it, with the real worker bundle
// or with a copy of the relay beside a test bundle.
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/output.h"
#include "common/uuid.h"
#include "tests/support/child_process.h"
#include "tests/support/root_only.h"
#include "tests/support/xvfb.h"

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

constexpr char helperDidNotConnect[] =
    "The voice typing helper did not connect. Rebuild or reinstall Kilvra and try again.";
constexpr char helperCouldNotOpen[] =
    "The voice typing helper could not open. Rebuild or reinstall Kilvra and try again.";
constexpr char couldNotAuthenticate[] = "Voice typing could not authenticate its private connection.";

std::set<std::string> channelDirectories() {
  std::set<std::string> found;
  for (auto& entry : fs::directory_iterator("/tmp")) {
    std::string name = entry.path().filename().string();
    if (name.rfind("kilvra-voice-", 0) == 0) found.insert(entry.path().string());
  }
  return found;
}

// Paths of the Unix-domain sockets some process still holds open.
std::set<std::string> boundSockets() {
  std::set<std::string> paths;
  std::ifstream table("/proc/net/unix");
  std::string row;
  while (std::getline(table, row)) {
    auto slash = row.find(" /");
    if (slash != std::string::npos) paths.insert(row.substr(slash + 1));
  }
  return paths;
}

// Paths of the Unix-domain sockets that one process holds open, so a test
// finds its own relay's channel even while other relays run beside it.
std::set<std::string> socketsOf(pid_t pid) {
  std::set<std::string> inodes;
  std::error_code error;
  for (auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    std::string target = fs::read_symlink(entry.path(), unreadable).string();
    if (!unreadable && target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
  }
  std::set<std::string> paths;
  std::ifstream table("/proc/net/unix");
  std::string row;
  while (std::getline(table, row)) {
    std::istringstream fields(row);
    std::string num, refs, protocol, flags, type, state, inode, path;
    if (fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path && inodes.count(inode)) {
      paths.insert(path);
    }
  }
  return paths;
}

// A relay copied into a directory of its own beside a test bundle.
class Installation {
 public:
  Installation() : root_("/tmp/kilvra-relay-e2e-" + newUuid()) {
    // Readable by everyone: the as-nobody worker runs its own executable from here.
    fs::create_directory(root_);
    fs::permissions(root_, fs::perms(0755));
    fs::copy_file(programPath("dictation-relay"), relay());
  }
  ~Installation() { fs::remove_all(root_); }

  std::string relay() const { return root_ + "/dictation-relay"; }

  // The bundle with Info.plist naming `executableName`, holding the test worker under that name unless told not to.
  void addBundle(const std::string& executableName = "kilvra-dictation-worker", bool withExecutable = true) {
    std::string contents = root_ + "/Kilvra Dictation.app/Contents";
    fs::create_directories(contents + "/MacOS");
    std::ofstream(contents + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        << "<key>CFBundleExecutable</key><string>" << executableName << "</string></dict></plist>\n";
    if (withExecutable) fs::copy_file(KILVRA_RELAY_TEST_WORKER, contents + "/MacOS/" + executableName);
    for (auto& entry : fs::recursive_directory_iterator(root_ + "/Kilvra Dictation.app")) {
      if (entry.is_directory()) fs::permissions(entry.path(), fs::perms(0755));
    }
  }

 private:
  std::string root_;
};

class RelayEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The relay ends before its worker; as the workers' new parent this test
    // can see how they ended and reap them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
  }

  void SetUp() override { before_ = channelDirectories(); }

  void TearDown() override {
    // Every channel directory that appeared during the test must go away.
    // One whose socket a live process still holds belongs to a relay running
    // beside this test, not to the relay this test ended.
    EXPECT_TRUE(waitUntil(
        [&] {
          auto live = boundSockets();
          for (auto& directory : channelDirectories()) {
            if (!before_.count(directory) && !live.count(directory + "/channel")) return false;
          }
          return true;
        },
        5s))
        << "a channel directory was left behind";
  }

  // How a worker orphaned by the relay ended: its wait status; it must end in time.
  static std::optional<int> workerEnd(pid_t pid) {
    std::optional<int> end;
    waitUntil([&] {
      int status = 0;
      pid_t got = waitpid(pid, &status, WNOHANG);
      if (got == pid) end = status;
      if (got < 0) end = -1;  // reaped by the relay itself before it ended
      return got != 0;
    });
    return end;
  }

  // Whether a worker ended as one asked to quit, or, when the run ended in
  // the moment between the worker's start and the relay learning of it (the
  // launcher reports from its own thread), on its own once the channel
  // closed. That the relay asks an opened worker to quit is pinned by the
  // unit tests; here it must end either way. A worker the relay reaped
  // itself before it ended (-1 from workerEnd) has ended too, though only
  // the relay saw how.
  static bool endedAsAskedOrOnItsOwn(int status) {
    if (status == -1) return true;
    return (WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  static Json parsed(const std::optional<std::string>& line) {
    EXPECT_TRUE(line);
    return line ? parseJson(*line).value_or(Json()) : Json();
  }

  std::set<std::string> before_;
};

TEST_F(RelayEndToEnd, CheckComesBackWithTheWorkersOwnReadyEvent) {
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--check"});
  Json ready = parsed(relay.readLine(10s));
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");

  ASSERT_TRUE(ready.is_object());
  EXPECT_EQ(ready.size(), 6u) << ready.dump();
  EXPECT_EQ(ready["status"], "ready");
  EXPECT_EQ(ready["bundleIdentifier"], "app.kilvra.desktop.dictation");
  EXPECT_EQ(ready["microphoneUsage"], "Kilvra uses your microphone to type the words you speak.");
  EXPECT_EQ(ready["speechUsage"], "Kilvra transcribes your speech on this Mac into your message draft.");
  ASSERT_TRUE(ready["pid"].is_string());
  EXPECT_EQ(ready["parentPid"], std::to_string(relay.pid())) << "the relay started the worker";
  // The worker ends with the run. How it ended is not for this test to
  // say: the relay may reap it itself, and its closing of the channel and
  // the relay's request to quit race by design. Its own exit status in
  // check mode is pinned where the test is its parent (WorkerChannelTest).
  pid_t worker = std::stoi(ready["pid"].get<std::string>());
  EXPECT_TRUE(workerEnd(worker)) << "the worker outlived the relay";
}

// As scripts and package checks run it: standard input at its end from the
// start. The end is passed on to the worker, and its ready event still comes.
TEST_F(RelayEndToEnd, CheckWithStandardInputAtItsEndStillComesBackReady) {
  ChildProcess relay({"/bin/sh", "-c", "exec \"$0\" en-US --check < /dev/null", programPath("dictation-relay")});
  Json ready = parsed(relay.readLine(10s));
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");
  ASSERT_TRUE(ready.is_object());
  EXPECT_EQ(ready.size(), 6u) << ready.dump();
  EXPECT_EQ(ready["status"], "ready");
  ASSERT_TRUE(ready["pid"].is_string());
  EXPECT_TRUE(workerEnd(std::stoi(ready["pid"].get<std::string>()))) << "the worker outlived the relay";
}

TEST_F(RelayEndToEnd, CheckAndWaitStopsThroughTheRelay) {
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--check-wait"});
  Json ready = parsed(relay.readLine(10s));
  EXPECT_EQ(ready["status"], "ready");
  relay.writeLine("stop");
  EXPECT_EQ(parsed(relay.readLine(10s)), (Json{{"status", "stopping"}}));
  EXPECT_EQ(parsed(relay.readLine(10s)), (Json{{"status", "ended"}}));
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");
  if (ready["pid"].is_string()) workerEnd(std::stoi(ready["pid"].get<std::string>()));
}

TEST_F(RelayEndToEnd, HostInputWrittenBeforeTheWorkerConnectsReachesItInFull) {
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "late-echo"});
  // Most of a pipe's worth, all written while the worker is still starting.
  std::string input;
  for (int i = 0; input.size() < 60'000; ++i) input += "line " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
  ASSERT_TRUE(relay.write(input));
  Json hello = parsed(relay.readLine(10s));
  std::string echoed;
  while (echoed.size() < input.size()) {
    auto line = relay.readLine(10s);
    ASSERT_TRUE(line) << "after " << echoed.size() << " bytes";
    echoed += *line + "\n";
  }
  EXPECT_EQ(echoed, input);
  relay.closeInput();
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.errorOutput(), "");
  workerEnd(std::stoi(hello["pid"].get<std::string>()));
}

// A host that writes everything and closes its input at once, here even
// before the worker has connected: every answer to what it wrote still
// arrives, and the run ends when the worker closes its end.
TEST_F(RelayEndToEnd, AHostThatClosesItsInputAfterItsLastLineStillGetsEveryAnswer) {
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "late-echo"});
  std::string input;
  for (int i = 0; input.size() < 60'000; ++i) input += "line " + std::to_string(i) + " " + std::string(40, 'x') + "\n";
  ASSERT_TRUE(relay.write(input));
  relay.closeInput();
  Json hello = parsed(relay.readLine(10s));
  std::string echoed;
  while (echoed.size() < input.size()) {
    auto line = relay.readLine(10s);
    ASSERT_TRUE(line) << "after " << echoed.size() << " bytes";
    echoed += *line + "\n";
  }
  EXPECT_EQ(echoed, input);
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");
  auto end = workerEnd(std::stoi(hello["pid"].get<std::string>()));
  ASSERT_TRUE(end);
  EXPECT_TRUE(endedAsAskedOrOnItsOwn(*end)) << "worker status " << *end;
}

// A worker that keeps its end open after its input ended is not waited on
// for ever: the relay ends 5 seconds (the worker's 2 s stop limit and a
// margin) after the host's input ended, asks it to quit and cleans up.
TEST_F(RelayEndToEnd, AWorkerThatNeverClosesItsEndIsEndedWithinTheLimit) {
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "linger"});
  Json hello = parsed(relay.readLine(10s));
  ASSERT_TRUE(hello.contains("socket")) << hello;
  std::string socket = hello["socket"];
  ASSERT_TRUE(relay.writeLine("last"));
  auto closed = std::chrono::steady_clock::now();
  relay.closeInput();
  EXPECT_EQ(relay.readLine(10s), "last");
  EXPECT_EQ(relay.readLine(10s), R"({"input":"ended"})") << "written after the host's input ended";
  EXPECT_EQ(relay.wait(20s), 0);
  auto waited = std::chrono::steady_clock::now() - closed;
  EXPECT_GE(waited, 4'900ms);
  EXPECT_LT(waited, 10s);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");
  auto end = workerEnd(std::stoi(hello["pid"].get<std::string>()));
  ASSERT_TRUE(end);
  EXPECT_TRUE(WIFSIGNALED(*end) && WTERMSIG(*end) == SIGTERM) << "worker status " << *end;
  EXPECT_NE(access(socket.substr(0, socket.rfind('/')).c_str(), F_OK), 0);
}

TEST_F(RelayEndToEnd, AWorkerEventLineFarLongerThanOneReadArrivesIntact) {
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "echo"});
  Json hello = parsed(relay.readLine(10s));
  std::string text;
  for (int i = 0; text.size() < 100'000; ++i) text += std::to_string(i % 10);
  std::string line = Json{{"text", text}}.dump();
  ASSERT_TRUE(relay.writeLine(line));
  EXPECT_EQ(relay.readLine(10s), line);
  relay.closeInput();
  EXPECT_EQ(relay.wait(10s), 0);
  workerEnd(std::stoi(hello["pid"].get<std::string>()));
}

TEST_F(RelayEndToEnd, TheWorkerRunsDetachedWithNothingInheritedButTheArguments) {
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "echo", "two words", ""});
  Json hello = parsed(relay.readLine(10s));
  pid_t worker = std::stoi(hello["pid"].get<std::string>());
  EXPECT_EQ(getsid(worker), worker) << "a session of its own";

  std::ifstream commandLine("/proc/" + std::to_string(worker) + "/cmdline");
  std::string words((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
  std::string executable = words.substr(0, words.find('\0') + 1);
  EXPECT_NE(executable.find("/Kilvra Dictation.app/Contents/MacOS/kilvra-dictation-worker"), std::string::npos);
  EXPECT_EQ(words.substr(executable.size()),
            std::string("echo\0two words\0\0--ipc\0", 22) + hello["socket"].get<std::string>() + '\0');

  std::map<std::string, std::string> descriptors;
  for (auto& entry : fs::directory_iterator("/proc/" + std::to_string(worker) + "/fd")) {
    descriptors[entry.path().filename().string()] = fs::read_symlink(entry.path()).string();
  }
  ASSERT_EQ(descriptors.size(), 4u) << "standard streams and the channel only";
  for (const char* standard : {"0", "1", "2"}) EXPECT_EQ(descriptors[standard], "/dev/null") << standard;
  EXPECT_EQ(descriptors["3"].rfind("socket:", 0), 0u) << descriptors["3"];

  relay.closeInput();
  EXPECT_EQ(relay.wait(10s), 0);
  workerEnd(worker);
}

// Closing standard input, SIGTERM and SIGINT: status 0, no event of the
// relay's own, the worker asked to quit, the directory gone.
TEST_F(RelayEndToEnd, EveryOrdinaryEndingAsksTheWorkerToQuitAndCleansUp) {
  for (int ending : {0, SIGTERM, SIGINT}) {
    SCOPED_TRACE(ending == 0 ? "standard input closed" : strsignal(ending));
    Installation installation;
    installation.addBundle();
    ChildProcess relay({installation.relay(), "echo"});
    Json hello = parsed(relay.readLine(10s));
    ASSERT_TRUE(hello.contains("socket"));
    std::string socket = hello["socket"];
    std::string directory = socket.substr(0, socket.rfind('/'));
    struct stat status{};
    ASSERT_EQ(lstat(directory.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    EXPECT_EQ(status.st_uid, getuid());
    EXPECT_THAT(socket, ::testing::MatchesRegex("/tmp/kilvra-voice-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                                "[0-9A-F]{12}/channel"));

    if (ending == 0) {
      relay.closeInput();
    } else {
      relay.signal(ending);
    }
    EXPECT_EQ(relay.wait(10s), 0);
    EXPECT_EQ(relay.remainingOutput(), "");
    EXPECT_EQ(relay.errorOutput(), "");
    auto end = workerEnd(std::stoi(hello["pid"].get<std::string>()));
    ASSERT_TRUE(end);
    EXPECT_TRUE(endedAsAskedOrOnItsOwn(*end)) << "worker status " << *end;
    EXPECT_NE(access(directory.c_str(), F_OK), 0);
  }
}

// A host that stops reading: nothing more can be passed on, which ends the
// relay at once like the end of the channel, even while the worker writes
// nothing and the host's input stays open: status 0, the worker asked to
// quit, the channel directory gone.
TEST_F(RelayEndToEnd, AHostThatStopsReadingEndsTheRelayAndItsWorker) {
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "echo"});
  Json hello = parsed(relay.readLine(10s));
  ASSERT_TRUE(hello.contains("socket")) << hello;
  std::string socket = hello["socket"];
  relay.closeOutput();
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.errorOutput(), "");
  auto end = workerEnd(std::stoi(hello["pid"].get<std::string>()));
  ASSERT_TRUE(end);
  EXPECT_TRUE(endedAsAskedOrOnItsOwn(*end)) << "worker status " << *end;
  EXPECT_NE(access(socket.substr(0, socket.rfind('/')).c_str(), F_OK), 0);
}

// The process ids whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
  std::vector<pid_t> children;
  for (auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    char state;
    pid_t ppid = 0;
    fields >> state >> ppid;
    if (ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The real worker dies in the middle of a dictation: the relay sees its
// channel end and finishes as it would after an ordinary end, with status
// 0, no event of its own and its channel directory removed (tear-down).
TEST_F(RelayEndToEnd, AWorkerThatDiesMidSessionEndsTheRelayCleanly) {
  ChildProcess relay({programPath("dictation-relay"), "en-US", "--audio", "16000"});
  ASSERT_EQ(parsed(relay.readLine(30s)), (Json{{"status", "listening"}}));
  std::vector<pid_t> workers;
  ASSERT_TRUE(waitUntil([&] { return (workers = childrenOf(relay.pid())).size() == 1; }))
      << "the relay has " << workers.size() << " children";
  ASSERT_EQ(::kill(workers[0], SIGKILL), 0);
  EXPECT_EQ(relay.wait(10s), 0);
  EXPECT_EQ(relay.remainingOutput(), "") << "the relay adds no event of its own";
  EXPECT_EQ(relay.errorOutput(), "");
  workerEnd(workers[0]);  // the channel directory's removal is checked on tear-down
}

TEST_F(RelayEndToEnd, AMissingBundleOrExecutableEndsWithItsMessage) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant == 0 ? "no bundle" : variant == 1 ? "no executable" : "executable named outside the bundle");
    Installation installation;
    if (variant == 1) installation.addBundle("kilvra-dictation-worker", /*withExecutable=*/false);
    if (variant == 2) installation.addBundle("../../../dictation-relay", /*withExecutable=*/false);
    ChildProcess relay({installation.relay(), "echo"});
    EXPECT_EQ(parsed(relay.readLine(10s)), (Json{{"status", "ended"}, {"problem", helperCouldNotOpen}}));
    EXPECT_EQ(relay.wait(10s), 1);
    EXPECT_EQ(relay.remainingOutput(), "");
    EXPECT_EQ(relay.errorOutput(), "");
  }
}

TEST_F(RelayEndToEnd, AWorkerThatNeverConnectsIsGivenUpAfterFifteenSeconds) {
  Installation installation;
  installation.addBundle();
  auto started = std::chrono::steady_clock::now();
  ChildProcess relay({installation.relay(), "never"});
  EXPECT_EQ(parsed(relay.readLine(25s)), (Json{{"status", "ended"}, {"problem", helperDidNotConnect}}));
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 14'900ms);
  EXPECT_LT(waited, 20s);
  EXPECT_EQ(relay.wait(10s), 1);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");
  // The worker is this test's orphan now; it must have been asked to quit.
  std::optional<int> end;
  EXPECT_TRUE(waitUntil([&] {
    int status = 0;
    pid_t got = waitpid(-1, &status, WNOHANG);
    if (got > 0 && got != relay.pid()) end = status;
    return end.has_value();
  }));
  ASSERT_TRUE(end);
  EXPECT_TRUE(WIFSIGNALED(*end) && WTERMSIG(*end) == SIGTERM) << *end;
}

// Any process of this user can reach the socket as soon as it exists; one
// that connects before the worker must be turned away without ever getting
// a byte of what the host writes, and the run ends with the channel's
// authentication message.
TEST_F(RelayEndToEnd, AProcessOfThisUserThatConnectsBeforeTheWorkerIsRefused) {
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "late-echo"});
  const std::string secret = "{\"audio\":\"c2VjcmV0IGhvc3QgYXVkaW8=\"}\n";
  ASSERT_TRUE(relay.write(secret));

  // The interloper watches /tmp for this relay's channel and connects at once,
  // well within the half second the late worker waits.
  int interloper = -1;
  ASSERT_TRUE(waitUntil(
      [&] {
        auto relaySockets = socketsOf(relay.pid());
        for (auto& directory : channelDirectories()) {
          if (before_.count(directory) || !relaySockets.count(directory + "/channel")) continue;
          sockaddr_un address{};
          address.sun_family = AF_UNIX;
          (directory + "/channel").copy(address.sun_path, sizeof address.sun_path - 1);
          int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            interloper = fd;
            return true;
          }
          close(fd);
        }
        return false;
      },
      2s));
  ASSERT_TRUE(relay.write(secret));

  EXPECT_EQ(parsed(relay.readLine(10s)), (Json{{"status", "ended"}, {"problem", couldNotAuthenticate}}));
  EXPECT_EQ(relay.wait(10s), 1);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");

  // Everything the interloper ever gets: nothing, then the end of the connection.
  std::string received;
  for (;;) {
    pollfd waiting{interloper, POLLIN, 0};
    if (poll(&waiting, 1, 10'000) != 1) break;
    char bytes[4096];
    ssize_t got = read(interloper, bytes, sizeof bytes);
    if (got <= 0) break;
    received.append(bytes, static_cast<std::size_t>(got));
  }
  close(interloper);
  EXPECT_EQ(received, "") << "the interloper saw the host's input";
}

TEST_F(RelayEndToEnd, APeerOfAnotherUserIsRefused) {
  KILVRA_ROOT_ONLY("needs root to run a peer as nobody");
  Installation installation;
  installation.addBundle();
  ChildProcess relay({installation.relay(), "as-nobody"});
  EXPECT_EQ(parsed(relay.readLine(10s)), (Json{{"status", "ended"}, {"problem", couldNotAuthenticate}}));
  EXPECT_EQ(relay.wait(10s), 1);
  EXPECT_EQ(relay.remainingOutput(), "");
  EXPECT_EQ(relay.errorOutput(), "");
  // The refused worker ends: either orphaned to this test and reaped here,
  // or, when it ended first, reaped by the relay itself, which leaves this
  // test without any child at all.
  std::optional<int> end;
  EXPECT_TRUE(waitUntil([&] {
    int status = 0;
    pid_t got = waitpid(-1, &status, WNOHANG);
    if (got > 0 && got != relay.pid()) end = status;
    if (got < 0 && errno == ECHILD) end = -1;
    return end.has_value();
  }));
}

}  // namespace
}  // namespace kilvra::testing
