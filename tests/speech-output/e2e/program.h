#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/output.h"
#include "tests/support/child_process.h"

namespace kilvra::speech {

using testing::ChildProcess;
using namespace std::chrono_literals;

inline std::vector<std::string> programLine(std::vector<std::string> arguments = {}) {
  arguments.insert(arguments.begin(), testing::programPath("speech-output"));
  return arguments;
}

// The next event line of the program as JSON (null when none came in time).
inline Json nextEvent(ChildProcess& program, std::chrono::milliseconds timeout = 20s) {
  auto line = program.readLine(timeout);
  if (!line) return Json();
  auto parsed = parseJson(*line);
  return parsed ? *parsed : Json("unparsable: " + *line);
}

// Every audio event of a rendering, up to and including the ended event.
struct Rendering {
  std::vector<std::uint8_t> pcm;
  std::vector<double> rates;
  std::size_t events = 0;
  Json ended;
};

inline Rendering readRendering(ChildProcess& program) {
  Rendering rendering;
  for (;;) {
    Json event = nextEvent(program);
    if (!event.is_object() || !event.contains("audio")) {
      rendering.ended = event;
      return rendering;
    }
    ++rendering.events;
    auto bytes = base64Decode(event["audio"].get<std::string>());
    // The host reads "channels" and the (whole) "sampleRate" as integers.
    if (!bytes || bytes->size() > 32768 || event.size() != 4 || event["encoding"] != "pcm_s16le" ||
        !event["channels"].is_number_integer() || event["channels"] != 1 || !event["sampleRate"].is_number_integer()) {
      rendering.ended = Json("malformed audio event: " + event.dump().substr(0, 200));
      return rendering;
    }
    rendering.pcm.insert(rendering.pcm.end(), bytes->begin(), bytes->end());
    rendering.rates.push_back(event["sampleRate"].get<double>());
  }
}

inline std::vector<std::int16_t> samplesOf(const std::vector<std::uint8_t>& pcm) {
  std::vector<std::int16_t> samples(pcm.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
  }
  return samples;
}

}  // namespace kilvra::speech
