// Lines window-control sends the input method, in chunks of any size as a
// socket hands them over: every answer is one JSON object with exactly one
// of "active", "outcome" and "error", a commit is made only for a request
// that names one non-empty text without a NUL, and no line makes the reader
// hold more than its limit.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "window-control/kde/input_method/requests.h"

using namespace kilvra::inputmethod;
using kilvra::Json;

namespace {

class RecordingField final : public TextField {
 public:
  bool isActive = false;
  Outcome next = Outcome::committed;
  std::string last;
  int commits = 0;
  bool active() override { return isActive; }
  Outcome commit(const std::string& text) override {
    last = text;
    ++commits;
    return next;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  RecordingField field;
  field.isActive = data[0] & 1;
  field.next = static_cast<Outcome>(data[0] % 3);
  const std::size_t chunk = 1 + data[1] % 64;
  // A small limit, so that over-long lines are reached.
  kilvra::LineSplitter lines(512);
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  while (!rest.empty()) {
    std::string_view bytes = rest.substr(0, chunk);
    rest.remove_prefix(bytes.size());
    while (!bytes.empty()) {
      auto line = lines.push(bytes);
      FUZZ_CHECK(lines.held() <= 513);
      if (!line) continue;
      const int before = field.commits;
      const std::string reply = answer(field, *line);
      Json parsed = Json::parse(reply, nullptr, false);
      FUZZ_CHECK(parsed.is_object() && parsed.size() == 1);
      FUZZ_CHECK(reply.find('\n') == std::string::npos);
      if (parsed.contains("outcome")) {
        FUZZ_CHECK(field.commits == before + 1);
        FUZZ_CHECK(!line->overLimit && !field.last.empty());
        FUZZ_CHECK(field.last.find('\0') == std::string::npos);
        FUZZ_CHECK(kilvra::fuzz::isValidUtf8(field.last));
        FUZZ_CHECK(parsed["outcome"] == std::string(outcomeName(field.next)));
      } else {
        FUZZ_CHECK(field.commits == before);
        if (parsed.contains("active")) FUZZ_CHECK(parsed["active"] == field.isActive);
        else FUZZ_CHECK(parsed["error"] == "unknown request");
      }
    }
  }
  return 0;
}
