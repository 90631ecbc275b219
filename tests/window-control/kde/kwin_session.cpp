#include "tests/window-control/kde/kwin_session.h"

#include "tests/support/xvfb.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kilvra::testing {

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string value = text.str();
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

void writeFile(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path) << text;
}

constexpr char testLayout[] = R"xkb(default partial alphanumeric_keys
xkb_symbols "basic" {
    include "us(basic)"
    name[Group1] = "English (Kilvra test)";
    key <AD03> { [ e, E, eacute, Eacute ] };
    key <AD07> { [ u, U, udiaeresis, Udiaeresis ] };
    key <AB01> { [ z, Z, U4E2D, U6587 ] };
    key <AB02> { [ x, X, U1F600, U1F44B ] };
    include "level3(ralt_switch)"
};
)xkb";

// Beside the test's own executable.
std::filesystem::path capsLockProgram() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "window_control_kde_caps_lock";
}

}  // namespace

bool kwinInstalled() { return !runCommand("command -v kwin_wayland").empty(); }

KWinSession::KWinSession(bool lockScreen, bool inputMethod) {
  char pattern[] = "/tmp/kilvra-kwin-test-XXXXXX";
  if (!::mkdtemp(pattern)) {
    problem_ = "no temporary folder";
    return;
  }
  folder_ = pattern;
  socket_ = "kilvra-kwin-" + std::to_string(::getpid());
  const std::string home = folder_ + "/home";
  std::filesystem::create_directories(folder_ + "/run");
  std::filesystem::permissions(folder_ + "/run", std::filesystem::perms::owner_all);
  writeFile(home + "/.config/xkb/symbols/kilvra", testLayout);
  writeFile(home + "/.config/kxkbrc", "[Layout]\nLayoutList=kilvra,de\nUse=true\nModel=pc105\n");
  // The desktop entries as the package installs them, naming build/bin's
  // programs: KWin grants by the executable's real path, as /proc/PID/exe
  // shows it.
  auto installEntry = [&](const std::string& name, const std::string& placeholder, const std::string& program) {
    std::string entry = readFile(std::string(KILVRA_SOURCE_DIR) + "/window-control/kde/" + name + ".desktop.in");
    auto at = entry.find(placeholder);
    if (at == std::string::npos) return std::string();
    entry.replace(at, placeholder.size(), std::filesystem::canonical(programPath(program)).string());
    const std::string path = home + "/.local/share/applications/" + name + ".desktop";
    writeFile(path, entry + "\n");
    return path;
  };
  if (installEntry("kilvra-window-control", "@KILVRA_WINDOW_CONTROL_PATH@", "window-control").empty()) {
    problem_ = "window-control's desktop entry has no program path";
    return;
  }
  // The test's Caps Lock key (built beside the test), granted as the
  // package grants window-control.
  const std::filesystem::path capsLock = capsLockProgram();
  if (std::filesystem::exists(capsLock)) {
    writeFile(home + "/.local/share/applications/kilvra-test-caps-lock.desktop",
              "[Desktop Entry]\nType=Application\nName=Caps Lock key of the tests\nNoDisplay=true\nExec=" +
                  std::filesystem::canonical(capsLock).string() +
                  "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input,org_kde_kwin_keystate\n");
  }
  // KWin 6 finds desktop entries through KDE's application registry, which
  // reads them only through an XDG applications menu; a Plasma session has
  // one (XDG_MENU_PREFIX=plasma-, plasma-workspace's menu), whose
  // DefaultAppDirs take in every applications folder. The headless KWin gets
  // such a menu as the unprefixed applications.menu. (KWin 5.27 reads the
  // folders without a menu.)
  writeFile(home + "/.config/menus/applications.menu",
            "<Menu><Name>Applications</Name><DefaultAppDirs/></Menu>\n");
  if (inputMethod) {
    const std::string entryPath = installEntry("kilvra-input-method", "@KILVRA_INPUT_METHOD_PATH@", "kilvra-input-method");
    if (entryPath.empty()) {
      problem_ = "the input method's desktop entry has no program path";
      return;
    }
    // What System Settings writes when the user picks it as the virtual keyboard.
    writeFile(home + "/.config/kwinrc", "[Wayland]\nInputMethod=" + entryPath + "\n");
  }
  int status = 0;
  runCommand("install -m755 \"$(command -v kwin_wayland)\" " + folder_ + "/kwin_wayland", &status);
  if (status != 0) {
    problem_ = "kwin_wayland could not be copied";
    return;
  }
  const std::string script =
      "echo \"$DBUS_SESSION_BUS_ADDRESS\" > " + folder_ + "/bus; echo $$ > " + folder_ + "/kwin.pid; exec " + folder_ +
      "/kwin_wayland --virtual --width 1280 --height 800 --socket " + socket_ +
      " --xwayland" + (lockScreen ? "" : " --no-lockscreen") + " --no-kactivities 'sh -c \"echo $DISPLAY > " + folder_ + "/display\"' > " + folder_ +
      "/kwin.log 2>&1";
  session_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script},
      ChildProcess::Options{{"HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
                             "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache",
                             "XDG_RUNTIME_DIR=" + folder_ + "/run", "QT_QPA_PLATFORM=wayland"},
                            {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"},
                            {}});
  // Ready when the scripting object answers, XWayland has a display, and
  // XWayland answers there with KWin's window manager on its root. KWin
  // gives clients the display before XWayland is done starting, and an
  // XWayland (24.1 here) that is told of a change to the seat's devices
  // while it starts asks the compositor again and again forever and never
  // answers an X client. This headless seat has no devices: each fake input
  // device a test's window-control or Caps Lock key adds changes it. (A
  // user's seat has its keyboard and pointer from the start.)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    bus_ = readFile(folder_ + "/bus");
    display_ = readFile(folder_ + "/display");
    if (!bus_.empty() && !display_.empty()) {
      int answered = 1;
      dbusSend("--dest=org.kde.KWin /Scripting org.kde.kwin.Scripting.isScriptLoaded string:probe", &answered);
      if (answered == 0) {
        std::string pid = readFile(folder_ + "/kwin.pid");
        kwinPid_ = pid.empty() ? -1 : std::atoi(pid.c_str());
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (!waitForXWindowManager(display_, std::max(left, std::chrono::milliseconds(0))))
          problem_ = "XWayland did not answer with KWin's window manager on its root: " + readFile(folder_ + "/kwin.log");
        return;
      }
    }
    if (session_->wait(std::chrono::milliseconds(50))) break;
  }
  problem_ = "KWin did not start: " + session_->errorOutput() + readFile(folder_ + "/kwin.log");
}

KWinSession::~KWinSession() {
  if (kwinPid_ > 0) ::kill(kwinPid_, SIGTERM);
  if (session_ && !session_->wait(std::chrono::seconds(10)) && kwinPid_ > 0) ::kill(kwinPid_, SIGKILL);
  session_.reset();
  if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

std::vector<std::string> KWinSession::environment() const {
  const std::string home = folder_ + "/home";
  return {"WAYLAND_DISPLAY=" + socket_,        "XDG_RUNTIME_DIR=" + folder_ + "/run",
          "DBUS_SESSION_BUS_ADDRESS=" + bus_,  "DISPLAY=" + display_,
          "XDG_CURRENT_DESKTOP=KDE",           "XDG_SESSION_TYPE=wayland",
          "HOME=" + home,                      "XDG_CONFIG_HOME=" + home + "/.config",
          "XDG_DATA_HOME=" + home + "/.local/share", "QT_QPA_PLATFORM=wayland"};
}

std::string KWinSession::dbusSend(const std::string& arguments, int* status) const {
  return runCommand("dbus-send --bus='" + bus_ + "' --print-reply " + arguments + " 2>/dev/null", status);
}

int KWinSession::kwinMajorVersion() const {
  // "kwin 6.3.6", from the copy (the installed binary's file capability is
  // refused in containers).
  const std::string version = runCommand(folder_ + "/kwin_wayland --version 2>/dev/null");
  const auto space = version.find(' ');
  return space == std::string::npos ? 0 : std::atoi(version.c_str() + space + 1);
}

std::string KWinSession::pressCapsLock() const {
  ChildProcess key({capsLockProgram().string()}, ChildProcess::Options{environment(), {}, {}});
  auto line = key.readLine(std::chrono::seconds(10));
  key.wait(std::chrono::seconds(10));
  return line.value_or("(no answer)");
}

bool KWinSession::offersScreenshot() const {
  return dbusSend("--dest=org.kde.KWin /org/kde/KWin/ScreenShot2 org.freedesktop.DBus.Introspectable.Introspect")
             .find("org.kde.KWin.ScreenShot2") != std::string::npos;
}

}  // namespace kilvra::testing
