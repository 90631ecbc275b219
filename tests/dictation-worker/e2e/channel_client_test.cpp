// kilvra-dictation-worker started with "--ipc" against a listener made here,
// as the relay would make it, or one that breaks a rule of the channel.
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/line_reader.h"
#include "common/output.h"
#include "common/uuid.h"
#include "tests/support/child_process.h"
#include "tests/support/root_only.h"
#include "tests/support/xvfb.h"

namespace kilvra::testing {
namespace {

namespace fs = std::filesystem;

// A channel directory and listening socket named like the relay's; the
// directory name can be stretched to give a path of an exact length.
class Listener {
 public:
  explicit Listener(std::size_t pathLength = 0, fs::perms mode = fs::perms(0700)) {
    directory_ = "/tmp/kilvra-voice-" + newUuid();
    if (pathLength) directory_ += std::string(pathLength - directory_.size() - 8, 'A');
    fs::create_directory(directory_);
    fs::permissions(directory_, mode);
    path_ = directory_ + "/channel";
  }
  ~Listener() {
    if (connection_ >= 0) close(connection_);
    if (socket_ >= 0) close(socket_);
    fs::remove_all(directory_);
  }

  void listenHere() {
    socket_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path_.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path_.c_str(), path_.size() + 1);
    ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path_;
    ASSERT_EQ(listen(socket_, 1), 0);
  }

  // The one connection, once a peer made it before the deadline.
  bool accepted(std::chrono::milliseconds timeout = 10s) {
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(timeout.count())) != 1) return false;
    connection_ = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }

  // Everything the worker writes until it closes its end.
  std::string received() {
    std::string all;
    char buffer[4096];
    ssize_t got;
    while ((got = read(connection_, buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(got));
    return all;
  }

  void send(const std::string& bytes) { ASSERT_EQ(write(connection_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void closeConnection() { shutdown(connection_, SHUT_WR); }

  // The next line the worker writes, without its line feed; empty at the end.
  std::string line() {
    std::string text;
    char byte;
    while (read(connection_, &byte, 1) == 1 && byte != '\n') text += byte;
    return text;
  }

  // Both directions gone at once, as when the relay is killed.
  void dropConnection() {
    close(connection_);
    connection_ = -1;
  }

  const std::string& directory() const { return directory_; }
  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
  int socket_ = -1;
  int connection_ = -1;
};

const std::string worker = programPath("kilvra-dictation-worker");

TEST(WorkerChannelTest, CheckReportsReadyOverTheChannelAndExitsZero) {
  for (auto words : std::vector<std::vector<std::string>>{{"en-US", "--check"}, {"--check-wait", "--check"}}) {
    Listener listener;
    listener.listenHere();
    std::vector<std::string> argv{worker};
    argv.insert(argv.end(), words.begin(), words.end());
    argv.insert(argv.end(), {"--ipc", listener.path()});
    ChildProcess child(argv);
    ASSERT_TRUE(listener.accepted());
    std::string output = listener.received();
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.remainingOutput(), "") << "standard output is the channel";
    EXPECT_EQ(child.errorOutput(), "");

    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.find('\n'), output.size() - 1) << "exactly one line: " << output;
    auto ready = parseJson(output.substr(0, output.size() - 1));
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->size(), 6u);
    EXPECT_EQ((*ready)["status"], "ready");
    EXPECT_EQ((*ready)["bundleIdentifier"], "app.kilvra.desktop.dictation");
    EXPECT_EQ((*ready)["pid"], std::to_string(child.pid()));
    EXPECT_EQ((*ready)["parentPid"], std::to_string(getpid()));
  }
}

TEST(WorkerChannelTest, APathOf103BytesIsAccepted) {
  Listener listener(103);
  ASSERT_EQ(listener.path().size(), 103u);
  listener.listenHere();
  ChildProcess child({worker, "--check", "--ipc", listener.path()});
  ASSERT_TRUE(listener.accepted());
  EXPECT_NE(listener.received().find("\"status\":\"ready\""), std::string::npos);
  EXPECT_EQ(child.wait(), 0);
}

// Each of these exits 1 before writing anything or reaching the listener.
TEST(WorkerChannelTest, ABadChannelArgumentEndsWithStatusOneAndNoConnection) {
  Listener listener;
  listener.listenHere();
  Listener longListener(104);
  longListener.listenHere();
  std::string relative = listener.path().substr(std::string("/tmp/").size());
  for (auto arguments : std::vector<std::vector<std::string>>{
           {"--check"},
           {"en-US", "--check", "--ipc"},
           {"--check", "--ipc", "/tmp/./" + relative},
           {"--check", "--ipc", "//tmp/" + relative},
           {"--check", "--ipc", "/tmp/../tmp/" + relative},
           {"--check", "--ipc", longListener.path()},
           {"--check", "--ipc", listener.directory() + "/missing"},
       }) {
    SCOPED_TRACE(arguments.back());
    std::vector<std::string> argv{worker};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildProcess child(argv);
    EXPECT_EQ(child.wait(), 1);
    EXPECT_EQ(child.remainingOutput(), "");
    EXPECT_EQ(child.errorOutput(), "");
  }
  EXPECT_FALSE(listener.accepted(0ms));
  EXPECT_FALSE(longListener.accepted(0ms));
}

TEST(WorkerChannelTest, AListenerOfAnotherUserIsLeftWithoutAWord) {
  KILVRA_ROOT_ONLY("needs root to listen as nobody");
  // World-writable so that nobody can make its socket here.
  Listener listener(0, fs::perms(0777));
  ChildProcess stranger({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "/usr/bin/socat",
                         "-u", "UNIX-LISTEN:" + listener.path(), "STDOUT"});
  ASSERT_TRUE(waitUntil([&] { return fs::exists(listener.path()); }));
  ChildProcess child({worker, "--check", "--ipc", listener.path()});
  EXPECT_EQ(child.wait(), 1);
  EXPECT_EQ(child.remainingOutput(), "");
  EXPECT_EQ(child.errorOutput(), "");
  EXPECT_EQ(stranger.wait(), 0) << "the worker did connect, then left";
  EXPECT_EQ(stranger.remainingOutput(), "") << "nothing reached the other user";
}

// In check-and-wait mode lines reach the never-started session, which ends the run.
TEST(WorkerChannelTest, CheckAndWaitEndsOnTheFirstInput) {
  struct Case {
    std::optional<std::string> input;  // nothing: close the channel
    Json last;
  };
  const Json refused{{"status", "ended"}, {"problem", "Invalid or out-of-order audio chunk."}};
  for (const Case& c : std::vector<Case>{{"abort\n", {{"status", "ended"}}},
                                         {std::nullopt, {{"status", "ended"}}},
                                         {"STOP\n", refused},
                                         {"stop \n", refused},
                                         {"\n", refused},
                                         {std::string(200'000, 'A') + "\n", refused}}) {
    SCOPED_TRACE(c.input ? c.input->substr(0, 10) : "end of input");
    Listener listener;
    listener.listenHere();
    ChildProcess child({worker, "en-US", "--check-wait", "--ipc", listener.path()});
    ASSERT_TRUE(listener.accepted());
    if (c.input) {
      listener.send(*c.input);
    } else {
      listener.closeConnection();
    }
    std::string output = listener.received();
    EXPECT_EQ(child.wait(), 0);
    auto second = output.find('\n') + 1;
    ASSERT_LT(second, output.size()) << output;
    EXPECT_EQ(parseJson(output.substr(second, output.size() - second - 1)), c.last);
    EXPECT_EQ(child.errorOutput(), "");
  }
}

// With the relay gone, the worker's last event has nowhere to go: the failed
// write must not kill it, and the run still ends with status 0.
TEST(WorkerChannelTest, AChannelDroppedWhileListeningEndsWithStatusZero) {
  Listener listener;
  listener.listenHere();
  ChildProcess child({worker, "en-US", "--audio", "16000", "--ipc", listener.path()});
  ASSERT_TRUE(listener.accepted());
  ASSERT_EQ(parseJson(listener.line()), (Json{{"status", "listening"}}));
  listener.dropConnection();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(child.errorOutput(), "");
}

}  // namespace
}  // namespace kilvra::testing
