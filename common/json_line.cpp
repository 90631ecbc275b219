/*
 * Parses an input line as a JSON object, checking its length first so that an oversized line never
 * reaches the parser.
 */
#include "common/json_line.h"

namespace kilvra {

std::optional<Json> readObjectLine(const LineSplitter::Line& line, std::size_t limit) {
  if (line.overLimit || line.text.size() > limit) return std::nullopt;
  auto parsed = parseJson(line.text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

}  // namespace kilvra
