// The line splitter fed in chunks of fuzzed sizes against a naive reference
// that splits the whole input at once: the same lines, the same "too long"
// verdicts, and never more than the limit (plus the spare carriage-return
// byte) held while a line is gathered.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "common/line_reader.h"
#include "fuzz/fuzz_check.h"

namespace {

using Line = kilvra::LineSplitter::Line;

std::vector<Line> naiveLines(const std::string& input, std::size_t limit, bool stripCr) {
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t end = input.find('\n', start);
    std::string text = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (stripCr && !text.empty() && text.back() == '\r') text.pop_back();
    if (text.size() > limit) lines.push_back(Line{"", true});
    else lines.push_back(Line{text, false});
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::size_t limit = provider.ConsumeIntegralInRange<std::size_t>(0, 64);
  const bool stripCr = provider.ConsumeBool();
  std::vector<std::size_t> chunkSizes;
  for (int i = 0; i < 8; ++i) chunkSizes.push_back(provider.ConsumeIntegralInRange<std::size_t>(1, 100));
  const std::string input = provider.ConsumeRemainingBytesAsString();

  kilvra::LineSplitter splitter(limit, stripCr);
  std::vector<Line> lines;
  std::size_t offset = 0;
  for (std::size_t round = 0; offset < input.size(); ++round) {
    const std::size_t length = std::min(chunkSizes[round % chunkSizes.size()], input.size() - offset);
    std::string_view chunk(input.data() + offset, length);
    offset += length;
    while (!chunk.empty()) {
      const std::size_t before = chunk.size();
      auto line = splitter.push(chunk);
      FUZZ_CHECK(chunk.size() < before);
      FUZZ_CHECK(splitter.held() <= limit + 1);
      if (line) lines.push_back(std::move(*line));
    }
  }
  if (auto last = splitter.finish()) lines.push_back(std::move(*last));
  FUZZ_CHECK(!splitter.finish());
  FUZZ_CHECK(splitter.held() == 0);

  const std::vector<Line> expected = naiveLines(input, limit, stripCr);
  FUZZ_CHECK(lines.size() == expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i].overLimit == expected[i].overLimit);
    FUZZ_CHECK(lines[i].text == expected[i].text);
  }
  return 0;
}
