#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window-control/kde/input_port.h"

namespace kilvra::windowcontrol {

// A scripted KWin for KdeInput: `list` is the window list every read
// answers (with its active window), `keymapText` the keyboard map fake
// input reads, `inputMethodTakesText` what the input method says each time
// it is asked, `commitOutcome` what a commit answers. `beforeCommit` runs
// as a commit arrives, before it is answered: a test turns the input method
// off or moves the focus there. Keys, pointer events and commits are
// recorded, in order, in `sent`.
class FakeKdeInputPort final : public KdeInputPort {
 public:
  KWinWindowList list;
  std::optional<std::string> keymapText;
  bool fakeInputGranted = true;
  bool inputMethodTakesText = false;
  inputmethod::Outcome commitOutcome = inputmethod::Outcome::committed;
  std::function<void(FakeKdeInputPort&)> beforeCommit;
  // Runs each time the input method is asked whether it takes text.
  std::function<void(FakeKdeInputPort&)> onInputMethodAsked;

  std::vector<std::string> sent;
  std::vector<std::string> scripts;

  std::optional<KWinWindowList> windows() override { return list; }
  std::optional<std::string> idOf(std::uint32_t number) override;
  std::optional<Json> runScript(const Json& task) override;

  bool granted() override { return fakeInputGranted; }
  std::optional<std::string> keymap() override { return keymapText; }
  std::optional<bool> capsLock() override { return false; }
  std::uint32_t layoutIndex() override { return 0; }
  bool key(std::uint32_t code, bool pressed) override;
  bool moveTo(double x, double y) override;
  bool button(std::uint32_t code, bool pressed) override;
  bool axis(std::uint32_t axis, double value) override;
  bool sync() override { return true; }

  bool inputMethodActive(std::chrono::milliseconds wait) override;
  inputmethod::Outcome commitText(const std::string& text) override;
};

}  // namespace kilvra::windowcontrol
