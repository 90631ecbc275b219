/*
 * Lets a test drive a Speaker step by step: send() posts an input line and runs the queue, the
 * Speaker calls the fake synthesizer, and its output lands in lines and exits. Call make() before
 * send(), because speaker is null until then.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "speech-output/entry.h"
#include "speech-output/fake_synthesizer.h"
#include "speech-output/speaker.h"
#include "tests/support/manual_scheduler.h"

namespace kilvra::speech {

// A Speaker on the fake synthesizer and a hand-driven main queue, with its
// event lines and exits recorded.
class SpeakerTest : public ::testing::Test {
 public:
  // May be called again for a fresh Speaker. Only the Speaker is replaced: lines, exits and what
  // the synthesizer recorded stay until the test clears them.
  void make(bool rendering) {
    speaker = std::make_unique<Speaker>(
        synthesizer, queue, rendering,
        ProcessOutput{EventWriter([this](std::string_view line) {
                        lines.emplace_back(line);
                        return true;
                      }),
                      [this] { ++exits; }});
  }

  // One line of standard input, handled on the main queue.
  void send(const std::string& text, bool overLimit = false) {
    queue.post([this, line = LineReader::Line{text, overLimit}] { handleInputLine(inputHandlers(*speaker), line); });
    queue.runPending();
  }

  std::vector<Json> events() const {
    std::vector<Json> result;
    for (const auto& line : lines) result.push_back(Json::parse(line));
    return result;
  }

  Json lastEvent() const { return lines.empty() ? Json() : Json::parse(lines.back()); }

  // Without a problem the key is absent, not null, so a plain ending never equals a failed one.
  static Json ended(const char* problem = nullptr) {
    Json event{{"status", "ended"}};
    if (problem) event["problem"] = problem;
    return event;
  }
  static Json speaking() { return Json{{"status", "speaking"}}; }

  FakeSynthesizer synthesizer;
  testing::ManualScheduler queue;
  std::vector<std::string> lines;
  int exits = 0;
  // Declared last and so destroyed first, while the synthesizer and queue it was given still
  // exist.
  std::unique_ptr<Speaker> speaker;
};

}  // namespace kilvra::speech
