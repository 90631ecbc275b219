// window-control: answers the host's request lines on standard input with
// reply lines on standard output until standard input ends.
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "common/main_queue.h"
#include "window-control/request_loop.h"
#include "window-control/state.h"
#include "window-control/x11_desktop.h"

int main() {
  using namespace kilvra;
  // Nothing may reach standard error, not even what a library prints there.
  if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    if (null != STDERR_FILENO) ::close(null);
  }
  static wc::X11Desktop desktop;
  static wc::WindowControl state(desktop);
  static MainQueue mainThread;
  std::thread reader([] {
    wc::readRequests(STDIN_FILENO, STDOUT_FILENO, mainThread, state);
    // Every reply has been written straight to the descriptor, so nothing
    // is left to flush; ending on the main thread puts the keyboard map back
    // first and skips tearing down its state. The bounded wait below ends
    // the process even if the main thread never gets to it.
    mainThread.post([] {
      desktop.restoreKeyboard();
      _exit(0);
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    _exit(0);
  });
  reader.detach();
  mainThread.run();
  return 0;
}
