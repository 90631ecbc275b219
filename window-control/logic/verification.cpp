#include "window-control/logic/verification.h"

#include <cmath>

#include "window-control/logic/catalogue.h"
#include "window-control/logic/messages.h"

namespace kilvra::windowcontrol {

namespace {

// Frames match when each component differs by strictly less than 2 points.
bool withinTolerance(const AccessibleWindow& candidate, const Rect& frame) {
  const double differences[] = {candidate.position->x - frame.x, candidate.position->y - frame.y,
                                candidate.size->x - frame.width, candidate.size->y - frame.height};
  for (double difference : differences) {
    if (!(std::fabs(difference) < 2.0)) return false;
  }
  return true;
}

}  // namespace

Result<Verified> verified(WindowControl& state, const std::string& generation) {
  if (!state.selected || state.selected->generation != generation) {
    state.selected.reset();
    return problem(messages::applicationChanged);
  }
  SelectedWindow selection = *state.selected;
  auto launched = state.windowSource.launchDate(selection.pid);
  if (!launched || *launched != selection.launched) {
    state.selected.reset();
    return problem(messages::applicationChanged);
  }
  auto catalogue = windows(state);
  if (!catalogue) return catalogue.failure();
  for (auto& window : catalogue.value()) {
    if (window.windowId == selection.windowId && window.owner && window.owner->pid == selection.pid) {
      return Verified{std::move(window), selection};
    }
  }
  state.selected.reset();
  return problem(messages::windowGone);
}

Result<std::uint64_t> focus(WindowControl& state, const PlatformWindow& window, const SelectedWindow& selection,
                            FocusStep step) {
  if (!state.session.accessibilityGranted()) return problem(messages::accessibilityNeeded);
  auto candidates = state.windowSource.accessibleWindows(selection.pid);
  if (!candidates) return problem(messages::noWindowControl);
  const std::string title = window.title.value_or("");
  std::vector<const AccessibleWindow*> kept;
  for (const auto& candidate : *candidates) {
    if (!candidate.position || !candidate.size) continue;
    if (candidate.title.value_or("") != title) continue;
    if (!withinTolerance(candidate, window.frame)) continue;
    kept.push_back(&candidate);
  }
  if (kept.size() != 1) return problem(messages::windowAmbiguous);
  if (!state.windowSource.launchDate(selection.pid)) return problem(messages::notForward);
  if (step == FocusStep::bringForward) {
    if (!state.focusInput.activate(selection.pid)) return problem(messages::notForward);
    if (!state.focusInput.raise(*kept.front())) return problem(messages::notForward);
    state.focusInput.setFocusedWindow(selection.pid, *kept.front());
  }
  auto focused = state.focusInput.focusedWindow(selection.pid);
  if (!focused || *focused != kept.front()->element) return problem(messages::focusChanged);
  return kept.front()->element;
}

}  // namespace kilvra::windowcontrol
