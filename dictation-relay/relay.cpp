#include "dictation-relay/relay.h"

#include "common/channel/contract.h"
#include "dictation-relay/channel_names.h"

namespace kilvra::relay {

Relay::Relay(Scheduler& mainThread, Channel& channel, Launcher& launcher, RelayProcess& process, Setup setup)
    : mainThread_(mainThread), channel_(channel), launcher_(launcher), process_(process), setup_(std::move(setup)) {}

void Relay::start() {
  if (!setup_.commandLine.empty()) arguments_.assign(setup_.commandLine.begin() + 1, setup_.commandLine.end());
  directory_ = channel::channelDirectory(setup_.newUuid());
  socketPath_ = channel::socketPathIn(directory_);

  // Watched before anything is made, so that a quit request at any moment
  // still ends through finish() and takes the directory away.
  process_.watchSignals([this] { mainThread_.post([this] { finish(); }); });
  if (!channel_.createDirectory(directory_)) return finish(couldNotCreate);
  ownsDirectory_ = true;
  listener_ = channel_.makeSocket();
  auto address = channel::socketAddress(socketPath_);
  if (listener_ < 0 || !address) return finish(couldNotOpenChannel);
  if (!channel_.bindAndListen(listener_, *address)) return finish(couldNotOpenChannel);

  channel_.startAccepting(listener_, {
      .accepted = [this](std::optional<Peer> peer) { mainThread_.post([this, peer] { accepted(peer); }); },
      .refused = [this] { mainThread_.post([this] { finish(couldNotAuthenticate); }); },
      .inputEnded = [this] { mainThread_.post([this] { inputEnded(); }); },
      .ended = [this] { mainThread_.post([this] { finish(); }); },
  });

  // Without knowing where this executable lies there is no bundle to trust;
  // one found from the working directory could be anybody's.
  auto bundle = bundleBeside(setup_.executablePath);
  if (!bundle) return finish(helperCouldNotOpen);
  launcher_.open(*bundle, workerArguments(arguments_, socketPath_),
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
  decide();
}

void Relay::accepted(std::optional<Peer> peer) {
  if (finished_) return;
  peer_ = peer;
  peerAccepted_ = true;
  decide();
}

void Relay::decide() {
  if (!peerAccepted_ || decided_) return;
  // Any process of this user can reach the socket, and may even connect
  // before the worker does; only the process the launcher started may have
  // the host's audio, so its pid is needed before the peer can pass.
  const bool sameUser = channel::sameUser(peer_, setup_.userId);
  if (sameUser && !worker_) return;
  decided_ = true;
  const bool admitted = sameUser && peer_->pid == worker_->pid;
  channel_.admit(admitted);
  if (!admitted) return finish(couldNotAuthenticate);
  connected_ = true;
}

void Relay::timedOut() {
  if (!connected_) finish(helperDidNotConnect);
}

void Relay::inputEnded() {
  if (finished_ || inputEnded_) return;
  inputEnded_ = true;
  mainThread_.after(workerCloseLimit, [this] { finish(); });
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
