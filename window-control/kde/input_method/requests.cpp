/*
 * Turns one request line into one answer line and decides which process may ask. answer reaches
 * the field only once the request has the right shape, and callerAllowed compares the peer's
 * executable with the path windowControlBeside resolved.
 */
#include "window-control/kde/input_method/requests.h"

#include <filesystem>

#include "common/json_line.h"
#include "window-control/linux/process_info.h"

namespace kilvra::inputmethod {

namespace {

// If the value cannot be written out, an empty object still answers the request;
// InputMethodLink::commit reads that as unknown.
std::string line(const Json& value) { return compactJson(value).value_or("{}"); }

}  // namespace

std::string answer(TextField& field, const LineSplitter::Line& text) {
  const Json unknownRequest{{"error", "unknown request"}};
  auto request = readObjectLine(text, lineLimit);
  if (!request) return line(unknownRequest);
  auto kind = request->find("request");
  if (kind == request->end() || !kind->is_string()) return line(unknownRequest);
  if (*kind == "state") return line(Json{{"active", field.active()}});
  if (*kind == "commit") {
    auto characters = request->find("text");
    if (characters == request->end() || !characters->is_string()) return line(unknownRequest);
    const std::string& value = characters->get_ref<const std::string&>();
    // The JSON reader hands over well-formed UTF-8; a NUL would cut the
    // text short on its way through the compositor.
    if (value.empty() || value.find('\0') != std::string::npos) return line(unknownRequest);
    return line(Json{{"outcome", outcomeName(field.commit(value))}});
  }
  return line(unknownRequest);
}

bool callerAllowed(std::int32_t pid, std::uint32_t uid, std::uint32_t ownUid, const std::string& allowedProgram) {
  if (pid <= 0 || uid != ownUid) return false;
  auto program = windowcontrol::executablePath(pid);
  return program && *program == allowedProgram;
}

std::optional<std::string> windowControlBeside(const std::string& ownExecutable) {
  std::error_code error;
  // Links are resolved before the folder is taken: the parent of /proc/self/exe itself would be a
  // folder in /proc, not the program's.
  auto own = std::filesystem::canonical(ownExecutable, error);
  if (error) return std::nullopt;
  // This also fails when no such file exists, and accept then turns every caller away.
  auto program = std::filesystem::canonical(own.parent_path() / "window-control", error);
  if (error) return std::nullopt;
  return program.string();
}

}  // namespace kilvra::inputmethod
