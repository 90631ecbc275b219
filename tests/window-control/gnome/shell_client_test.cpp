// The client of the window-control extension against a private D-Bus
// daemon, where the test itself holds the extension's name: only GNOME
// Shell's own connection is taken for the extension, so a process that
// holds the name while the shell does not is sent nothing (no text typed,
// no request) and window-control does not take the desktop for GNOME's on
// its word.
#include "window-control/gnome/shell_client.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace kilvra::windowcontrol {
namespace {

using kilvra::testing::ChildProcess;

// Holds org.kilvra.WindowControl on a connection of its own and answers
// with `vtable` (whose methods get `data`) on a thread of its own; counts the
// method calls it is sent by name, answered or not.
class NameHolder {
 public:
  // The thread starts last, so the filter, the object and the name are set up while nothing else
  // uses the connection.
  NameHolder(const sd_bus_vtable* vtable, void* data) {
    sd_bus_open_user(&bus_);
    // Without a match rule the filter sees every incoming message before the object's methods do,
    // so calls to methods missing from the vtable are counted too.
    sd_bus_add_filter(bus_, nullptr, countCall, this);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/kilvra/WindowControl", "org.kilvra.WindowControl1", vtable, data);
    // With no flags, a name that another connection still holds is an error and not a place in a
    // queue, so one holder has to be gone before the next is made.
    EXPECT_GE(sd_bus_request_name(bus_, "org.kilvra.WindowControl", 0), 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        // Handles messages as long as there are any, and only then waits, for at most 20,000
        // microseconds; stop_ is therefore noticed within about 20 ms on an idle bus.
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~NameHolder() {
    stop_ = true;
    // A bus connection must not be used by two threads at once, so the thread has to end before
    // the name is released and the connection closed.
    thread_.join();
    sd_bus_release_name(bus_, "org.kilvra.WindowControl");
    sd_bus_flush_close_unref(bus_);
  }

  int calls(const std::string& member) {
    std::lock_guard lock(mutex_);
    // A method that was never called gets a new entry of 0 here, which is why even reading needs
    // the lock.
    return calls_[member];
  }

 private:
  static int countCall(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<NameHolder*>(data);
    // Signals and replies, such as the daemon's NameAcquired, are not counted.
    if (sd_bus_message_is_method_call(m, nullptr, nullptr) > 0 && sd_bus_message_get_member(m)) {
      std::lock_guard lock(self->mutex_);
      ++self->calls_[sd_bus_message_get_member(m)];
    }
    // Zero passes the message on to the vtable; a positive value would mark it as handled and
    // leave the method unanswered.
    return 0;
  }

  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  // Written on the bus thread and read on the test's thread, under mutex_.
  std::map<std::string, int> calls_;
};

// Answers Status as the extension answers a consented caller.
class ImpostorExtension {
 public:
  // Raised on the holder's thread while the test reads it, hence atomic.
  std::atomic<int> asked{0};
  int calls(const std::string& member) { return holder_.calls(member); }

 private:
  static int status(sd_bus_message* m, void* data, sd_bus_error*) {
    ++static_cast<ImpostorExtension*>(data)->asked;
    return sd_bus_reply_method_return(m, "bbb", 1, 0, 1);
  }
  static const sd_bus_vtable vtable[];

  // Has to stay below asked: its thread may use asked as soon as it runs, and as the last member
  // it is destroyed first, which joins the thread while asked still exists.
  NameHolder holder_{vtable, this};
};

// Status is the only method, so sd-bus itself answers both list calls with UnknownMethod.
const sd_bus_vtable ImpostorExtension::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Status", "", "bbb", ImpostorExtension::status, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// The window list of an extension: ListWindowsPacked's two arrays as
// `strings` and `numbers` hold them, or (`older`) only ListWindows, as an
// extension from before ListWindowsPacked answers.
class ListingExtension {
 public:
  // Each window takes four strings (title, class, desktop file, application name) and eight
  // numbers (id, pid, x, y, width, height, X window, flags). Nothing is checked here, so that
  // tests can send arrays that do not fit together.
  ListingExtension(std::vector<std::string> strings, std::vector<double> numbers, bool older = false)
      : strings_(std::move(strings)), numbers_(std::move(numbers)), holder_(older ? olderVtable : vtable, this) {}

  int calls(const std::string& member) { return holder_.calls(member); }

 private:
  static int status(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, "bbb", 1, 0, 1); }
  // Builds the "asad" reply by hand because the lengths are known only at run time: the strings go
  // one by one into an open container, the numbers as one block whose size is given in bytes. The
  // reply is owned here and released after sending.
  static int packed(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* self = static_cast<ListingExtension*>(data);
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(m, &reply);
    sd_bus_message_open_container(reply, 'a', "s");
    for (const auto& text : self->strings_) sd_bus_message_append_basic(reply, 's', text.c_str());
    sd_bus_message_close_container(reply);
    sd_bus_message_append_array(reply, 'd', self->numbers_.data(), self->numbers_.size() * sizeof(double));
    const int sent = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return sent;
  }
  // One window, as an extension from before ListWindowsPacked lists it.
  static int older(sd_bus_message* m, void*, sd_bus_error*) {
    // The arguments are variadic, so each must have exactly the width its signature letter names:
    // a plain 5 for "t" would be read wrongly. After the X window 0x600001 the flags are normal,
    // skip taskbar, focused, minimized and on the active workspace.
    return sd_bus_reply_method_return(m, "a(tissssiiiibtbbbbb)", 1, std::uint64_t{5}, std::int32_t{4321}, "Older",
                                      "xterm", "xterm.desktop", "XTerm", std::int32_t{1}, std::int32_t{2},
                                      std::int32_t{300}, std::int32_t{200}, 1, std::uint64_t{0x600001}, 1, 0, 1, 0, 1);
  }
  static const sd_bus_vtable vtable[];
  static const sd_bus_vtable olderVtable[];

  std::vector<std::string> strings_;
  std::vector<double> numbers_;
  // Last, so that the arrays are filled before its thread can answer from them and outlive that
  // thread.
  NameHolder holder_;
};

const sd_bus_vtable ListingExtension::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Status", "", "bbb", ListingExtension::status, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ListWindowsPacked", "", "asad", ListingExtension::packed, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Lacks ListWindowsPacked, so a client asking for it gets UnknownMethod, the sign to fall back on
// ListWindows.
const sd_bus_vtable ListingExtension::olderVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Status", "", "bbb", ListingExtension::status, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ListWindows", "", "a(tissssiiiibtbbbbb)", ListingExtension::older, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// Stands in for the check of the holder's pid, so that a client accepts this test process as the
// shell.
bool trustAnyone(std::int32_t) { return true; }

class GnomeShellClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One daemon serves the whole suite. It prints its address on standard output, and that
    // address must be in the environment before a test opens a user bus, since both the holders
    // and the clients find the bus through it.
    daemon_ = new ChildProcess({"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"},
                               ChildProcess::Options{});
    auto address = daemon_->readLine();
    ASSERT_TRUE(address);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete daemon_;
    daemon_ = nullptr;
  }
  static ChildProcess* daemon_;
};
ChildProcess* GnomeShellClientTest::daemon_ = nullptr;

TEST_F(GnomeShellClientTest, AnotherProgramThanTheShellHoldingTheExtensionsNameIsSentNothing) {
  ImpostorExtension impostor;
  // The process at the other end is this test, not gnome-shell.
  EXPECT_FALSE(isGnomeShell(static_cast<std::int32_t>(::getpid())));
  GnomeShellClient client;
  // A second attempt has to be refused like the first: a client must not accept the holder after
  // having turned it down once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto status = client.status();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.failure().domain, GnomeShellClient::notTheShell);
  }
  // The refusal comes before any request: Status never reached the holder.
  EXPECT_EQ(impostor.asked, 0);

  // The same answer is taken from a connection that counts as the shell's.
  std::int32_t checked = 0;
  // The check is handed the pid of the process that holds the name, here the test's own.
  GnomeShellClient trusting([&](std::int32_t pid) {
    checked = pid;
    return true;
  });
  auto status = trusting.status();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->allowed);
  EXPECT_EQ(checked, static_cast<std::int32_t>(::getpid()));
  EXPECT_EQ(impostor.asked, 1);
}

TEST_F(GnomeShellClientTest, NobodyHoldingTheExtensionsNameIsNoExtension) {
  GnomeShellClient client([](std::int32_t) { return true; });
  auto status = client.status();
  ASSERT_FALSE(status);
  // A missing extension must not look like one that denied the caller, as the two call for
  // different answers.
  EXPECT_NE(status.failure().domain, GnomeShellClient::notAllowed);
}

TEST_F(GnomeShellClientTest, TheWindowListIsReadFieldByFieldFromItsTwoArrays) {
  // The flags are bits: 1 X11, 2 normal, 4 skip taskbar, 8 focused, 16 minimized, 32 on the active
  // workspace. The first window has 2 + 8 + 32 = 42 and the second 1 + 4 + 16 = 21, so every bit
  // is seen both set and clear. The id 9007199254740992 is 2^53.
  ListingExtension extension(
      {"Editor – 標題", "editor", "/usr/share/applications/editor.desktop", "Editor", "", "", "", ""},
      {9007199254740992.0, 4007, -20, 5, 400, 300, 0, 2 | 8 | 32,  // the largest id a double holds exactly
       3, -1, 0, 0, 0, 0, 4294967295.0, 1 | 4 | 16});
  GnomeShellClient client(trustAnyone);
  auto listed = client.listWindows();
  ASSERT_TRUE(listed) << listed.failure().message;
  ASSERT_EQ(listed->size(), 2u);
  const ShellWindow& first = listed->at(0);
  EXPECT_EQ(first.id, 9007199254740992u);
  EXPECT_EQ(first.pid, 4007);
  EXPECT_EQ(first.title, "Editor – 標題");
  EXPECT_EQ(first.windowClass, "editor");
  EXPECT_EQ(first.desktopFile, "/usr/share/applications/editor.desktop");
  EXPECT_EQ(first.applicationName, "Editor");
  EXPECT_EQ((std::vector<int>{first.x, first.y, first.width, first.height}), (std::vector<int>{-20, 5, 400, 300}));
  EXPECT_EQ(first.xWindow, 0u);
  EXPECT_EQ((std::vector<bool>{first.x11, first.normal, first.skipTaskbar, first.focused, first.minimized,
                               first.onActiveWorkspace}),
            (std::vector<bool>{false, true, false, true, false, true}));
  const ShellWindow& second = listed->at(1);
  EXPECT_EQ(second.id, 3u);
  EXPECT_EQ(second.pid, -1);
  EXPECT_EQ(second.title, "");
  EXPECT_EQ(second.xWindow, 4294967295u);
  EXPECT_EQ((std::vector<bool>{second.x11, second.normal, second.skipTaskbar, second.focused, second.minimized,
                               second.onActiveWorkspace}),
            (std::vector<bool>{true, false, true, false, true, false}));

  // The same reply when asked ahead of the status, as a list asks it.
  client.askWindows();
  // Made between asking and collecting, so the list's reply must survive another call on the same
  // client.
  ASSERT_TRUE(client.status());
  auto asked = client.askedWindows();
  ASSERT_TRUE(asked) << asked.failure().message;
  ASSERT_EQ(asked->size(), 2u);
  EXPECT_EQ(asked->at(1).xWindow, 4294967295u);
  // One call from listWindows() and one from askWindows(); askedWindows() only collects the reply.
  EXPECT_EQ(extension.calls("ListWindowsPacked"), 2);
}

TEST_F(GnomeShellClientTest, AWindowListOfAnyOtherShapeIsRefusedWhole) {
  const std::vector<std::string> four{"title", "class", "", "name"};
  const std::vector<double> eight{1, 100, 0, 0, 10, 10, 0, 2};
  // Changes one field of a valid window, so that each case breaks a single rule.
  auto with = [&](std::size_t field, double value) {
    auto numbers = eight;
    numbers[field] = value;
    return numbers;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The numeric cases lie just past a limit: 2147483648 is 2^31, one more than a signed 32-bit pid
  // can be; 4294967296 is 2^32, one more than the X window accepted in the test above; 64 is the
  // first bit after the known flags. The id 2^54 is a double without loss, but above 2^53
  // neighbouring whole numbers are not.
  const struct {
    const char* what;
    std::vector<std::string> strings;
    std::vector<double> numbers;
  } cases[] = {
      {"a string too many", {"title", "class", "", "name", "extra"}, eight},
      {"a number too few", four, std::vector<double>(eight.begin(), eight.end() - 1)},
      {"a second window's numbers without its strings", four, [&] {
         // Sixteen numbers describe two windows, while four strings describe one.
         auto numbers = eight;
         numbers.insert(numbers.end(), eight.begin(), eight.end());
         return numbers;
       }()},
      {"an id that is not whole", four, with(0, 1.5)},
      {"a negative id", four, with(0, -1)},
      {"an id beyond what a double holds exactly", four, with(0, 18014398509481984.0)},
      {"a pid beyond 32 bits", four, with(1, 2147483648.0)},
      {"a width that is not a number", four, with(4, nan)},
      {"an endless height", four, with(5, std::numeric_limits<double>::infinity())},
      {"an X window beyond 32 bits", four, with(6, 4294967296.0)},
      {"an unknown flag", four, with(7, 64)},
  };
  for (const auto& c : cases) {
    // Made anew for each case; at the end of the round the client goes first, then the extension
    // gives up the name for the next one.
    ListingExtension extension(c.strings, c.numbers);
    GnomeShellClient client(trustAnyone);
    auto listed = client.listWindows();
    ASSERT_FALSE(listed) << c.what;
    // The extension sent a proper reply, so this error is the client's own verdict on its
    // contents.
    EXPECT_EQ(listed.failure().domain, "org.freedesktop.DBus.Error.InvalidArgs") << c.what;
  }
  // The shape itself: the two arrays are taken as they are and checked.
  ListingExtension whole(four, eight);
  GnomeShellClient client(trustAnyone);
  auto listed = client.listWindows();
  ASSERT_TRUE(listed) << listed.failure().message;
  EXPECT_EQ(listed->size(), 1u);
}

TEST_F(GnomeShellClientTest, AnExtensionFromBeforeThePackedListIsAskedTheOlderWayFromThenOn) {
  // The empty arrays are never sent, as the older vtable does not reach packed().
  ListingExtension older({}, {}, true);
  GnomeShellClient client(trustAnyone);
  for (int round = 0; round < 2; ++round) {
    auto listed = client.listWindows();
    ASSERT_TRUE(listed) << listed.failure().message;
    ASSERT_EQ(listed->size(), 1u);
    const ShellWindow& w = listed->front();
    EXPECT_EQ(w.id, 5u);
    EXPECT_EQ(w.pid, 4321);
    EXPECT_EQ(w.title, "Older");
    EXPECT_EQ(w.desktopFile, "xterm.desktop");
    EXPECT_EQ(w.xWindow, 0x600001u);
    EXPECT_TRUE(w.x11 && w.normal && w.focused && w.onActiveWorkspace);
    EXPECT_FALSE(w.skipTaskbar || w.minimized);
  }
  // The first round tries the packed call, fails and falls back; the second goes straight to
  // ListWindows. That makes one packed call and two older ones.
  EXPECT_EQ(older.calls("ListWindowsPacked"), 1);
  EXPECT_EQ(older.calls("ListWindows"), 2);

  // A list asked ahead of the status, as a list asks it, the older way from the start.
  client.askWindows();
  ASSERT_TRUE(client.status());
  auto asked = client.askedWindows();
  ASSERT_TRUE(asked) << asked.failure().message;
  EXPECT_EQ(asked->size(), 1u);
  EXPECT_EQ(older.calls("ListWindowsPacked"), 1);
  EXPECT_EQ(older.calls("ListWindows"), 3);

  // A fresh client finds it out the first time it asks ahead.
  GnomeShellClient fresh(trustAnyone);
  fresh.askWindows();
  ASSERT_TRUE(fresh.status());
  // The fallback happens within the asked-ahead path as well: the caller gets the list and not the
  // UnknownMethod reply.
  asked = fresh.askedWindows();
  ASSERT_TRUE(asked) << asked.failure().message;
  EXPECT_EQ(asked->size(), 1u);
  EXPECT_EQ(older.calls("ListWindowsPacked"), 2);
  EXPECT_EQ(older.calls("ListWindows"), 4);
}

TEST_F(GnomeShellClientTest, AnExtensionThatListsNeitherWayIsAskedTheNewerWayFirstEachTime) {
  ImpostorExtension neither;
  GnomeShellClient client(trustAnyone);
  // Both counts equal the round, so each list tries both calls. A failed ListWindows does not
  // settle the client on the older way.
  for (int round = 1; round <= 2; ++round) {
    auto listed = client.listWindows();
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.failure().domain, "org.freedesktop.DBus.Error.UnknownMethod");
    EXPECT_EQ(neither.calls("ListWindowsPacked"), round);
    EXPECT_EQ(neither.calls("ListWindows"), round);
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
