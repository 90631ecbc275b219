#include "common/output.h"

#include <cerrno>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace kilvra {

bool writeLine(int fd, std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 1);
  bytes.append(text);
  bytes.push_back('\n');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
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

std::optional<std::string> compactJson(const Json& value) {
  try {
    // A window title or a voice name in a legacy encoding must not cost the
    // host its event: each invalid sequence becomes U+FFFD instead.
    return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

bool emitLine(const Json& value) {
  auto text = compactJson(value);
  if (!text) return false;
  return writeLine(STDOUT_FILENO, *text);
}

std::optional<Json> parseJson(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace kilvra
