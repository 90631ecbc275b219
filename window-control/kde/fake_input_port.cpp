/*
 * Stands in for KWin by recording what KdeInput sends as readable strings and answering from its
 * public fields. Activating a window changes the same list that later reads return, so a raise
 * shows up in the focus checks after it.
 */
#include "window-control/kde/fake_input_port.h"

namespace kilvra::windowcontrol {

std::optional<std::string> FakeKdeInputPort::idOf(std::uint32_t number) {
  for (const KWinWindow& window : list.windows) {
    if (window.number == number) return window.id;
  }
  return std::nullopt;
}

std::optional<Json> FakeKdeInputPort::runScript(const Json& task) {
  // Recorded before the task is looked at, so unsupported tasks show up in scripts too.
  scripts.push_back(task.dump());
  if (task.value("task", "") != "activate") return std::nullopt;
  const std::string id = task.value("window", "");
  bool found = false;
  for (const KWinWindow& window : list.windows) found = found || window.id == id;
  // An unknown id leaves the active window as it was, and the answer carries found as false with
  // that old id.
  if (found) list.active = id;
  return Json{{"found", found}, {"active", list.active}};
}

bool FakeKdeInputPort::key(std::uint32_t code, bool pressed) {
  sent.push_back("key " + std::to_string(code) + (pressed ? " down" : " up"));
  return true;
}

bool FakeKdeInputPort::moveTo(double x, double y) {
  // Fractions are cut off, not rounded: 10.9, 20.2 is recorded as "move 10,20".
  sent.push_back("move " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
  return true;
}

bool FakeKdeInputPort::button(std::uint32_t code, bool pressed) {
  sent.push_back("button " + std::to_string(code) + (pressed ? " down" : " up"));
  return true;
}

bool FakeKdeInputPort::axis(std::uint32_t axis, double value) {
  sent.push_back("axis " + std::to_string(axis) + " " + std::to_string(static_cast<int>(value)));
  return true;
}

bool FakeKdeInputPort::inputMethodActive(std::chrono::milliseconds) {
  // The hook runs before the field is read, so it can change this very answer; the wait is not
  // spent.
  if (onInputMethodAsked) onInputMethodAsked(*this);
  return inputMethodTakesText;
}

inputmethod::Outcome FakeKdeInputPort::commitText(const std::string& text) {
  if (beforeCommit) beforeCommit(*this);
  // A commit the input method could not make sends nothing.
  if (commitOutcome != inputmethod::Outcome::inactive) sent.push_back("commit " + text);
  return commitOutcome;
}

}  // namespace kilvra::windowcontrol
