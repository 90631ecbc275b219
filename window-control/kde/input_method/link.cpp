/*
 * Works out where the input method's socket lives and turns commit outcomes into the words sent
 * over the link and back, so that both ends agree on path and wording.
 */
#include "window-control/kde/input_method/link.h"

#include <cstdlib>
#include <sys/un.h>

namespace kilvra::inputmethod {

std::optional<std::string> socketFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return std::nullopt;
  return std::string(runtime) + "/kilvra-input-method";
}

std::optional<std::string> socketPath() {
  auto folder = socketFolder();
  if (!folder) return std::nullopt;
  std::string path = *folder + "/socket";
  // sun_path must also hold the closing NUL: with Linux's 108 bytes, a path of 107 characters
  // passes and one of 108 gives nothing.
  if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return std::nullopt;
  return path;
}

std::string_view outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::committed: return "committed";
    case Outcome::inactive: return "inactive";
    case Outcome::unknown: return "unknown";
  }
  return "unknown";
}

std::optional<Outcome> outcomeNamed(std::string_view name) {
  for (Outcome outcome : {Outcome::committed, Outcome::inactive, Outcome::unknown}) {
    if (outcomeName(outcome) == name) return outcome;
  }
  return std::nullopt;
}

}  // namespace kilvra::inputmethod
