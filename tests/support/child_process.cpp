/*
 * Runs programs under test as children joined to the test by three pipes, and shell commands for
 * helper tools. The constructor forks and execs; afterwards output is pulled on demand into one
 * buffer that readLine and remainingOutput both consume, while standard error gathers in another.
 * The exit status is kept once wait has reaped the child, and the destructor uses it to tell
 * whether a process is left to kill.
 */
#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kilvra::testing {

std::string programPath(const std::string& name) {
  const char* installed = std::getenv("KILVRA_TEST_PROGRAM_DIR");
  std::string folder = installed && *installed ? installed : KILVRA_BIN_DIR;
  if (name == "kilvra-dictation-worker") return folder + "/Kilvra Dictation.app/Contents/MacOS/" + name;
  return folder + "/" + name;
}

namespace {

std::vector<std::string> buildEnvironment(const ChildProcess::Options& options) {
  std::vector<std::string> result;
  auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    std::string name = nameOf(entry);
    // An inherited entry gives way to one of the same name in options: with A=1 inherited and A=2
    // given, only A=2 is passed on. A name both unset and given ends up set, since unset filters
    // inherited entries only.
    bool drop = false;
    for (const auto& u : options.unset) drop = drop || u == name;
    for (const auto& a : options.environment) drop = drop || nameOf(a) == name;
    if (!drop) result.push_back(entry);
  }
  for (const auto& a : options.environment) result.push_back(a);
  return result;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options) {
  int in[2], out[2], err[2];
  // Close-on-exec keeps these ends out of programs started later; a stray copy of the write end of
  // in would keep the child from seeing end of input after closeInput.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) throw std::runtime_error("pipe");
  // The strings are complete before pointers into them are taken, and all of it is built before
  // the fork, so the child has nothing to allocate.
  std::vector<std::string> env = buildEnvironment(options);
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
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    // There is no PATH search here, so argv[0] must be a path. execve returns only on failure,
    // which wait then reports as 127.
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  // The parent drops the child's ends; while it held out[1] itself, reading output_ would never
  // reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  input_ = in[1];
  output_ = out[0];
  errors_ = err[0];
  // Lets drainErrors stop when the pipe is empty instead of blocking. The child's own end stays
  // blocking.
  fcntl(errors_, F_SETFL, O_NONBLOCK);
  ::signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  if (!status_) {
    ::kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
  close(errors_);
}

bool ChildProcess::write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    if (input_ < 0) return false;
    ssize_t n = ::write(input_, bytes.data() + done, bytes.size() - done);
    // With SIGPIPE ignored by the constructor, a child that closed its input shows up here as an
    // error rather than ending the test.
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void ChildProcess::closeOutput() {
  if (output_ >= 0) close(output_);
  output_ = -1;
  outputEnded_ = true;
}

bool ChildProcess::fillOutput(std::chrono::steady_clock::time_point deadline) {
  if (outputEnded_) return false;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A timeout of zero still polls once, so output that is already waiting can be read.
  if (left.count() < 0) return false;
  pollfd p{output_, POLLIN, 0};
  int ready = poll(&p, 1, static_cast<int>(left.count()));
  if (ready <= 0) return false;
  char buffer[65536];
  ssize_t n = read(output_, buffer, sizeof buffer);
  if (n <= 0) {
    outputEnded_ = true;
    return false;
  }
  outputBuffer_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto newline = outputBuffer_.find('\n');
    if (newline != std::string::npos) {
      // With "ab\ncd" buffered this returns "ab" and keeps "cd", which waits for its newline or
      // for remainingOutput.
      std::string line = outputBuffer_.substr(0, newline);
      outputBuffer_.erase(0, newline + 1);
      return line;
    }
    if (!fillOutput(deadline)) return std::nullopt;
  }
}

std::string ChildProcess::remainingOutput(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fillOutput(deadline)) {
  }
  std::string rest = std::move(outputBuffer_);
  outputBuffer_.clear();
  return rest;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // Kept because a child can be reaped only once; later calls return this value. Exit code 3
      // gives 3, death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
}

void ChildProcess::drainErrors() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(errors_, buffer, sizeof buffer);
    if (n <= 0) return;
    errorBuffer_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string ChildProcess::errorOutput() {
  drainErrors();
  return errorBuffer_;
}

void ChildProcess::signal(int number) { ::kill(pid_, number); }

std::string runCommand(const std::string& command, int* exitStatus) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (exitStatus) *exitStatus = -1;
    return output;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  // -1 stands for a shell that did not exit normally, as well as for a failed popen above.
  if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace kilvra::testing
