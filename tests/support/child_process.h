#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kilvra::testing {

using namespace std::chrono_literals;

// Path of a program under test, e.g. programPath("window-control"): in
// build/bin, or, when the test environment sets KILVRA_TEST_PROGRAM_DIR, in
// that folder instead (an installed copy such as /usr/libexec/kilvra, which is
// laid out like build/bin). Only the tests read this variable, never the programs.
std::string programPath(const std::string& name);

// A program started as the host starts it: standard input and output are
// pipes to the test, standard error is captured so tests can assert that
// nothing was written there.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> environment;  // "NAME=value" added to (or replacing) the test's own
    std::vector<std::string> unset;        // names removed from the environment
    std::string workingDirectory;
  };

  ChildProcess(const std::vector<std::string>& argv, const Options& options);
  explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options{}) {}
  ~ChildProcess();  // kills and reaps the child if it still runs

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Writes raw bytes to the child's standard input; false once it is closed.
  bool write(const std::string& bytes);
  bool writeLine(const std::string& line) { return write(line + "\n"); }
  void closeInput();
  // Closes the test's end of the child's standard output, as a host that
  // stops reading does; the child's next write fails.
  void closeOutput();

  // The next line of standard output (without "\n"), or nothing when the
  // deadline passes or output ends first.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout = 10s);

  // Waits for the child to exit; its exit status (128 + signal when killed),
  // or nothing when the deadline passes.
  std::optional<int> wait(std::chrono::milliseconds timeout = 10s);

  // Everything read from standard output after the last line handed out, once the child has exited.
  std::string remainingOutput(std::chrono::milliseconds timeout = 10s);

  // What the child wrote to standard error so far (drained without blocking).
  std::string errorOutput();

  void signal(int number);

 private:
  bool fillOutput(std::chrono::steady_clock::time_point deadline);
  void drainErrors();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::string outputBuffer_;
  std::string errorBuffer_;
  bool outputEnded_ = false;
  std::optional<int> status_;
};

// Runs a command line through /bin/sh and returns its standard output (for
// helpers such as xset, xprop or parec). Standard error goes to the test log.
std::string runCommand(const std::string& command, int* exitStatus = nullptr);

}  // namespace kilvra::testing
