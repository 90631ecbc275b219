/*
 * Decodes one audio line through a chain of checks in which any failure yields nothing; no running
 * total is kept here, so the caller must count accepted bytes itself.
 */
#include "dictation-worker/audio_chunk.h"

#include "common/base64.h"
#include "common/json_line.h"

namespace kilvra::dictation {

std::optional<std::vector<std::uint8_t>> decodeAudioChunk(const LineReader::Line& line, std::int64_t audioBytes) {
  std::optional<Json> value = readObjectLine(line, audioLineLimit);
  if (!value || value->empty()) return std::nullopt;
  // This also protects get_ref below, which throws on a value that is not a string.
  for (const auto& [key, member] : value->items()) {
    if (!member.is_string()) return std::nullopt;
  }
  auto audio = value->find("audio");
  if (audio == value->end()) return std::nullopt;

  std::optional<std::vector<std::uint8_t>> bytes = base64Decode(audio->get_ref<const std::string&>());
  if (!bytes) return std::nullopt;

  const std::size_t size = bytes->size();
  if (size == 0 || size > audioChunkLimit || size % 2 != 0) return std::nullopt;
  // With 5,700,000 bytes already accepted, a 60,000-byte chunk still fits exactly, while 60,002 is
  // refused.
  if (audioBytes + static_cast<std::int64_t>(size) > audioSessionLimit) return std::nullopt;
  return bytes;
}

}  // namespace kilvra::dictation
