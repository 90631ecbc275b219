#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "window-control/services/failure.h"

struct sd_bus;
struct sd_bus_slot;
struct sd_bus_message;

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

// Whether process `pid` is GNOME Shell: a process of this user whose
// executable is named "gnome-shell".
bool isGnomeShell(std::int32_t pid);

// The window-control extension inside GNOME Shell, over one session-bus
// connection (sd-bus) kept for the life of the program. Every call waits
// for its answer, bounded; a failure carries the extension's or the bus's
// reason. Calls go only to the shell's own connection (`isShell` of the
// process the bus daemon names for the holder of the extension's name):
// while the shell does not hold that name, any process of the user could,
// and it is then sent nothing. Made only on the main thread.
class GnomeShellClient {
 public:
  using ShellCheck = std::function<bool(std::int32_t pid)>;
  // The answer came from a connection that is not the shell's.
  static constexpr const char* notTheShell = "org.kilvra.WindowControl1.Error.NotTheShell";
  // The extension's refusal of a caller that is not the installed window-control.
  static constexpr const char* notAllowed = "org.kilvra.WindowControl1.Error.NotAllowed";

  explicit GnomeShellClient(ShellCheck isShell = isGnomeShell);
  ~GnomeShellClient();
  GnomeShellClient(const GnomeShellClient&) = delete;
  GnomeShellClient& operator=(const GnomeShellClient&) = delete;

  Result<ShellStatus> status();
  Result<bool> requestPermission();
  Result<std::vector<ShellWindow>> listWindows();
  // Asks for the window list without waiting, so that the shell answers it
  // together with the status asked right after (status() leaves it be; any
  // other call drops it); askedWindows() takes it within askedFresh, or else
  // lists afresh.
  void askWindows();
  Result<std::vector<ShellWindow>> askedWindows();
  static constexpr std::chrono::milliseconds askedFresh{100};
  Result<bool> activate(std::uint64_t window);
  Result<std::uint64_t> focusedWindow();
  Result<ShellOutcome> commitText(std::uint64_t window, const std::string& text);
  Result<ShellOutcome> pressKey(std::uint64_t window, const std::vector<std::uint32_t>& modifiers, std::uint32_t keyval);
  Result<ShellOutcome> click(std::uint64_t window, double x, double y);
  Result<ShellOutcome> scroll(std::uint64_t window, double x, double y, std::int32_t steps);
  Result<ShellPicture> capture(std::uint64_t window);

 private:
  sd_bus* bus();
  // The unique bus name of the connection that holds the extension's name,
  // when it is the shell's; a failure when nobody or another program holds it.
  // Drops the list askWindows() asked for unless `keepAsked`.
  Result<std::string> shellConnection(bool keepAsked = false);
  void dropAsked();
  // The list method the shell at `shell` answers, and the reply's reading.
  const char* listMethod(const std::string& shell) const;
  Result<std::vector<ShellWindow>> windowsFrom(const std::string& shell, sd_bus_message* reply);
  // The windows in a reply to ListWindows (windowsIn) or ListWindowsPacked
  // (packedWindowsIn); a failure for any other shape.
  static Result<std::vector<ShellWindow>> windowsIn(sd_bus_message* reply);
  static Result<std::vector<ShellWindow>> packedWindowsIn(sd_bus_message* reply);

  ShellCheck isShell_;
  // The unique bus name last found to be the shell's.
  std::string shellConnection_;
  // The shell connection whose extension predates ListWindowsPacked (it was
  // loaded before an upgrade and stays until the shell restarts): it is
  // asked for ListWindows.
  std::string olderExtension_;
  sd_bus* bus_ = nullptr;
  // The bus daemon's word each time the extension's name changes hands,
  // which forgets shellConnection_ (nothing: asked on every call instead).
  sd_bus_slot* ownerWatch_ = nullptr;
  // The list askWindows() asked for: the pending call, its reply once it came, and when it was asked.
  struct Asked {
    sd_bus_slot* call = nullptr;
    sd_bus_message* reply = nullptr;
    std::chrono::steady_clock::time_point at{};
    std::string shell;  // the connection asked
  } asked_;
};

}  // namespace kilvra::windowcontrol
