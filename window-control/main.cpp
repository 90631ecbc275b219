// window-control: answers the host's request lines on standard input with
// reply lines on standard output until standard input ends.
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "common/main_queue.h"
#include "window-control/request_loop.h"
#include "window-control/state.h"
#include "window-control/x11/capture.h"
#include "window-control/x11/catalogue.h"
#include "window-control/x11/connection.h"
#include "window-control/x11/input.h"
#include "window-control/x11/session.h"

namespace {

// The desktop on X11: one connection shared by the four services.
kilvra::windowcontrol::X11Connection connection;
kilvra::windowcontrol::X11Session session{connection};
kilvra::windowcontrol::X11Catalogue catalogue{connection};
kilvra::windowcontrol::X11Input input{connection, catalogue};
kilvra::windowcontrol::X11Capture capture{connection};
kilvra::windowcontrol::WindowControl state({session, catalogue, input, capture});
kilvra::MainQueue mainThread;

// Every way the run ends comes here: the keyboard map is put back on the
// main thread, then the process exits with status 0 without tearing down
// its state. Every reply has been written straight to the descriptor, so
// nothing is left to flush. The bounded wait ends the process even if the
// main thread never gets to it.
[[noreturn]] void finish() {
  input.endTyping();  // a text being typed stops at its next batch
  mainThread.post([] {
    input.restoreKeyboard();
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

  input.setScheduler(mainThread);
  // What an earlier run that was killed left borrowed goes back first.
  mainThread.post([] { input.repairKeyboard(); });
  std::thread([] {
    windowcontrol::readRequests(STDIN_FILENO, EventWriter(STDOUT_FILENO), mainThread, state);
    finish();
  }).detach();
  mainThread.run();
  return 0;
}
