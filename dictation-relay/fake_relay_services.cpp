/*
 * Records each request in the shared log and answers from scripted fields, touching no socket,
 * process or signal. Callbacks are stored rather than run, so a test decides when and in what
 * order a connection, a launch result or a signal arrives.
 */
#include "dictation-relay/fake_relay_services.h"

namespace kilvra::relay {

bool FakeChannel::createDirectory(const std::string& directory) {
  log_.calls.push_back("createDirectory " + directory);
  return directoryCanBeCreated;
}

int FakeChannel::makeSocket() {
  log_.calls.push_back("makeSocket");
  return socketToMake;
}

bool FakeChannel::bindAndListen(int listener, const sockaddr_un& address) {
  log_.calls.push_back("bindAndListen " + std::to_string(listener));
  // Copies up to the first null byte, so the address must hold a terminated path.
  boundPath = std::string(address.sun_path);
  return bindSucceeds;
}

void FakeChannel::startAccepting(int listener, ChannelEvents events) {
  log_.calls.push_back("startAccepting " + std::to_string(listener));
  // A second call would replace the events kept from the first.
  accepting = std::move(events);
}

void FakeChannel::admit(bool admitted) {
  log_.calls.push_back(admitted ? "admit" : "refuse");
  decisions.push_back(admitted);
}

void FakeChannel::closeListener(int listener) { log_.calls.push_back("closeListener " + std::to_string(listener)); }

void FakeChannel::removeDirectory(const std::string& directory) {
  log_.calls.push_back("removeDirectory " + directory);
}

void FakeLauncher::open(const std::string& bundle, const std::vector<std::string>& arguments, Completion completion) {
  log_.calls.push_back("open " + bundle);
  // The completion stays uncalled until the test invokes it from this request.
  requests.push_back({bundle, arguments, std::move(completion)});
}

void FakeLauncher::terminate(const WorkerHandle& worker) {
  log_.calls.push_back("terminate " + std::to_string(worker.pid));
}

void FakeRelayProcess::writeLine(std::string_view line) {
  log_.calls.push_back("writeLine");
  lines.emplace_back(line);
}

void FakeRelayProcess::watchSignals(std::function<void()> handler) {
  log_.calls.push_back("watchSignals");
  onSignal = std::move(handler);
}

// Unlike the real exit this returns, so the caller's code after it still runs and several exits
// can be recorded.
void FakeRelayProcess::exitProcess(int status) {
  log_.calls.push_back("exit " + std::to_string(status));
  exits.push_back(status);
}

}  // namespace kilvra::relay
