/*
 * Gives a test its own X server, window manager and client programs, and the waits needed to use
 * them without races. XvfbDisplay starts the server, learns its display number through a pipe,
 * then starts openbox and probes it until it really manages windows; clients and shell commands
 * reach the server through the DISPLAY value built from that number. BackgroundProcess puts each
 * program in its own process group so that it can be stopped together with its children. Nearly
 * every wait goes through waitUntil, and teardown runs from the clients back to the server.
 */
#include "tests/support/xvfb.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/child_process.h"

// Last: Xlib's macros (None, Status, ...) clash with names in other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

extern char** environ;

namespace kilvra::testing {
namespace {

bool listedAsClient(Display* display, Window window) {
  Atom type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  bool listed = false;
  // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, so the data is
  // walked as unsigned long and not as 32-bit integers. A missing property leaves format at 0 and
  // counts as not listed.
  if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                         4096, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* windows = reinterpret_cast<unsigned long*>(data);
    for (unsigned long i = 0; i < count; ++i) listed = listed || windows[i] == window;
  }
  if (data) XFree(data);
  return listed;
}

// Xlib's default handler ends the process on an X error; with this one the probe carries on and
// simply sees the window as not listed.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Maps a probe window until the window manager lists it, then destroys it and
// waits until it is unlisted again. Right after openbox announces itself it
// may still miss a window mapped at that moment, so the probe is mapped again
// every half second; once openbox has taken one window it takes every later one.
bool windowManagerManagesWindows(const std::string& name, std::chrono::milliseconds timeout) {
  Display* display = XOpenDisplay(name.c_str());
  if (!display) return false;
  // The handler is shared by the whole process, so the previous one is put back before returning.
  auto previousHandler = XSetErrorHandler(ignoreXError);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  auto remaining = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  };
  Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 16, 16, 0, 0, 0);
  XStoreName(display, probe, "window manager probe");
  bool managed = false;
  while (!managed && remaining() > 0ms) {
    XMapWindow(display, probe);
    XSync(display, False);
    // Each attempt lasts at most 500 ms, or less near the deadline: with 200 ms left it waits 200
    // ms.
    managed = waitUntil([&] { return listedAsClient(display, probe); }, std::min(remaining(), 500ms));
    if (!managed) {
      // Mapping a window that is already mapped does nothing, so it has to be unmapped for the
      // next round to send the window manager a new request.
      XUnmapWindow(display, probe);
      XSync(display, False);
    }
  }
  XDestroyWindow(display, probe);
  XSync(display, False);
  // At least two seconds are allowed here even if the probe was listed just before the deadline,
  // so the whole call may outlast timeout.
  bool unlisted = waitUntil([&] { return !listedAsClient(display, probe); }, std::max(remaining(), 2000ms));
  XSetErrorHandler(previousHandler);
  XCloseDisplay(display);
  return managed && unlisted;
}

}  // namespace

bool waitForXWindowManager(const std::string& name, std::chrono::milliseconds timeout) {
  // Asked by a program of its own with a bound: a server that never
  // finishes starting accepts the connection and never answers it.
  return waitUntil(
      [&] {
        // X lets only one client at a time select SubstructureRedirect on a window, so finding it
        // on the root means a window manager is there. A failed or timed out command prints no
        // such text and is tried again. The deadline is checked between tries, so the call may
        // return about five seconds late.
        return runCommand("timeout 5 xwininfo -display '" + name + "' -root -events 2>/dev/null")
                   .find("SubstructureRedirect") != std::string::npos;
      },
      timeout);
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout, and
// once more after the last sleep.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    // Names are compared up to the "=", so a given DISPLAY=:5 replaces an inherited DISPLAY=:0
    // instead of standing beside it.
    for (const auto& a : environment) replaced = replaced || a.substr(0, a.find('=')) == entry.substr(0, entry.find('='));
    if (!replaced) env.push_back(entry);
  }
  for (const auto& a : environment) env.push_back(a);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // A group of its own, numbered like the child, lets stop reach whatever the program itself
    // starts without signalling the test.
    setpgid(0, 0);
    // Unlike ChildProcess, this searches PATH, so a bare name such as "openbox" works. A failed
    // start is not thrown in the parent; it shows as running() turning false.
    execvpe(argp[0], argp.data(), envp.data());
    _exit(127);
  }
}

bool BackgroundProcess::running() {
  if (reaped_) return false;
  int status;
  // Asking also reaps a child that has ended. From then on its number may be given to another
  // process, so reaped_ keeps stop from signalling it.
  if (waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void BackgroundProcess::stop() {
  if (reaped_) return;
  kill(-pid_, SIGTERM);
  // Sent to the process as well as the group, because the group does not exist until the child has
  // reached setpgid.
  kill(pid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 2s;
  int status;
  while (waitpid(pid_, &status, WNOHANG) != pid_) {
    // After two seconds of polling SIGKILL follows, which cannot be ignored, so the blocking
    // waitpid comes to an end.
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  reaped_ = true;
}

BackgroundProcess::~BackgroundProcess() { stop(); }

XvfbDisplay::XvfbDisplay(const Options& options) {
  int fds[2];
  // Plain pipe, without close-on-exec, because the write end has to survive into Xvfb.
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  // Xvfb writes the display number it chose to the descriptor given by -displayfd.
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // The descriptor is moved to 3 to match the "3" passed after -displayfd. If it is 3 already it
    // must be left open.
    if (fds[1] != 3) {
      dup2(fds[1], 3);
      close(fds[1]);
    }
    setpgid(0, 0);
    std::vector<std::string> arguments{"Xvfb",       "-displayfd", "3",         "-screen",    "0",
                                       screen,       "-nolisten",  "tcp",       "-noreset",   "+extension",
                                       "Composite",  "+extension", "XTEST"};
    arguments.insert(arguments.end(), options.serverArguments.begin(), options.serverArguments.end());
    std::vector<char*> argp;
    for (auto& argument : arguments) argp.push_back(argument.data());
    argp.push_back(nullptr);
    execvp("Xvfb", argp.data());
    _exit(127);
  }
  // With the parent's copy closed, a server that dies early ends the pipe, and the loop below
  // stops at once instead of waiting out its 15 seconds.
  close(fds[1]);
  std::string number;
  pollfd p{fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + 15s;
  // The number may arrive in pieces, so only the newline marks it complete: "9" then "9\n" becomes
  // ":99". Polling for 100 ms at a time keeps the deadline checked.
  while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 100) > 0) {
      char c[16];
      ssize_t n = read(fds[0], c, sizeof c);
      if (n <= 0) break;
      number.append(c, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  if (number.find('\n') == std::string::npos) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    throw std::runtime_error("Xvfb did not start");
  }
  // Appending, not ":" + text: GCC 12 at -O3 reports a false -Wrestrict inside that operator+.
  name_ = std::string(":").append(number, 0, number.find('\n'));
  serverPid_ = child;
  if (options.windowManager) {
    windowManager_ = std::make_unique<BackgroundProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                                         std::vector<std::string>{environment()});
    // Two stages: first openbox has to announce itself on the root window, then a probe window
    // shows that it takes windows in.
    bool ready = waitUntil([&] {
      return run("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos;
    });
    if (!ready) throw std::runtime_error("openbox did not start");
    if (!windowManagerManagesWindows(name_, 15s)) throw std::runtime_error("openbox does not manage windows");
  }
}

XvfbDisplay::~XvfbDisplay() {
  // Clients go first, then the window manager, then the server, so that none of them loses its
  // display while it is being stopped.
  clients_.clear();
  windowManager_.reset();
  kill(serverPid_, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + 3s;
  int status;
  while (waitpid(serverPid_, &status, WNOHANG) != serverPid_) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(serverPid_, SIGKILL);
      waitpid(serverPid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
}

std::string XvfbDisplay::run(const std::string& command, int* exitStatus) const {
  // The shell applies this assignment to the first command only; in a pipeline such as "xdotool
  // ... | head" just xdotool gets it.
  return runCommand("DISPLAY=" + name_ + " " + command, exitStatus);
}

BackgroundProcess& XvfbDisplay::start(const std::vector<std::string>& argv) {
  // Held by pointer so that the returned reference stays valid when clients_ grows; it lasts as
  // long as this display.
  clients_.push_back(std::make_unique<BackgroundProcess>(argv, std::vector<std::string>{environment()}));
  return *clients_.back();
}

unsigned long XvfbDisplay::waitForWindow(const std::string& title, std::chrono::milliseconds timeout) const {
  unsigned long id = 0;
  waitUntil(
      [&] {
        // The anchors keep a longer title that merely contains this one from matching. No match
        // gives empty output, and the search is repeated.
        std::string out = run("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n1");
        if (out.empty()) return false;
        id = std::strtoul(out.c_str(), nullptr, 10);
        return id != 0;
      },
      timeout);
  return id;
}

bool XvfbDisplay::waitUntilUnlisted(unsigned long window, std::chrono::milliseconds timeout) const {
  Display* display = XOpenDisplay(name_.c_str());
  if (!display) return false;
  bool unlisted = waitUntil([&] { return !listedAsClient(display, window); }, timeout);
  XCloseDisplay(display);
  return unlisted;
}

}  // namespace kilvra::testing
