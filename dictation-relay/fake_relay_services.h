#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dictation-relay/channel.h"
#include "dictation-relay/launcher.h"
#include "dictation-relay/relay_process.h"

namespace kilvra::relay {

// Scripted stand-ins for the relay's three platform services. All three
// append what they were asked to one shared log, so a test can check the
// order of the steps as well as each call.
struct FakeLog {
  std::vector<std::string> calls;
};

class FakeChannel final : public Channel {
 public:
  explicit FakeChannel(FakeLog& log) : log_(log) {}

  // The script.
  bool directoryCanBeCreated = true;
  int socketToMake = 7;
  bool bindSucceeds = true;

  // What the relay left with the accept job: the test calls these as the
  // accept thread would.
  std::optional<ChannelEvents> accepting;
  std::optional<std::string> boundPath;
  std::vector<bool> decisions;  // what admit() was told, in order

  bool createDirectory(const std::string& directory) override;
  int makeSocket() override;
  bool bindAndListen(int listener, const sockaddr_un& address) override;
  void startAccepting(int listener, ChannelEvents events) override;
  void admit(bool admitted) override;
  void closeListener(int listener) override;
  void removeDirectory(const std::string& directory) override;

 private:
  FakeLog& log_;
};

class FakeLauncher final : public Launcher {
 public:
  explicit FakeLauncher(FakeLog& log) : log_(log) {}

  struct Request {
    std::string bundle;
    std::vector<std::string> arguments;
    Completion completion;
  };
  std::vector<Request> requests;

  void open(const std::string& bundle, const std::vector<std::string>& arguments, Completion completion) override;
  void terminate(const WorkerHandle& worker) override;

 private:
  FakeLog& log_;
};

class FakeRelayProcess final : public RelayProcess {
 public:
  explicit FakeRelayProcess(FakeLog& log) : log_(log) {}

  std::vector<std::string> lines;
  std::vector<int> exits;
  std::function<void()> onSignal;

  void writeLine(std::string_view line) override;
  void watchSignals(std::function<void()> handler) override;
  void exitProcess(int status) override;

 private:
  FakeLog& log_;
};

}  // namespace kilvra::relay
