#pragma once

#include <string>
#include <vector>

#include "common/line_reader.h"
#include "common/main_queue.h"
#include "speech-output/speaker.h"

namespace kilvra::speech {

// What the command line asks for; arguments that match nothing are ignored.
enum class Mode { check, voices, reply };
Mode modeOf(const std::vector<std::string>& arguments);
bool renderRequested(const std::vector<std::string>& arguments);

// {"voices":[{"id","name","language"}...]} in the synthesizer's order.
Json voiceListEvent(Synthesizer& synthesizer);

// Main-queue handler of one input line: "stop" and "abort" (exactly) end the
// reply without a problem; every other line, over-long ones included, is a
// request for `start`.
void handleLine(Speaker& speaker, const LineReader::Line& line);

// Main-queue handler of the end of input: the same as "stop".
void handleEndOfInput(Speaker& speaker);

// The reader thread's loop: hands each line of `input`, then its end, to the
// main queue without waiting for them to be handled.
void readInput(int input, Scheduler& mainQueue, Speaker& speaker);

}  // namespace kilvra::speech
