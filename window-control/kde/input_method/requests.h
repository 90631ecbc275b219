#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/line_reader.h"
#include "window-control/kde/input_method/link.h"

namespace kilvra::inputmethod {

// What the input method does for window-control, behind an interface so
// that the answers can be tested without a compositor.
class TextField {
 public:
  virtual ~TextField() = default;
  // Whether a text field of the focused window takes text from the input
  // method now, after everything KWin sent so far has been read.
  virtual bool active() = 0;
  virtual Outcome commit(const std::string& text) = 0;
};

// The answer line (without its line feed) to one request line.
std::string answer(TextField& field, const LineSplitter::Line& line);

// Whether the process at the other end of a connection may use the input
// method: it runs as this user, and its executable is `allowedProgram`.
bool callerAllowed(std::int32_t pid, std::uint32_t uid, std::uint32_t ownUid, const std::string& allowedProgram);

// window-control in the folder this program's own executable is in (as
// installed, and as built); nothing when that cannot be read.
std::optional<std::string> windowControlBeside(const std::string& ownExecutable);

}  // namespace kilvra::inputmethod
