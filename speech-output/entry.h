#pragma once

#include <string>
#include <vector>

#include "common/input_loop.h"
#include "common/main_queue.h"
#include "speech-output/speaker.h"

namespace kilvra::speech {

// What the command line asks for; arguments that match nothing are ignored.
enum class Mode { check, voices, reply };
Mode modeOf(const std::vector<std::string>& arguments);
bool renderRequested(const std::vector<std::string>& arguments);

// {"voices":[{"id","name","language"}...]} in the synthesizer's order.
Json voiceListEvent(Synthesizer& synthesizer);

// At most this many input lines wait for the main queue at once.
inline constexpr std::ptrdiff_t waitingLineLimit = 64;

// What the input lines do, on the main queue: "stop" and "abort" end the
// reply without a problem, and so does the end of input; every other line,
// over-long ones included, is a request for `start`.
InputHandlers inputHandlers(Speaker& speaker);

// The reader thread's loop: hands each line of `input`, then its end, to the
// main queue without waiting for them to be handled.
void readInput(int input, Scheduler& mainQueue, Speaker& speaker);

}  // namespace kilvra::speech
