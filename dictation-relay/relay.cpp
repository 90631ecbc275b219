#include "dictation-relay/relay.h"

#include "dictation-relay/channel_names.h"

namespace kilvra::relay {

Relay::Relay(Scheduler& mainThread, Channel& channel, Launcher& launcher, RelayProcess& process, Setup setup)
    : mainThread_(mainThread), channel_(channel), launcher_(launcher), process_(process), setup_(std::move(setup)) {}

void Relay::start() {
  if (!setup_.commandLine.empty()) arguments_.assign(setup_.commandLine.begin() + 1, setup_.commandLine.end());
  directory_ = channelDirectory(setup_.newUuid());
  socketPath_ = socketPathIn(directory_);

  if (!channel_.createDirectory(directory_)) return finish(couldNotCreate);
  ownsDirectory_ = true;
  listener_ = channel_.makeSocket();
  auto address = listenerAddress(socketPath_);
  if (listener_ < 0 || !address) return finish(couldNotOpenChannel);
  if (!channel_.bindAndListen(listener_, *address)) return finish(couldNotOpenChannel);

  process_.watchSignals([this] { mainThread_.post([this] { finish(); }); });
  channel_.startAccepting(listener_, {
      .authenticated = [this] { mainThread_.post([this] { connected_ = true; }); },
      .refused = [this] { mainThread_.post([this] { finish(couldNotAuthenticate); }); },
      .ended = [this] { mainThread_.post([this] { finish(); }); },
  });

  launcher_.open(bundleBeside(setup_.executablePath), workerArguments(arguments_, socketPath_),
                 [this](std::optional<WorkerHandle> worker) { mainThread_.post([this, worker] { opened(worker); }); });
  mainThread_.after(connectTimeout, [this] { timedOut(); });
}

void Relay::opened(std::optional<WorkerHandle> worker) {
  if (finished_) {
    if (worker) launcher_.terminate(*worker);
    return;
  }
  if (!worker) return finish(helperCouldNotOpen);
  worker_ = worker;
}

void Relay::timedOut() {
  if (!connected_) finish(helperDidNotConnect);
}

void Relay::finish(std::optional<std::string> problem) {
  if (finished_) return process_.exitProcess(0);
  finished_ = true;
  if (problem) {
    if (auto event = finalEvent(*problem)) process_.writeLine(*event);
  }
  if (listener_ >= 0) channel_.closeListener(listener_);
  if (worker_) launcher_.terminate(*worker_);
  // A path that was there before this run belongs to someone else and stays.
  if (ownsDirectory_) channel_.removeDirectory(directory_);
  process_.exitProcess(problem ? 1 : 0);
}

}  // namespace kilvra::relay
