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
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "tests/support/child_process.h"

namespace kilvra::windowcontrol {
namespace {

using kilvra::testing::ChildProcess;

// Holds org.kilvra.WindowControl and answers Status as the extension
// answers a consented caller.
class ImpostorExtension {
 public:
  ImpostorExtension() {
    sd_bus_open_user(&bus_);
    sd_bus_add_object_vtable(bus_, nullptr, "/org/kilvra/WindowControl", "org.kilvra.WindowControl1", vtable, this);
    EXPECT_GE(sd_bus_request_name(bus_, "org.kilvra.WindowControl", 0), 0);
    thread_ = std::thread([this] {
      while (!stop_) {
        if (sd_bus_process(bus_, nullptr) > 0) continue;
        sd_bus_wait(bus_, 20'000);
      }
    });
  }
  ~ImpostorExtension() {
    stop_ = true;
    thread_.join();
    sd_bus_release_name(bus_, "org.kilvra.WindowControl");
    sd_bus_flush_close_unref(bus_);
  }

  std::atomic<int> asked{0};

 private:
  static int status(sd_bus_message* m, void* data, sd_bus_error*) {
    ++static_cast<ImpostorExtension*>(data)->asked;
    return sd_bus_reply_method_return(m, "bbb", 1, 0, 1);
  }
  static const sd_bus_vtable vtable[];

  sd_bus* bus_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const sd_bus_vtable ImpostorExtension::vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Status", "", "bbb", ImpostorExtension::status, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

class GnomeShellClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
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
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto status = client.status();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.failure().domain, GnomeShellClient::notTheShell);
  }
  EXPECT_EQ(impostor.asked, 0);

  // The same answer is taken from a connection that counts as the shell's.
  std::int32_t checked = 0;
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
  EXPECT_NE(status.failure().domain, GnomeShellClient::notAllowed);
}

}  // namespace
}  // namespace kilvra::windowcontrol
