#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/line_reader.h"
#include "window-control/kde/input_method/link.h"
#include "window-control/kde/kwin_bus.h"

namespace kilvra::windowcontrol {

// window-control's end of the link to the project's input method, used for
// exact text when the user has chosen it as KWin's input method. Only a
// process KWin itself started (a child of the process that owns KWin's bus
// name) running as this user is spoken to: a socket anyone of the user's
// could have made is not enough to be given the text. One connection, made
// on first use and made again after it breaks; every answer is waited for,
// bounded.
class InputMethodLink {
 public:
  explicit InputMethodLink(KWinBus& bus) : bus_(bus) {}
  ~InputMethodLink();
  InputMethodLink(const InputMethodLink&) = delete;
  InputMethodLink& operator=(const InputMethodLink&) = delete;

  // Whether the input method runs and a text field of the focused window
  // takes its text; when it does not yet, asks again for up to `wait` (a
  // window that has just been given the focus turns its field on a moment
  // later).
  bool active(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
  // Types `text` into that field; inactive when the input method cannot be
  // reached at all (nothing was sent).
  inputmethod::Outcome commit(const std::string& text);

 private:
  bool connect();
  void disconnect();
  // The answer to `request`; `sent` says whether any of it went out.
  std::optional<Json> ask(const Json& request, bool& sent);

  KWinBus& bus_;
  int fd_ = -1;
  LineSplitter replies_{4096};
  std::string pending_;
};

}  // namespace kilvra::windowcontrol
