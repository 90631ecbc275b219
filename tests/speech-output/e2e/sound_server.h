#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace kilvra::speech {

using testing::BackgroundProcess;
using namespace std::chrono_literals;

// A private PulseAudio server for one test: its own runtime, state and home
// directories under /tmp, a Unix socket, and (unless asked otherwise) one
// null sink named "speakers" whose monitor a recording can read. Removed
// with everything in it on destruction.
class SoundServer {
 public:
  enum class Sinks { speakers, autoNullOnly, none };

  explicit SoundServer(Sinks sinks = Sinks::speakers) {
    char pattern[] = "/tmp/kilvra-sound-XXXXXX";
    directory_ = mkdtemp(pattern);
    for (const char* sub : {"/home", "/run", "/state"}) std::filesystem::create_directory(directory_ + sub);
    std::vector<std::string> argv = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                     "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                                     "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket()};
    if (sinks == Sinks::speakers) argv.push_back("--load=module-null-sink sink_name=speakers rate=16000 channels=1");
    // What a machine without sound hardware gets: a sink that plays into silence.
    if (sinks == Sinks::autoNullOnly) argv.push_back("--load=module-always-sink");
    server_ = std::make_unique<BackgroundProcess>(argv, environment());
    // The socket appears before the server serves it: ask until it answers.
    ready_ = testing::waitUntil(
        [&] {
          if (!server_->running()) return false;
          int status = -1;
          testing::runCommand(prefix() + "pactl info >/dev/null 2>&1", &status);
          return status == 0;
        },
        20s);
  }

  ~SoundServer() {
    recorder_.reset();
    server_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  bool ready() const { return ready_; }
  std::string socket() const { return directory_ + "/run/native"; }

  // What a client of this server needs in its environment.
  std::vector<std::string> environment() const {
    return {"PULSE_SERVER=unix:" + socket(), "HOME=" + directory_ + "/home", "XDG_RUNTIME_DIR=" + directory_ + "/run",
            "PULSE_RUNTIME_PATH=" + directory_ + "/run", "PULSE_STATE_PATH=" + directory_ + "/state"};
  }

  // Starts recording the sink's monitor as 16 kHz mono 16-bit samples.
  void startRecording() {
    recorder_ = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"parec", "-d", "speakers.monitor", "--raw", "--format=s16le", "--rate=16000",
                                 "--channels=1", "--latency-msec=20", recording()},
        environment());
  }

  // The samples recorded so far.
  std::vector<std::int16_t> recorded() const {
    std::ifstream file(recording(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
      samples[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                             (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return samples;
  }

 private:
  std::string recording() const { return directory_ + "/recording.raw"; }
  std::string prefix() const {
    std::string result;
    for (const auto& entry : environment()) result += entry + " ";
    return result;
  }

  std::string directory_;
  std::unique_ptr<BackgroundProcess> server_;
  std::unique_ptr<BackgroundProcess> recorder_;
  bool ready_ = false;
};

// A home and runtime directory of its own, with no sound server behind
// the socket path: a client started with it finds no server and leaves
// nothing in the real home directory.
class NoSoundServer {
 public:
  NoSoundServer() {
    char pattern[] = "/tmp/kilvra-sound-XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  ~NoSoundServer() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }
  std::vector<std::string> environment() const {
    return {"PULSE_SERVER=unix:" + directory_ + "/native", "HOME=" + directory_, "XDG_RUNTIME_DIR=" + directory_,
            "PULSE_RUNTIME_PATH=" + directory_};
  }

 private:
  std::string directory_;
};

// Loudest sample magnitude among samples[from, to).
inline int loudest(const std::vector<std::int16_t>& samples, std::size_t from, std::size_t to) {
  int peak = 0;
  for (std::size_t i = from; i < std::min(to, samples.size()); ++i) peak = std::max(peak, std::abs(int(samples[i])));
  return peak;
}

}  // namespace kilvra::speech
