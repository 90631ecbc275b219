#pragma once

#include <optional>

#include "common/json_line.h"
#include "common/line_reader.h"
#include "common/main_queue.h"
#include "common/output.h"
#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

// Longest request line, in bytes without its terminator.
inline constexpr std::size_t requestLineLimit = 65536;

// The reply to a line that is not a readable request (it carries no "id").
Json invalidRequestReply();

// Runs one accepted request on the main thread: the version gate, `handle`,
// and the reply envelope {"id","result"} or {"id","error"}.
Json runRequest(WindowControl& state, const Json& request);

// The reader loop: reads request lines from `input`, hands each accepted one
// to the main thread and waits until its reply has been written to `output`
// before reading on, so requests are handled strictly one at a time. A line
// may end in "\r\n" as well as "\n". A line that is not one JSON object
// within requestLineLimit is answered with invalidRequestReply. Returns at end of input, after the last reply has been
// written, or as soon as `output` refuses a reply.
void readRequests(int input, const EventWriter& output, Scheduler& mainThread, WindowControl& state);

}  // namespace kilvra::windowcontrol
