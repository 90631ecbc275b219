// window-control: answers the host's request lines on standard input with
// reply lines on standard output until standard input ends.
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <thread>
#include <unistd.h>

#include "common/main_queue.h"
#include "window-control/services/backend.h"
#include "window-control/logic/request_loop.h"
#include "window-control/logic/state.h"

namespace {

// The desktop backend, opened once at start-up, and the state on its
// services. An ending may come from another thread before it is open.
std::unique_ptr<kilvra::windowcontrol::OpenedBackend> desktop;
std::atomic<kilvra::windowcontrol::OpenedBackend*> opened{nullptr};
std::unique_ptr<kilvra::windowcontrol::WindowControl> state;
kilvra::MainQueue mainThread;

// Every way the run ends comes here: the backend is interrupted at once, its
// shutdown hook runs on the main thread (on X11 it puts the keyboard map
// back), then the process exits with status 0 without tearing down its
// state. Every reply has been written straight to the descriptor, so
// nothing is left to flush. The bounded wait ends the process even if the
// main thread never gets to it.
[[noreturn]] void finish() {
  if (auto* backend = opened.load(); backend && backend->interrupt) backend->interrupt();
  mainThread.post([] {
    if (desktop && desktop->shutdown) desktop->shutdown();
    _exit(0);
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  _exit(0);
}

}  // namespace

int main() {
  using namespace kilvra;
  // Nothing may reach standard error, not even what a library prints there.
  if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    if (null != STDERR_FILENO) ::close(null);
  }
  // A host that closed its end makes a reply fail to write (and ends the
  // run), rather than killing the process with the map still changed.
  std::signal(SIGPIPE, SIG_IGN);
  // Termination signals are taken by one thread, which hands the ending to
  // the main thread; threads started later inherit the mask.
  sigset_t endings;
  sigemptyset(&endings);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&endings, number);
  pthread_sigmask(SIG_BLOCK, &endings, nullptr);
  std::thread([endings] {
    int number = 0;
    sigwait(&endings, &number);
    finish();
  }).detach();

  // The first usable desktop of the table, opened before any request is read.
  desktop = windowcontrol::chooseBackend(windowcontrol::backends()).open();
  state = std::make_unique<windowcontrol::WindowControl>(desktop->services);
  opened = desktop.get();
  if (desktop->start) mainThread.post([] { desktop->start(mainThread); });
  std::thread([] {
    windowcontrol::readRequests(STDIN_FILENO, EventWriter(STDOUT_FILENO), mainThread, *state);
    finish();
  }).detach();
  mainThread.run();
  return 0;
}
