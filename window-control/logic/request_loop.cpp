#include "window-control/logic/request_loop.h"

#include <semaphore>
#include <tuple>

#include "window-control/logic/dispatch.h"
#include "window-control/logic/messages.h"

namespace kilvra::windowcontrol {

namespace {

constexpr SystemVersion oldestSupported{12, 3, 0};

bool olderThan(const SystemVersion& version, const SystemVersion& wanted) {
  return std::tie(version.major, version.minor, version.patch) < std::tie(wanted.major, wanted.minor, wanted.patch);
}

Result<Json> outcomeOf(WindowControl& state, const Json& request) {
  if (olderThan(state.session.systemVersion(), oldestSupported)) {
    return problem(messages::systemTooOld);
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
    return problem(messages::unexpectedFailure);
  }
}

}  // namespace

Json invalidRequestReply() { return Json{{"error", messages::invalidRequest}}; }

Json runRequest(WindowControl& state, const Json& request) {
  auto id = request.find("id");
  std::string identifier = id != request.end() && id->is_string() ? id->get<std::string>() : "";
  Result<Json> outcome = guardedOutcomeOf(state, request);
  // A window captured while it was selected is not held once it no longer is.
  try {
    state.windowCapture.releaseCaptures(state.selected ? std::optional(state.selected->windowId) : std::nullopt);
  } catch (...) {
    // The reply stands; the next request lets go again.
  }
  if (outcome) return Json{{"id", identifier}, {"result", std::move(outcome.value())}};
  return Json{{"id", identifier}, {"error", outcome.failure().message}};
}

// A reply that cannot be serialised is not written and the reader goes on;
// one the output refuses (the host closed its end) ends the loop.
void readRequests(int input, const EventWriter& output, Scheduler& mainThread, WindowControl& state) {
  // A host that ends its lines with CR LF is understood too; the carriage
  // return does not count towards the limit.
  LineReader reader(input, requestLineLimit, /*stripCarriageReturn=*/true);
  while (auto line = reader.next()) {
    auto request = readObjectLine(*line, requestLineLimit);
    if (!request) {
      if (!output.write(invalidRequestReply())) return;
      continue;
    }
    std::binary_semaphore replied(0);
    bool written = false;
    mainThread.post([&] {
      try {
        written = output.write(runRequest(state, *request));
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

}  // namespace kilvra::windowcontrol
