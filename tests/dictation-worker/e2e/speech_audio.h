#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/output.h"
#include "tests/support/child_process.h"

namespace kilvra::dictation::testing {

using namespace std::chrono_literals;
using kilvra::testing::ChildProcess;

// A private directory under /tmp, removed with everything in it.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// `text` spoken by flite's "slt" voice, written as a WAV file in `directory`
// with `silenceAfter` seconds of silence added; returns its path.
std::string speechWav(const TemporaryDirectory& directory, const std::string& text, double silenceAfter = 1.0);

// The same speech as raw signed 16-bit little-endian mono PCM at `rate`.
std::string speechPcm(const TemporaryDirectory& directory, const std::string& text, int rate,
                      double silenceAfter = 1.0);

// {"audio": base64 of `pcm`}.
std::string audioChunkLine(const std::string& pcm);

// Sends `pcm` as 100-millisecond chunks at the pace a live host would.
void sendInRealTime(ChildProcess& relay, const std::string& pcm, int rate);

// Every event line up to and including the "ended" event (or the deadline), parsed.
std::vector<Json> eventsUntilEnded(ChildProcess& relay, std::chrono::milliseconds timeout = 20s);

// Every event line up to and including the first "text" event holding
// `words` (or an "ended" event, or the deadline), parsed. A host that waits for
// the recognizer to catch up before "stop" gets the final text in time even
// on a busy machine.
std::vector<Json> eventsUntilText(ChildProcess& relay, const std::string& words, std::chrono::milliseconds timeout = 30s);

// The "text" values in order.
std::vector<std::string> texts(const std::vector<Json>& events);

}  // namespace kilvra::dictation::testing
