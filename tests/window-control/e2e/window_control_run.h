#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace kilvra::testing {

using Json = nlohmann::json;

// The variables by which a Wayland desktop is found: a test of the X11
// backend removes them, so that a developer who runs it inside a Wayland
// session still tests X11 on the test's own display.
inline const std::vector<std::string> waylandDesktop{"WAYLAND_DISPLAY", "SWAYSOCK", "XDG_CURRENT_DESKTOP"};

// build/bin/window-control started as the host starts it, on a display of
// the test's own (or on none), with helpers to ask and to end the run.
class WindowControlRun {
 public:
  explicit WindowControlRun(const std::string& display)
      : program_({programPath("window-control")}, ChildProcess::Options{{"DISPLAY=" + display}, waylandDesktop, {}}) {}
  WindowControlRun() : program_({programPath("window-control")}, ChildProcess::Options{{}, desktopAndDisplay(), {}}) {}

  ChildProcess& process() { return program_; }

  static std::vector<std::string> desktopAndDisplay() {
    std::vector<std::string> names = waylandDesktop;
    names.push_back("DISPLAY");
    return names;
  }

  // Writes one request line and returns the raw reply line ("" when none came).
  std::string askRaw(const std::string& line) {
    program_.writeLine(line);
    return program_.readLine().value_or("");
  }

  // The reply as JSON; the line must be compact, single-line JSON.
  Json ask(const std::string& line) {
    std::string reply = askRaw(line);
    EXPECT_FALSE(reply.empty()) << "no reply to " << line.substr(0, 200);
    Json parsed = Json::parse(reply, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << reply;
    if (!parsed.is_discarded()) {
      EXPECT_EQ(parsed.dump(), reply) << "not compact";
    }
    return parsed;
  }

  // Closes standard input and checks the end of the run: exit status 0,
  // nothing more on standard output, nothing ever on standard error.
  void finish(std::chrono::milliseconds timeout = 10s) {
    program_.closeInput();
    EXPECT_EQ(program_.wait(timeout), 0);
    EXPECT_EQ(program_.remainingOutput(), "");
    EXPECT_EQ(program_.errorOutput(), "");
  }

  // A field of /proc/PID/status in kB (VmRSS, VmHWM), or -1.
  long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(program_.pid()) + "/status");
    std::string name;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    }
    return -1;
  }

 private:
  ChildProcess program_;
};

}  // namespace kilvra::testing
