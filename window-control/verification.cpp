/*
 * Checks that a selection still stands before it is acted on. verified ties the token, the
 * application run and the listed window together and returns the window with its selection; focus
 * takes such a pair, finds the one accessibility window matching its title and frame, raises it if
 * asked and reads the focus back. Failures in focus leave the stored selection alone.
 */
#include "window-control/verification.h"

#include <cmath>

#include "window-control/catalogue.h"

namespace kilvra::wc {

namespace {

const char* const applicationChanged = "The selected application changed. Select its window again.";
const char* const notForward = "The selected window could not be brought forward.";

// Frames match when each component differs by strictly less than 2 points.
bool withinTolerance(const AccessibleWindow& candidate, const Rect& frame) {
  // Position and size are dereferenced unchecked, so callers must first rule out candidates
  // lacking either.
  const double differences[] = {candidate.position->x - frame.x, candidate.position->y - frame.y,
                                candidate.size->x - frame.width, candidate.size->y - frame.height};
  for (double difference : differences) {
    // Written as a negation so that a NaN difference fails too; 1.9 passes and 2.0 does not.
    if (!(std::fabs(difference) < 2.0)) return false;
  }
  return true;
}

}  // namespace

Result<Verified> verified(WindowControl& state, const std::string& generation) {
  if (!state.selected || state.selected->generation != generation) {
    state.selected.reset();
    return problem(applicationChanged);
  }
  SelectedWindow selection = *state.selected;
  auto application = state.desktop.runningApplication(selection.pid);
  // A process id can be reused, so the launch date must also equal the stored one exactly; a
  // missing date counts as a change.
  if (!application || !application->launchDate || *application->launchDate != selection.launched) {
    state.selected.reset();
    return problem(applicationChanged);
  }
  auto catalogue = windows(state);
  // A list that cannot be read says nothing about the window, so the selection is kept for another
  // try.
  if (!catalogue) return catalogue.failure();
  for (auto& window : catalogue.value()) {
    if (window.windowId == selection.windowId && window.owner && window.owner->pid == selection.pid) {
      return Verified{std::move(window), selection};
    }
  }
  state.selected.reset();
  return problem("The selected window closed or is no longer visible.");
}

Result<std::uint64_t> focus(WindowControl& state, const PlatformWindow& window, const SelectedWindow& selection,
                            FocusStep step) {
  Desktop& desktop = state.desktop;
  if (!desktop.accessibilityGranted()) return problem("Enable Accessibility for Kilvra in System Settings.");
  auto candidates = desktop.accessibleWindows(selection.pid);
  if (!candidates) return problem("This application does not expose window control.");
  const std::string title = window.title.value_or("");
  std::vector<const AccessibleWindow*> kept;
  for (const auto& candidate : *candidates) {
    if (!candidate.position || !candidate.size) continue;
    if (candidate.title.value_or("") != title) continue;
    if (!withinTolerance(candidate, window.frame)) continue;
    kept.push_back(&candidate);
  }
  // Zero matches and several are refused alike: two windows with the same title and nearly the
  // same frame cannot be told apart.
  if (kept.size() != 1) return problem("The selected window cannot be identified unambiguously for input.");
  if (!desktop.runningApplication(selection.pid)) return problem(notForward);
  if (step == FocusStep::bringForward) {
    if (!desktop.activate(selection.pid)) return problem(notForward);
    if (!desktop.raise(*kept.front())) return problem(notForward);
    desktop.setFocusedWindow(selection.pid, *kept.front());
  }
  // Runs for every step, so without bringForward this is a pure check, and after it the read-back
  // decides rather than the setFocusedWindow call.
  auto focused = desktop.focusedWindow(selection.pid);
  if (!focused || *focused != kept.front()->element) return problem("Window focus changed; no input was sent.");
  return kept.front()->element;
}

}  // namespace kilvra::wc
