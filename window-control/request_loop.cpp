#include "window-control/request_loop.h"

#include <semaphore>
#include <tuple>

#include "window-control/dispatch.h"

namespace kilvra::wc {

namespace {

constexpr SystemVersion oldestSupported{12, 3, 0};

bool olderThan(const SystemVersion& version, const SystemVersion& wanted) {
  return std::tie(version.major, version.minor, version.patch) < std::tie(wanted.major, wanted.minor, wanted.patch);
}

// A reply that cannot be serialised is not written; the reader still goes
// on. False when the output refuses the line (the host closed its end).
bool writeReply(int output, const Json& reply) {
  auto text = compactJson(reply);
  return !text || writeLine(output, *text);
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
  if (olderThan(state.desktop.systemVersion(), oldestSupported)) {
    return Json{{"id", identifier}, {"error", problem("Window control requires macOS 12.3 or later.").message}};
  }
  Result<Json> outcome = handle(state, request);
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
      written = writeReply(output, runRequest(state, *request));
      replied.release();
    });
    replied.acquire();
    if (!written) return;
  }
}

}  // namespace kilvra::wc
