#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "window-control/services/focus_input.h"
#include "window-control/services/session.h"
#include "window-control/services/window_capture.h"
#include "window-control/services/window_source.h"

namespace kilvra::windowcontrol {

// The window the host chose, with what tells later that it is still the
// same window of the same application run.
struct SelectedWindow {
  std::uint32_t windowId = 0;
  std::int32_t pid = 0;
  double launched = 0;     // the owner's launch time, exactly as "select" gave it
  std::string generation;  // the token "select" issued
};

// The four desktop services the logic runs on, and the image encoder
// every capture goes through.
struct DesktopServices {
  Session& session;
  WindowSource& windowSource;
  FocusInput& focusInput;
  WindowCapture& windowCapture;
  ImageEncoder& imageEncoder;
};

// The program's state: created at start-up, touched only on the main thread.
struct WindowControl {
  explicit WindowControl(DesktopServices services);

  Session& session;
  WindowSource& windowSource;
  FocusInput& focusInput;
  WindowCapture& windowCapture;
  ImageEncoder& imageEncoder;
  std::optional<SelectedWindow> selected;
  std::size_t inputLimit = 32768;
};

}  // namespace kilvra::windowcontrol
