/*
 * Makes test speech and reads the relay's replies. Text goes through flite and sox into a WAV
 * file, then optionally through sox again into raw PCM, which can be wrapped as JSON audio lines
 * and sent at live pace. The event readers collect lines until a wanted event, the end of the run
 * or a deadline. Generated files live in the caller's TemporaryDirectory, so it must outlast their
 * use.
 */
#include "tests/dictation-worker/e2e/speech_audio.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "common/base64.h"

namespace kilvra::dictation::testing {

using kilvra::testing::runCommand;

namespace {

// Arguments reach the shell single-quoted, so no text can change the command.
std::string shellQuoted(const std::string& word) {
  std::string out = "'";
  // A single quote closes the quoted word, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  char pattern[] = "/tmp/kilvra-dictation-test-XXXXXX";
  // mkdtemp replaces the X characters in place. If it fails, path_ stays empty and the destructor
  // removes nothing.
  if (::mkdtemp(pattern)) path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (!path_.empty()) runCommand("rm -rf " + shellQuoted(path_));
}

std::string speechWav(const TemporaryDirectory& directory, const std::string& text, double silenceAfter) {
  // Shared by all calls in the process, so several speeches in one directory get different names:
  // speech1.wav, then speech2.wav.
  static int counter = 0;
  const std::string base = directory.path() + "/speech" + std::to_string(++counter);
  int status = -1;
  // sox runs only if flite succeeded, so the one status covers both. "pad 0 1" adds nothing in
  // front and one second of silence behind.
  runCommand("flite -voice slt -t " + shellQuoted(text) + " -o " + shellQuoted(base + "-flite.wav") + " && sox " +
                 shellQuoted(base + "-flite.wav") + " " + shellQuoted(base + ".wav") + " pad 0 " + std::to_string(silenceAfter),
             &status);
  EXPECT_EQ(status, 0) << "flite or sox failed";
  return base + ".wav";
}

std::string speechPcm(const TemporaryDirectory& directory, const std::string& text, int rate, double silenceAfter) {
  const std::string wav = speechWav(directory, text, silenceAfter);
  const std::string raw = wav + "." + std::to_string(rate) + ".raw";
  int status = -1;
  // Raw output has no header, so the file holds samples only: one second at 22050 Hz is 44,100
  // bytes.
  runCommand("sox " + shellQuoted(wav) + " -r " + std::to_string(rate) + " -c 1 -b 16 -e signed-integer -L -t raw " +
                 shellQuoted(raw),
             &status);
  EXPECT_EQ(status, 0) << "sox failed";
  return readFile(raw);
}

std::string audioChunkLine(const std::string& pcm) {
  auto bytes = reinterpret_cast<const std::uint8_t*>(pcm.data());
  return R"({"audio":")" + base64Encode({bytes, pcm.size()}) + R"("})";
}

void sendInRealTime(ChildProcess& relay, const std::string& pcm, int rate) {
  // Dividing before doubling keeps whole samples: 22050 gives 2205 samples, so 4410 bytes.
  const std::size_t chunkBytes = static_cast<std::size_t>(rate) / 10 * 2;
  auto due = std::chrono::steady_clock::now();
  for (std::size_t offset = 0; offset < pcm.size(); offset += chunkBytes) {
    ASSERT_TRUE(relay.writeLine(audioChunkLine(pcm.substr(offset, chunkBytes))));
    // Counting from the previous due time, not from now, keeps slow writes from adding up to a
    // slower pace.
    due += 100ms;
    std::this_thread::sleep_until(due);
  }
}

std::vector<Json> eventsUntilEnded(ChildProcess& relay, std::chrono::milliseconds timeout) {
  std::vector<Json> events;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // The timeout covers the whole call, so each read gets just the time that remains.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::string> line = relay.readLine(left);
    if (!line) break;
    // A line that is not JSON is kept as a JSON string, so it shows up in a failed comparison.
    events.push_back(parseJson(*line).value_or(Json(*line)));
    if (events.back().is_object() && events.back().value("status", "") == "ended") break;
  }
  return events;
}

std::vector<Json> eventsUntilText(ChildProcess& relay, const std::string& words, std::chrono::milliseconds timeout) {
  std::vector<Json> events;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::optional<std::string> line = relay.readLine(left);
    if (!line) break;
    events.push_back(parseJson(*line).value_or(Json(*line)));
    const Json& event = events.back();
    if (!event.is_object()) continue;
    // The whole text must match, not a part of it. Stopping at "ended" spares a failed run the
    // rest of the timeout.
    if (event.value("text", "") == words || event.value("status", "") == "ended") break;
  }
  return events;
}

std::vector<std::string> texts(const std::vector<Json>& events) {
  std::vector<std::string> found;
  for (const Json& event : events) {
    if (event.is_object() && event.contains("text")) found.push_back(event["text"].get<std::string>());
  }
  return found;
}

}  // namespace kilvra::dictation::testing
