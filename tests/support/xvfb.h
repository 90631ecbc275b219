#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kilvra::testing {

using namespace std::chrono_literals;

// Polls `condition` every 20 ms until it holds or the deadline passes.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Waits until X display `name` answers and a window manager has taken its
// root window (some client selects SubstructureRedirect there). An XWayland
// tells the compositor which surface shows a new window only through an
// event to that window manager, so a window mapped before it took the root
// is never shown. False after the deadline.
bool waitForXWindowManager(const std::string& name, std::chrono::milliseconds timeout = 30s);

// A background process owned by a test, killed and reaped on destruction.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool running();
  void stop();

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// A private X display for one test: Xvfb on a free display number, with
// openbox as the window manager unless asked otherwise.
class XvfbDisplay {
 public:
  struct Options {
    int width = 1600;
    int height = 1200;
    bool windowManager = true;
    std::vector<std::string> serverArguments;  // appended to Xvfb's own, e.g. {"-extension", "XTEST"}
  };
  XvfbDisplay() : XvfbDisplay(Options{}) {}
  explicit XvfbDisplay(const Options& options);
  ~XvfbDisplay();

  const std::string& name() const { return name_; }  // ":N"
  std::string environment() const { return "DISPLAY=" + name_; }

  // Runs a shell command with DISPLAY set to this display; its standard output.
  std::string run(const std::string& command, int* exitStatus = nullptr) const;

  // Starts a client on this display, owned by the display (stopped with it).
  BackgroundProcess& start(const std::vector<std::string>& argv);

  // The id of a top-level window whose title is exactly `title`, once mapped; 0 after the deadline.
  unsigned long waitForWindow(const std::string& title, std::chrono::milliseconds timeout = 10s) const;

  // Waits until the window manager no longer lists `window` as a client
  // (_NET_CLIENT_LIST): it is done with a window that closed. Until then a
  // new window may get the same id (the server hands a gone client's ids
  // out again), and openbox then sets the new one up from the old one's
  // state (at its minimum size). False after the deadline.
  bool waitUntilUnlisted(unsigned long window, std::chrono::milliseconds timeout = 10s) const;

 private:
  std::string name_;
  pid_t serverPid_ = -1;
  std::unique_ptr<BackgroundProcess> windowManager_;
  std::vector<std::unique_ptr<BackgroundProcess>> clients_;
};

}  // namespace kilvra::testing
