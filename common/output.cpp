#include "common/output.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace kilvra {

bool writeAll(int fd, const char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t wrote = ::write(fd, bytes + done, length - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      // A non-blocking descriptor that is full: wait for room rather than
      // leave half a line behind.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

EventWriter::EventWriter(int fd)
    : sink_([fd](std::string_view text) {
        // The line feed goes in the same write as the line.
        std::string bytes;
        bytes.reserve(text.size() + 1);
        bytes.append(text);
        bytes.push_back('\n');
        return writeAll(fd, bytes.data(), bytes.size());
      }) {}

EventWriter::EventWriter(Sink sink) : sink_(std::move(sink)) {}

bool EventWriter::write(const Json& event) const {
  auto text = compactJson(event);
  return !text || sink_(*text);
}

bool EventWriter::writeLine(std::string_view text) const { return sink_(text); }

std::optional<std::string> compactJson(const Json& value) {
  try {
    // A window title or a voice name in a legacy encoding must not cost the
    // host its event: each invalid sequence becomes U+FFFD instead.
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::optional<Json> parseJson(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::size_t jsonDepth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > deepest) {
          deepest = depth;
          if (deepest > limit) return deepest;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return deepest;
}

std::optional<Json> parseBoundedJson(std::string_view text, std::size_t sizeLimit, std::size_t depthLimit) {
  if (text.size() > sizeLimit || jsonDepth(text, depthLimit) > depthLimit) return std::nullopt;
  return parseJson(text);
}

}  // namespace kilvra
