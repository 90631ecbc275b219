/*
 * Connects a Dictation to scripted services, a manual scheduler and a capture of its output, and
 * builds the events that tests compare with. Answers are set on `services` before a start helper
 * is called, because the helper also runs the jobs that starting has posted.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/output.h"
#include "dictation-worker/dictation.h"
#include "dictation-worker/fake_dictation_services.h"
#include "tests/support/manual_scheduler.h"

namespace kilvra::dictation {

// Records the event lines the session writes, in order.
class EventCapture {
 public:
  // The writer keeps a pointer to this capture, which must therefore stay in place for as long as
  // the session writes.
  EventWriter writer() {
    return EventWriter([this](std::string_view line) {
      lines_.emplace_back(line);
      return true;
    });
  }

  // Every event line written so far, parsed; a line that is not JSON comes back as a string.
  std::vector<Json> events() const {
    std::vector<Json> parsed;
    for (const auto& line : lines_) parsed.push_back(parseJson(line).value_or(Json(line)));
    return parsed;
  }

 private:
  std::vector<std::string> lines_;
};

inline Json event(const std::string& status) { return Json{{"status", status}}; }
// Not equal to `event("ended")`, so a comparison tells a failure from a plain end.
inline Json ended(const std::string& problem) { return Json{{"status", "ended"}, {"problem", problem}}; }
inline Json text(const std::string& words) { return Json{{"text", words}}; }

class SessionTest : public ::testing::Test {
 protected:
  Dictation& make(std::vector<std::string> arguments) {
    session = std::make_unique<Dictation>(scheduler, std::move(arguments), services, output.writer());
    return *session;
  }
  Dictation& startMicrophone() {
    make({"kilvra-dictation-worker", "en-US", "--ipc", "/tmp/kilvra-voice-1/channel"}).start();
    scheduler.runPending();
    return *session;
  }
  // The rate stays text, so that tests can send values such as "nan" or "8e3" through the
  // session's own parsing.
  Dictation& startHostAudio(const std::string& rate = "16000") {
    make({"kilvra-dictation-worker", "en-US", "--audio", rate, "--ipc", "/tmp/kilvra-voice-1/channel"}).start();
    scheduler.runPending();
    return *session;
  }

  EventCapture output;
  testing::ManualScheduler scheduler;
  FakeDictationServices services;
  // Declared last and so destroyed first, while the scheduler, services and output it was given
  // still exist.
  std::unique_ptr<Dictation> session;
};

}  // namespace kilvra::dictation
