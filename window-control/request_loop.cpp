#include "window-control/request_loop.h"

#include <semaphore>
#include <tuple>

#include "window-control/dispatch.h"

namespace kilvra::wc {

namespace {

constexpr SystemVersion oldestSupported{12, 3, 0};
const char* const unexpectedFailure = "Window control could not complete the request.";

bool olderThan(const SystemVersion& version, const SystemVersion& wanted) {
  return std::tie(version.major, version.minor, version.patch) < std::tie(wanted.major, wanted.minor, wanted.patch);
}

// A reply that cannot be serialised is not written; the reader still goes
// on. False when the output refuses the line (the host closed its end).
bool writeReply(int output, const Json& reply) {
  auto text = compactJson(reply);
  return !text || writeLine(output, *text);
}

Result<Json> outcomeOf(WindowControl& state, const Json& request) {
  if (olderThan(state.desktop.systemVersion(), oldestSupported)) {
    return problem("Window control requires macOS 12.3 or later.");
  }
  return handle(state, request);
}

// Anything a request throws (a library's exception, memory running out)
// ends that request only, with a fixed sentence rather than the exception's
// own text.
Result<Json> guardedOutcomeOf(WindowControl& state, const Json& request) {
  try {
    return outcomeOf(state, request);
  } catch (...) {
    return problem(unexpectedFailure);
  }
}

}  // namespace

Json invalidRequestReply() { return Json{{"error", "Invalid window control request."}}; }

std::optional<Json> readRequest(const LineReader::Line& line) {
  if (line.overLimit || line.text.size() > requestLineLimit) return std::nullopt;
  auto parsed = parseJson(line.text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

Json runRequest(WindowControl& state, const Json& request) {
  auto id = request.find("id");
  std::string identifier = id != request.end() && id->is_string() ? id->get<std::string>() : "";
  Result<Json> outcome = guardedOutcomeOf(state, request);
  // A window captured while it was selected is not held once it no longer is.
  try {
    state.desktop.releaseCaptures(state.selected ? std::optional(state.selected->windowId) : std::nullopt);
  } catch (...) {
    // The reply stands; the next request lets go again.
  }
  if (outcome) return Json{{"id", identifier}, {"result", std::move(outcome.value())}};
  return Json{{"id", identifier}, {"error", outcome.failure().message}};
}

void readRequests(int input, int output, Scheduler& mainThread, WindowControl& state) {
  LineReader reader(input, requestLineLimit);
  while (auto line = reader.next()) {
    auto request = readRequest(*line);
    if (!request) {
      if (!writeReply(output, invalidRequestReply())) return;
      continue;
    }
    std::binary_semaphore replied(0);
    bool written = false;
    mainThread.post([&] {
      try {
        written = writeReply(output, runRequest(state, *request));
      } catch (...) {
        // Not even the reply could be made; the reader must still go on.
        written = true;
      }
      replied.release();
    });
    replied.acquire();
    if (!written) return;
  }
}

}  // namespace kilvra::wc
