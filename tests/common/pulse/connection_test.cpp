// The connection against no sound server at all: it fails rather than
// waiting or starting a server of its own, and a cancelled wait makes nothing.
#include "common/pulse/connection.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include "common/uuid.h"

namespace kilvra::pulse {
namespace {

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* server = std::getenv("PULSE_SERVER");
    if (server) saved_ = server;
    hadServer_ = server != nullptr;
    setenv("PULSE_SERVER", ("unix:/tmp/kilvra-no-server-" + newUuid()).c_str(), 1);
  }
  void TearDown() override {
    if (hadServer_) setenv("PULSE_SERVER", saved_.c_str(), 1);
    else unsetenv("PULSE_SERVER");
  }

 private:
  std::string saved_;
  bool hadServer_ = false;
};

TEST_F(ConnectionTest, WithoutAServerConnectFailsAndStaysFailed) {
  Connection connection("Kilvra test");
  ASSERT_NE(connection.mainloop(), nullptr);
  Connection::Lock lock(connection);
  EXPECT_FALSE(connection.connect());
  EXPECT_NE(connection.context(), nullptr);
  EXPECT_FALSE(connection.connect()) << "a later call only tells whether the context is ready";
}

TEST_F(ConnectionTest, ACancelledConnectMakesNoContext) {
  Connection connection("Kilvra test");
  Connection::Lock lock(connection);
  EXPECT_FALSE(connection.connect([] { return true; }));
  EXPECT_EQ(connection.context(), nullptr);
}

}  // namespace
}  // namespace kilvra::pulse
