// The worker's audio-chunk line against a reference written from the rules:
// a chunk is taken only from a JSON object of strings whose "audio" is strict
// base64 of an even number of bytes between 1 and 65,536, and only while the
// session stays within its total.
#include <fuzzer/FuzzedDataProvider.h>

#include <optional>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/output.h"
#include "dictation-worker/audio_chunk.h"
#include "fuzz/fuzz_check.h"

namespace {

using namespace kilvra;
using namespace kilvra::dictation;

// Lenient decoding (any four characters of the alphabet, padding at the
// end); strictness is then "encodes back to the same text".
std::optional<std::vector<std::uint8_t>> referenceDecode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      const bool last = i + 4 == text.size();
      if (c == '=' && last && (k == 3 || (k == 2 && text[i + 3] == '='))) {
        ++padding;
        group <<= 6;
        continue;
      }
      const std::size_t value = alphabet.find(c);
      if (value == std::string::npos || c == '\0') return std::nullopt;
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(group));
  }
  if (base64Encode(out) != text) return std::nullopt;
  return out;
}

std::optional<std::vector<std::uint8_t>> referenceChunk(const std::string& line, std::int64_t audioBytes) {
  if (line.size() > audioLineLimit) return std::nullopt;
  auto value = parseJson(line);
  if (!value || !value->is_object()) return std::nullopt;
  for (const auto& member : value->items()) {
    if (!member.value().is_string()) return std::nullopt;
  }
  if (!value->contains("audio")) return std::nullopt;
  auto bytes = referenceDecode((*value)["audio"].get<std::string>());
  if (!bytes || bytes->empty() || bytes->size() > 65536 || bytes->size() % 2 != 0) return std::nullopt;
  if (audioBytes + static_cast<std::int64_t>(bytes->size()) > 5'760'000) return std::nullopt;
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // Mostly near the end of the session, where the total matters.
  const std::int64_t audioBytes = provider.ConsumeBool()
                                      ? provider.ConsumeIntegralInRange<std::int64_t>(5'690'000, 5'760'000)
                                      : provider.ConsumeIntegralInRange<std::int64_t>(0, 5'760'000);
  const bool wrap = provider.ConsumeBool();
  const std::string rest = provider.ConsumeRemainingBytesAsString();
  // Either a whole line, or an "audio" value dropped into a well-formed one.
  const std::string line = wrap ? "{\"audio\":\"" + rest + "\",\"format\":\"pcm\"}" : rest;

  auto chunk = decodeAudioChunk(LineReader::Line{line, false}, audioBytes);
  auto expected = referenceChunk(line, audioBytes);
  FUZZ_CHECK(chunk.has_value() == expected.has_value());
  if (chunk) {
    FUZZ_CHECK(*chunk == *expected);
    FUZZ_CHECK(!chunk->empty() && chunk->size() <= audioChunkLimit && chunk->size() % 2 == 0);
    FUZZ_CHECK(audioBytes + static_cast<std::int64_t>(chunk->size()) <= audioSessionLimit);
  }
  // A line the reader marked as over its limit is never taken.
  FUZZ_CHECK(!decodeAudioChunk(LineReader::Line{"", true}, audioBytes));
  return 0;
}
