#include "window-control/wlroots/session.h"

#include "window-control/linux/application_identity.h"
#include "window-control/linux/lock_state.h"
#include "window-control/linux/process_info.h"

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kilvra::windowcontrol::wlroots {

using namespace std::chrono_literals;

// The desktop's own version means nothing to the logic's gates; this one passes them.
SystemVersion WlrootsSession::systemVersion() { return {14, 0, 0}; }

std::int32_t WlrootsSession::ownProcessId() { return static_cast<std::int32_t>(::getpid()); }

bool WlrootsSession::screenCaptureGranted() {
  return desktop_.wayland && desktop_.wayland->canCopy() && desktop_.ipc.answers();
}

bool WlrootsSession::accessibilityGranted() {
  return desktop_.wayland && desktop_.wayland->canType() && desktop_.wayland->canPoint();
}

namespace {

// The processes behind the windows of the tree read while /proc is walked,
// shared between the lock check and its helpers: each reads the next one no
// one has taken; the check waits only for those the helpers took.
class ProcessReads {
 public:
  void post(std::vector<std::int32_t> pids) {
    {
      std::lock_guard lock(mutex_);
      if (posted_) return;
      pids_ = std::move(pids);
      facts_.resize(pids_.size());
      posted_ = true;
    }
    changed_.notify_all();
  }
  // Waits for post(), then reads what no one has taken yet.
  void help() {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return posted_; });
    }
    read();
  }
  // After post(): reads what no one has taken yet.
  void read() {
    for (std::size_t i = next_++; i < pids_.size(); i = next_++) {
      std::exception_ptr failed;
      try {
        facts_[i] = readProcessFacts(pids_[i]);
      } catch (...) {
        failed = std::current_exception();
      }
      {
        std::lock_guard lock(mutex_);
        if (failed && !failure_) failure_ = failed;
        ++done_;
      }
      changed_.notify_all();
    }
  }
  // After read(): waits for what the helpers took, and gives every process's facts.
  std::vector<ProcessFacts> finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return done_ == pids_.size(); });
    if (failure_) std::rethrow_exception(failure_);
    return std::move(facts_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool posted_ = false;
  std::vector<std::int32_t> pids_;
  std::vector<ProcessFacts> facts_;
  std::atomic<std::size_t> next_{0};
  std::size_t done_ = 0;
  std::exception_ptr failure_;
};

// What one lock check shares with its helpers.
struct LockCheckWork {
  LockCheckWork(unsigned uid, std::optional<std::string> socket) : search("/proc", uid, std::move(socket)) {}
  SwaylockSearch search;
  ProcessReads processes;
};

// A thread that takes a share of each lock check's work, started on first
// use and kept for the program's run. It is never destroyed: it may still
// be waiting for work when the program ends.
class Helper {
 public:
  // With two besides the request's own thread, /proc is walked in about
  // 0.1 ms less than with one (bench/README.md).
  static constexpr std::size_t count = 2;

  // The helpers that could be started (none when no thread could be).
  static const std::vector<Helper*>& all() {
    static const std::vector<Helper*> helpers = [] {
      std::vector<Helper*> started;
      for (std::size_t i = 0; i < count; ++i) {
        if (Helper* helper = start()) started.push_back(helper);
      }
      return started;
    }();
    return helpers;
  }
  void give(std::shared_ptr<LockCheckWork> work) {
    {
      std::lock_guard lock(mutex_);
      work_.push_back(std::move(work));
    }
    ready_.notify_one();
  }

 private:
  static Helper* start() {
    auto* helper = new Helper;
    try {
      std::thread([helper] { helper->serve(); }).detach();
    } catch (const std::system_error&) {
      delete helper;
      return nullptr;
    }
    return helper;
  }
  [[noreturn]] void serve() {
    for (;;) {
      std::shared_ptr<LockCheckWork> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !work_.empty(); });
        work = std::move(work_.front());
        work_.pop_front();
      }
      // What fails here is the check's to report: each part keeps its failure.
      try {
        work->search.run();
      } catch (...) {
      }
      work->processes.help();
    }
  }
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::shared_ptr<LockCheckWork>> work_;
};

}  // namespace

std::optional<bool> WlrootsSession::locked() {
  // sway answers its version, and builds the tree a list asks for next,
  // while the processes are looked at; a tree asked for before and not
  // taken goes first.
  desktop_.ipc.dropOwed();
  const bool asked = desktop_.ipc.send(SwayIpc::getVersion);
  if (asked) desktop_.askTree();
  std::string environment;
  for (const char* name : {"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name)) environment += std::string(name) + "=" + value + '\0';
  }
  // The helpers share the walk through /proc with this thread, which walks
  // while it waits for sway's answers; then all read the processes behind
  // the windows of the tree, for the list that follows.
  auto work = std::make_shared<LockCheckWork>(::getuid(), waylandSocketOf(environment));
  // However this ends, helpers waiting for those processes are let go.
  struct Release {
    LockCheckWork& work;
    ~Release() { work.processes.post({}); }
  } release{*work};
  for (Helper* helper : Helper::all()) helper->give(work);
  const auto hint = logindLockedHint();
  while (asked && !desktop_.ipc.replyWaiting() && work->search.step()) {
  }
  auto version = asked ? desktop_.ipc.receive(SwayIpc::getVersion) : std::nullopt;
  const bool sway = version && isSwayVersion(*version);
  if (sway) {
    while (!desktop_.ipc.replyWaiting() && work->search.step()) {
    }
    work->processes.post(desktop_.readAskedTree());
  } else {
    work->processes.post({});
  }
  work->processes.read();
  const bool swaylock = work->search.finish();
  auto processes = work->processes.finish();
  if (!sway) return std::nullopt;
  desktop_.prepareProcesses(std::move(processes));
  return lockedBy(hint, swaylock);
}

ScreenAccess WlrootsSession::screenAccess() {
  ScreenAccess access;
  if (!desktop_.wayland || !desktop_.wayland->canCopy()) return access;
  const auto lockState = locked();
  access.captureGranted = lockState.has_value();
  if (access.captureGranted) access.locked = lockState;
  return access;
}

std::optional<std::string> waylandSocketOf(const std::string& environment) {
  std::string runtime;
  std::string display = "wayland-0";
  std::size_t start = 0;
  while (start < environment.size()) {
    std::size_t end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    const std::string_view entry(environment.data() + start, end - start);
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = entry.substr(16);
    if (entry.rfind("WAYLAND_DISPLAY=", 0) == 0 && entry.size() > 16) display = entry.substr(16);
    start = end + 1;
  }
  if (!display.empty() && display.front() == '/') return display;
  if (runtime.empty()) return std::nullopt;
  return runtime + "/" + display;
}

EnvironmentRead readEnvironmentFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ESRCH) return {EnvironmentRead::Outcome::gone, ""};
    return {errno == EACCES || errno == EPERM ? EnvironmentRead::Outcome::refused : EnvironmentRead::Outcome::failed, ""};
  }
  // The two variables sit near the start; a bounded read is enough.
  EnvironmentRead read{EnvironmentRead::Outcome::text, std::string(64 * 1024, '\0')};
  std::size_t filled = 0;
  while (filled < read.text.size()) {
    const ssize_t got = ::read(fd, read.text.data() + filled, read.text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      read.outcome = errno == ESRCH ? EnvironmentRead::Outcome::gone : EnvironmentRead::Outcome::failed;
      break;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  read.text.resize(read.outcome == EnvironmentRead::Outcome::text ? filled : 0);
  return read;
}


bool swaylockRunning(const std::string& procRoot, unsigned uid, const std::optional<std::string>& socket,
                     const EnvironmentReader& readEnvironment, std::chrono::milliseconds settle) {
  return SwaylockSearch(procRoot, uid, socket, readEnvironment, settle).run();
}

SwaylockSearch::SwaylockSearch(const std::string& procRoot, unsigned uid, std::optional<std::string> socket,
                               EnvironmentReader readEnvironment, std::chrono::milliseconds settle)
    : procRoot_(procRoot),
      uid_(uid),
      socket_(std::move(socket)),
      readEnvironment_(std::move(readEnvironment)),
      settle_(settle),
      folder_(::opendir(procRoot.c_str())) {}

SwaylockSearch::~SwaylockSearch() {
  if (folder_) ::closedir(folder_);
}

bool SwaylockSearch::run() {
  while (step()) {
  }
  return found_.load();
}

bool SwaylockSearch::step() {
  if (!folder_ || found_.load(std::memory_order_relaxed)) return false;
  // A process id has at most 7 digits (the kernel's highest pid_max is
  // 4,194,304); the folder's other entries are not processes.
  constexpr std::size_t batch = 16;
  char names[batch][16];
  std::size_t taken = 0;
  {
    std::lock_guard lock(listing_);
    while (taken < batch) {
      const dirent* entry = ::readdir(folder_);
      if (!entry) break;
      const std::string_view name = entry->d_name;
      if (name.empty() || name.size() >= sizeof names[0] || name.find_first_not_of("0123456789") != name.npos) continue;
      name.copy(names[taken], name.size());
      names[taken][name.size()] = '\0';
      ++taken;
    }
    if (taken == 0) return false;
    ++looking_;
  }
  std::exception_ptr failed;
  try {
    for (std::size_t i = 0; i < taken && !found_.load(std::memory_order_relaxed); ++i) {
      if (locks(names[i])) found_.store(true);
    }
  } catch (...) {
    failed = std::current_exception();
  }
  {
    std::lock_guard lock(listing_);
    if (failed && !failure_) failure_ = failed;
    --looking_;
  }
  looked_.notify_all();
  if (failed) std::rethrow_exception(failed);
  return !found_.load(std::memory_order_relaxed);
}

bool SwaylockSearch::finish() {
  run();
  std::unique_lock lock(listing_);
  looked_.wait(lock, [this] { return looking_ == 0 || found_.load(); });
  if (found_.load()) return true;
  if (failure_) std::rethrow_exception(failure_);
  return false;
}

namespace {

// Whether the command name of the process folder `name` below `dir` is
// swaylock's, from one read: a name is at most 15 bytes and its newline, so
// a read of more returns all there is, and a longer text is another name.
bool namedSwaylock(int dir, const char* name) {
  char path[32];
  if (std::snprintf(path, sizeof path, "%s/comm", name) >= static_cast<int>(sizeof path)) return false;
  const int fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr std::string_view swaylock = "swaylock\n";
  char text[64];
  ssize_t got = 0;
  do {
    got = ::read(fd, text, sizeof text);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got == static_cast<ssize_t>(swaylock.size()) && std::string_view(text, swaylock.size()) == swaylock;
}

}  // namespace

bool SwaylockSearch::locks(const char* name) const {
  // Every request looks at every process, so the walk uses the folder's own
  // descriptor, and reads only the name of each of the user's processes
  // (the kernel writes out a whole stat for each read of one).
  const int dir = ::dirfd(folder_);
  struct stat owner {};
  if (::fstatat(dir, name, &owner, 0) != 0 || owner.st_uid != uid_) return false;
  if (!namedSwaylock(dir, name)) return false;
  const std::string folder = name;
  // swaylock forks a helper; one that has ended but was not yet reaped
  // locks nothing.
  auto stat = parseProcessStat(readSmallFile(folder + "/stat", 8192, dir).value_or(""));
  if (!stat || stat->state == 'Z' || stat->state == 'X') return false;
  const std::filesystem::path process = std::filesystem::path(procRoot_) / folder;
  // Another session's swaylock that is starting or ending must not pause
  // this one. Between exec naming it and its environment being set up,
  // and once an ending process has given back its memory, its environment
  // reads empty; while exec makes it, reading is refused for a moment;
  // once it has ended, it cannot be opened. Connected to no compositor yet
  // or any more, it locks nothing. One that stays unreadable counts, as its
  // session is unknown.
  EnvironmentRead environ = readEnvironment_(process / "environ");
  for (auto waited = 0ms; environ.outcome == EnvironmentRead::Outcome::refused && waited < settle_; waited += 10ms) {
    std::this_thread::sleep_for(10ms);
    environ = readEnvironment_(process / "environ");
  }
  if (environ.outcome == EnvironmentRead::Outcome::gone) return false;
  if (environ.outcome == EnvironmentRead::Outcome::text && environ.text.empty()) return false;
  const auto theirs = waylandSocketOf(environ.text);
  return !socket_ || !theirs || *theirs == *socket_;
}

}  // namespace kilvra::windowcontrol::wlroots
