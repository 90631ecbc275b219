// window-control: answers the host's request lines on standard input with
// reply lines on standard output until standard input ends.
#include <thread>
#include <unistd.h>

#include "common/main_queue.h"
#include "window-control/request_loop.h"
#include "window-control/state.h"
#include "window-control/x11_desktop.h"

int main() {
  using namespace kilvra;
  static wc::X11Desktop desktop;
  static wc::WindowControl state(desktop);
  static MainQueue mainThread;
  std::thread reader([] {
    wc::readRequests(STDIN_FILENO, STDOUT_FILENO, mainThread, state);
    // Every reply has been written straight to the descriptor, so nothing
    // is left to flush; ending here skips tearing down the main thread's state under it.
    _exit(0);
  });
  reader.detach();
  mainThread.run();
  return 0;
}
