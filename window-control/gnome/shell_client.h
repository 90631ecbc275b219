#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "window-control/services/failure.h"

struct sd_bus;

namespace kilvra::windowcontrol {

// One window as the window-control extension reports it (see
// extension/org.kilvra.WindowControl1.xml).
struct ShellWindow {
  std::uint64_t id = 0;
  std::int32_t pid = 0;
  std::string title;
  std::string windowClass;
  std::string desktopFile;  // the application's desktop entry, or ""
  std::string applicationName;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool x11 = false;
  std::uint64_t xWindow = 0;  // the X window of an XWayland window
  bool normal = false;
  bool skipTaskbar = false;
  bool focused = false;
  bool minimized = false;
  bool onActiveWorkspace = false;
};

struct ShellStatus {
  bool allowed = false;
  bool locked = false;
  bool ready = false;
};

// What the extension did with input: the words of its interface.
enum class ShellOutcome { delivered, heldBack, noTextInput, unconfirmed };

struct ShellPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> png;
};

// The window-control extension inside GNOME Shell, over one session-bus
// connection (sd-bus) kept for the life of the program. Every call waits
// for its answer, bounded; a failure carries the extension's or the bus's
// reason. Made only on the main thread.
class GnomeShellClient {
 public:
  GnomeShellClient();
  ~GnomeShellClient();
  GnomeShellClient(const GnomeShellClient&) = delete;
  GnomeShellClient& operator=(const GnomeShellClient&) = delete;

  Result<ShellStatus> status();
  Result<bool> requestPermission();
  Result<std::vector<ShellWindow>> listWindows();
  Result<bool> activate(std::uint64_t window);
  Result<std::uint64_t> focusedWindow();
  Result<ShellOutcome> commitText(std::uint64_t window, const std::string& text);
  Result<ShellOutcome> pressKey(std::uint64_t window, const std::vector<std::uint32_t>& modifiers, std::uint32_t keyval);
  Result<ShellOutcome> click(std::uint64_t window, double x, double y);
  Result<ShellOutcome> scroll(std::uint64_t window, double x, double y, std::int32_t steps);
  Result<ShellPicture> capture(std::uint64_t window);

 private:
  sd_bus* bus();

  sd_bus* bus_ = nullptr;
};

}  // namespace kilvra::windowcontrol
