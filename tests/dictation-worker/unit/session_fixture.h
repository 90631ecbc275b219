#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "common/output.h"
#include "dictation-worker/dictation.h"
#include "dictation-worker/fake_dictation_services.h"
#include "tests/support/manual_scheduler.h"

namespace kilvra::dictation {

// Catches what the session writes on standard output (its events) in a
// temporary file for as long as the fixture lives.
class EventCapture {
 public:
  EventCapture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    saved_ = ::dup(STDOUT_FILENO);
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~EventCapture() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }

  // Every event line written so far, parsed; a line that is not JSON comes back as a string.
  std::vector<Json> events() const {
    std::string text;
    char block[4096];
    off_t offset = 0;
    for (;;) {
      ssize_t got = ::pread(::fileno(file_), block, sizeof block, offset);
      if (got <= 0) break;
      text.append(block, static_cast<std::size_t>(got));
      offset += got;
    }
    std::vector<Json> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      lines.push_back(parseJson(line).value_or(Json(line)));
    }
    return lines;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

inline Json event(const std::string& status) { return Json{{"status", status}}; }
inline Json ended(const std::string& problem) { return Json{{"status", "ended"}, {"problem", problem}}; }
inline Json text(const std::string& words) { return Json{{"text", words}}; }

class SessionTest : public ::testing::Test {
 protected:
  Dictation& make(std::vector<std::string> arguments) {
    session = std::make_unique<Dictation>(scheduler, std::move(arguments), services);
    return *session;
  }
  Dictation& startMicrophone() {
    make({"kilvra-dictation-worker", "en-US", "--ipc", "/tmp/kilvra-voice-1/channel"}).start();
    scheduler.runPending();
    return *session;
  }
  Dictation& startHostAudio(const std::string& rate = "16000") {
    make({"kilvra-dictation-worker", "en-US", "--audio", rate, "--ipc", "/tmp/kilvra-voice-1/channel"}).start();
    scheduler.runPending();
    return *session;
  }

  EventCapture output;
  testing::ManualScheduler scheduler;
  FakeDictationServices services;
  std::unique_ptr<Dictation> session;
};

}  // namespace kilvra::dictation
