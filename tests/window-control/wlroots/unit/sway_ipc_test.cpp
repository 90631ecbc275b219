// sway's IPC client against a socket the test serves itself: whoever listens
// at SWAYSOCK is asked nothing unless it is sway, and a reply is refused by
// its length before it is read and by its nesting before it is parsed.
#include "window-control/wlroots/sway_ipc.h"

#include "window-control/wlroots/desktop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <vector>
#include <unistd.h>

namespace kilvra::windowcontrol::wlroots {
namespace {

// Answers like sway on a socket of its own: each request's reply is what
// `reply` gives for its type, framed as sway frames it (or sent as given
// when `raw` is set). Counts the requests it was sent.
class FakeSwaySocket {
 public:
  using Reply = std::function<std::string(std::uint32_t type)>;

  explicit FakeSwaySocket(Reply reply, bool raw = false) : reply_(std::move(reply)), raw_(raw) {
    folder_ = std::filesystem::temp_directory_path() / ("sway-ipc-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "ipc.sock").string();
    std::filesystem::remove(path_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path_.c_str(), path_.size());
    EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(listener_, 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSwaySocket() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
    std::filesystem::remove_all(folder_);
  }

  const std::string& path() const { return path_; }
  int requests() const { return requests_; }

  static std::string framed(std::uint32_t type, const std::string& body) {
    std::string message = "i3-ipc";
    const auto length = static_cast<std::uint32_t>(body.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    return message + body;
  }

 private:
  void serve() {
    for (;;) {
      const int connection = ::accept(listener_, nullptr, nullptr);
      if (connection < 0) return;
      char header[14];
      while (::recv(connection, header, sizeof header, MSG_WAITALL) == static_cast<ssize_t>(sizeof header)) {
        std::uint32_t length = 0;
        std::uint32_t type = 0;
        std::memcpy(&length, header + 6, 4);
        std::memcpy(&type, header + 10, 4);
        std::string payload(length, '\0');
        if (length > 0 && ::recv(connection, payload.data(), length, MSG_WAITALL) != static_cast<ssize_t>(length)) break;
        ++requests_;
        const std::string body = reply_(type);
        const std::string message = raw_ ? body : framed(type, body);
        if (::send(connection, message.data(), message.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(message.size())) {
          break;
        }
      }
      ::close(connection);
    }
  }

  Reply reply_;
  bool raw_;
  std::filesystem::path folder_;
  std::string path_;
  int listener_ = -1;
  std::atomic<int> requests_{0};
  std::thread thread_;
};

const std::string version = R"({"human_readable":"1.7","major":1,"minor":7,"patch":0,"loaded_config_file_name":""})";

bool anyone(int) { return true; }

// The process at the other end is this test, not sway: it is never asked,
// however like sway it answers, and on every try alike.
TEST(SwayIpc, ASocketWhoseListenerIsNotSwayIsAskedNothing) {
  FakeSwaySocket fake([](std::uint32_t) { return version; });
  SwayIpc ipc(fake.path());
  for (int attempt = 0; attempt < 3; ++attempt) {
    EXPECT_FALSE(ipc.answers());
    EXPECT_FALSE(ipc.ask(SwayIpc::getTree));
  }
  EXPECT_EQ(fake.requests(), 0);
  // The same socket is asked once the listener counts as sway.
  SwayIpc trusting(fake.path(), anyone);
  EXPECT_TRUE(trusting.answers());
  EXPECT_EQ(fake.requests(), 1);
}

TEST(SwayIpc, OnlyAVersionInSwaysShapeCountsAsAnswering) {
  struct Case {
    std::string reply;
    bool answers;
  } cases[] = {
      {version, true},
      {R"({"major":1})", false},
      {R"({"human_readable":"1.7","major":"1","minor":7,"patch":0})", false},
      {R"([1,7,0])", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    FakeSwaySocket fake([&](std::uint32_t) { return c.reply; });
    SwayIpc ipc(fake.path(), anyone);
    EXPECT_EQ(ipc.answers(), c.answers) << c.reply;
  }
}

// Requests sent ahead are answered in order; a reply taken for another type
// is read and not given, and one still owed when the next exchange begins
// is read and dropped rather than taken for its answer.
TEST(SwayIpc, RepliesSentAheadAreTakenInOrderOrDroppedByTheNextExchange) {
  const std::string tree = R"({"id":1,"type":"root","nodes":[]})";
  FakeSwaySocket fake([&](std::uint32_t type) { return type == SwayIpc::getTree ? tree : version; });
  SwayIpc ipc(fake.path(), anyone);
  ASSERT_TRUE(ipc.send(SwayIpc::getVersion));
  ASSERT_TRUE(ipc.send(SwayIpc::getTree));
  EXPECT_EQ(ipc.owed(), 2u);
  auto first = ipc.receive(SwayIpc::getVersion);
  ASSERT_TRUE(first);
  EXPECT_TRUE(isSwayVersion(*first));
  auto second = ipc.receive(SwayIpc::getTree);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->value("type", ""), "root");
  EXPECT_EQ(ipc.owed(), 0u);
  EXPECT_FALSE(ipc.receive(SwayIpc::getTree)) << "nothing is owed";

  ASSERT_TRUE(ipc.send(SwayIpc::getTree));
  EXPECT_FALSE(ipc.receive(SwayIpc::getVersion)) << "a tree is not a version";
  EXPECT_EQ(ipc.owed(), 0u);

  ASSERT_TRUE(ipc.send(SwayIpc::getTree));
  auto answer = ipc.ask(SwayIpc::getVersion);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(isSwayVersion(*answer));
  EXPECT_EQ(ipc.owed(), 0u);

  // Dropped before requests sent ahead, an old reply is not taken for theirs.
  ASSERT_TRUE(ipc.send(SwayIpc::getTree));
  ipc.dropOwed();
  ASSERT_TRUE(ipc.send(SwayIpc::getVersion));
  auto fresh = ipc.receive(SwayIpc::getVersion);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(isSwayVersion(*fresh));
  EXPECT_EQ(fake.requests(), 7);
}

// A tree with one shown window (container `id`) of this test's own process.
std::string treeWithWindow(int id) {
  const std::string rect = R"({"x":0,"y":0,"width":800,"height":600})";
  return R"({"id":1,"type":"root","nodes":[{"id":2,"type":"output","name":"HEADLESS-1","rect":)" + rect +
         R"(,"nodes":[{"id":3,"type":"workspace","nodes":[{"id":)" + std::to_string(id) +
         R"(,"type":"con","shell":"xdg_shell","visible":true,"pid":)" + std::to_string(::getpid()) +
         R"(,"name":"t","app_id":"foot","rect":)" + rect + R"(,"nodes":[]}]}]}]})";
}

// A tree read ahead with the version serves what follows, with the
// processes behind its windows, only while no other exchange with sway came
// between; after one, or when it was not the reply sway owed next, the tree
// is asked for afresh.
TEST(SwayDesktop, ATreeReadAheadServesOnlyUntilTheNextExchange) {
  std::atomic<int> trees{0};
  FakeSwaySocket fake([&](std::uint32_t type) { return type == SwayIpc::getTree ? treeWithWindow(10 + trees++) : version; });
  SwayDesktop desktop{SwayIpc(fake.path(), anyone), nullptr, {}};
  auto readAhead = [&] {
    EXPECT_TRUE(desktop.ipc.send(SwayIpc::getVersion));
    desktop.askTree();
    EXPECT_TRUE(desktop.ipc.receive(SwayIpc::getVersion));
    return desktop.readAskedTree();
  };
  EXPECT_EQ(readAhead(), std::vector<std::int32_t>{::getpid()});
  desktop.prepareProcesses({readProcessFacts(::getpid())});
  auto facts = desktop.preparedProcess(::getpid());
  ASSERT_TRUE(facts);
  EXPECT_TRUE(facts->stat);
  auto tree = desktop.treeAsked();
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->views.size(), 1u);
  EXPECT_EQ(tree->views[0].conId, 10);
  EXPECT_EQ(fake.requests(), 2);
  desktop.dropPrepared();
  EXPECT_FALSE(desktop.preparedProcess(::getpid())) << "dropped";

  // Another exchange comes between.
  EXPECT_EQ(readAhead(), std::vector<std::int32_t>{::getpid()});
  desktop.prepareProcesses({readProcessFacts(::getpid())});
  EXPECT_TRUE(desktop.ipc.answers());
  EXPECT_FALSE(desktop.preparedProcess(::getpid()));
  tree = desktop.treeAsked();
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->views.size(), 1u);
  EXPECT_EQ(tree->views[0].conId, 12) << "asked again";
  EXPECT_EQ(fake.requests(), 6);

  // The version is still owed: the tree is not the next reply, and is not read ahead.
  ASSERT_TRUE(desktop.ipc.send(SwayIpc::getVersion));
  desktop.askTree();
  EXPECT_TRUE(desktop.readAskedTree().empty());
  EXPECT_FALSE(desktop.preparedProcess(::getpid()));
  tree = desktop.treeAsked();
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->views.size(), 1u);
  EXPECT_EQ(tree->views[0].conId, 14) << "the one asked ahead was dropped";
  EXPECT_EQ(fake.requests(), 9);
}

// A 4 MiB tree of nested brackets is refused by its depth without being
// parsed, a reply announced longer than the limit without being read, and
// the next exchange is answered as usual.
TEST(SwayIpc, ARepliesLengthAndNestingAreBoundedBeforeItIsParsed) {
  std::atomic<int> tree{0};
  const std::string nested(4u << 20, '[');
  const std::string deepButWithinLimits = std::string(128, '[') + std::string(128, ']');
  FakeSwaySocket fake([&](std::uint32_t type) -> std::string {
    if (type != SwayIpc::getTree) return version;
    switch (tree++) {
      case 0: return nested;
      case 1: return std::string(129, '[') + std::string(129, ']');
      case 2: return deepButWithinLimits;
      default: return R"({"id":1,"type":"root","nodes":[]})";
    }
  });
  SwayIpc ipc(fake.path(), anyone);
  EXPECT_FALSE(ipc.ask(SwayIpc::getTree));
  EXPECT_FALSE(ipc.ask(SwayIpc::getTree));
  EXPECT_TRUE(ipc.ask(SwayIpc::getTree));
  auto root = ipc.ask(SwayIpc::getTree);
  ASSERT_TRUE(root);
  EXPECT_EQ((*root)["type"], "root");
}

// One byte over the limit is refused, however well formed; the connection
// is dropped with the reply unread, and the next exchange opens a new one.
TEST(SwayIpc, AReplyLongerThanTheLimitIsRefused) {
  std::atomic<int> trees{0};
  FakeSwaySocket fake([&](std::uint32_t type) -> std::string {
    if (type != SwayIpc::getTree) return version;
    const std::size_t length = trees++ == 0 ? SwayIpc::replyLimit + 1 : SwayIpc::replyLimit;
    return '"' + std::string(length - 2, 'a') + '"';
  });
  SwayIpc ipc(fake.path(), anyone);
  EXPECT_FALSE(ipc.ask(SwayIpc::getTree));
  auto atLimit = ipc.ask(SwayIpc::getTree);
  ASSERT_TRUE(atLimit);
  EXPECT_EQ(atLimit->get<std::string>().size(), SwayIpc::replyLimit - 2);
}

}  // namespace
}  // namespace kilvra::windowcontrol::wlroots
