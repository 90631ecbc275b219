#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "window-control/desktop.h"

namespace kilvra::wc {

// The window the host chose, with what tells later that it is still the
// same window of the same application run.
struct SelectedWindow {
  std::uint32_t windowId = 0;
  std::int32_t pid = 0;
  double launched = 0;     // the owner's launch time, exactly as "select" gave it
  std::string generation;  // the token "select" issued
};

// The program's state: created at start-up, touched only on the main thread.
struct WindowControl {
  explicit WindowControl(Desktop& desktopServices);

  Desktop& desktop;
  std::optional<SelectedWindow> selected;
  std::size_t inputLimit = 32768;
  std::map<std::string, std::uint16_t> keyCodes;
};

}  // namespace kilvra::wc
