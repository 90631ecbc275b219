#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "window-control/kde/desktop.h"

namespace kilvra::windowcontrol {

// What focus and input on KDE ask of KWin: its window list and the window
// script, the keyboard as it stands (map, chosen layout, Caps Lock), fake
// input's events and the project's input method. Abstract so that
// KdeInput's checks run against FakeKdeInputPort, which moves the focus or
// turns the input method off at the moment a test names; KWinInputPort is
// the real one over KdeDesktop.
class KdeInputPort {
 public:
  virtual ~KdeInputPort() = default;

  // Every window KWin manages, front-most first and numbered; nothing when
  // the script cannot be run.
  virtual std::optional<KWinWindowList> windows() = 0;
  // KWin's id of a window number still known.
  virtual std::optional<std::string> idOf(std::uint32_t number) = 0;
  virtual std::optional<Json> runScript(const Json& task) = 0;

  // Fake input and the keyboard state it types against (see FakeInput).
  virtual bool granted() = 0;
  virtual std::optional<std::string> keymap() = 0;
  virtual std::optional<bool> capsLock() = 0;
  // The layout the user has chosen among KWin's; 0 when KWin does not say.
  virtual std::uint32_t layoutIndex() = 0;
  virtual bool key(std::uint32_t code, bool pressed) = 0;
  virtual bool moveTo(double x, double y) = 0;
  virtual bool button(std::uint32_t code, bool pressed) = 0;
  virtual bool axis(std::uint32_t axis, double value) = 0;
  virtual bool sync() = 0;

  // The input method (see InputMethodLink).
  virtual bool inputMethodActive(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) = 0;
  virtual inputmethod::Outcome commitText(const std::string& text) = 0;
};

class KWinInputPort final : public KdeInputPort {
 public:
  explicit KWinInputPort(KdeDesktop& desktop) : desktop_(desktop) {}

  std::optional<KWinWindowList> windows() override { return desktop_.windows(); }
  std::optional<std::string> idOf(std::uint32_t number) override { return desktop_.numbers.idOf(number); }
  std::optional<Json> runScript(const Json& task) override { return desktop_.bus.runScript(task); }

  bool granted() override { return desktop_.input.granted(); }
  std::optional<std::string> keymap() override { return desktop_.input.keymap(); }
  std::optional<bool> capsLock() override { return desktop_.input.capsLock(); }
  std::uint32_t layoutIndex() override;
  bool key(std::uint32_t code, bool pressed) override { return desktop_.input.key(code, pressed); }
  bool moveTo(double x, double y) override { return desktop_.input.moveTo(x, y); }
  bool button(std::uint32_t code, bool pressed) override { return desktop_.input.button(code, pressed); }
  bool axis(std::uint32_t axis, double value) override { return desktop_.input.axis(axis, value); }
  bool sync() override { return desktop_.input.sync(); }

  bool inputMethodActive(std::chrono::milliseconds wait) override { return desktop_.inputMethod.active(wait); }
  inputmethod::Outcome commitText(const std::string& text) override { return desktop_.inputMethod.commit(text); }

 private:
  KdeDesktop& desktop_;
};

}  // namespace kilvra::windowcontrol
