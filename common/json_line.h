#pragma once

#include <cstddef>
#include <optional>

#include "common/line_reader.h"
#include "common/output.h"

namespace kilvra {

// The JSON object one input line holds: nothing when the line is longer
// than `limit` bytes (or its reader already found it over its limit), is not
// JSON, or is JSON but not an object. What the members must be is each
// program's own rule. Never throws.
std::optional<Json> readObjectLine(const LineSplitter::Line& line, std::size_t limit);

}  // namespace kilvra
