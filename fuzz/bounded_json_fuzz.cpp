// Answers read from compositors and the shell, as every reader takes them:
// the first byte picks a depth limit, the rest is the answer. Whatever the
// text, the depth scan agrees with the parsed value's own depth, nothing
// nested deeper than the limit is ever handed to the parser or comes back,
// and within the limits the answer is exactly what the parser makes of it.
// The scan never counts less than the value holds (more only past a NUL
// byte, where the parser stops).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/output.h"
#include "fuzz/fuzz_check.h"

using kilvra::Json;

namespace {

// The depth of a parsed value, walked without recursion: a reference
// written apart from the scan under test.
std::size_t depthOf(const Json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth + 1 > deepest) deepest = depth + 1;
    for (const Json& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Small limits so that the fuzzer reaches them; the readers' own as well.
  const std::size_t limit = data[0] == 0xFF ? kilvra::answerDepthLimit : data[0] % 24;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t sizeLimit = size / 2 + 1;

  const std::size_t scanned = kilvra::jsonDepth(text, limit);
  const auto bounded = kilvra::parseBoundedJson(text, sizeLimit, limit);
  if (bounded) {
    FUZZ_CHECK(text.size() <= sizeLimit);
    FUZZ_CHECK(depthOf(*bounded) <= limit);
    // The parser stops at a NUL byte; the scan reads on, so it may count
    // more than the value holds, never less.
    FUZZ_CHECK(depthOf(*bounded) <= scanned);
    if (text.find('\0') == std::string::npos) FUZZ_CHECK(depthOf(*bounded) == scanned);
  }
  if (scanned > limit || text.size() > sizeLimit) {
    FUZZ_CHECK(!bounded);
    return 0;
  }
  // Within both limits the unbounded parser is safe to ask, and agrees.
  const auto parsed = kilvra::parseJson(text);
  FUZZ_CHECK(parsed.has_value() == bounded.has_value());
  if (parsed) {
    FUZZ_CHECK(*parsed == *bounded);
  }
  return 0;
}
