#include "window-control/verification.h"

namespace kilvra::wc {

// TODO(issue 4)
Result<Verified> verified(WindowControl& state, const std::string&) {
  state.selected.reset();
  return problem("The selected application changed. Select its window again.");
}

Status focus(WindowControl&, const PlatformWindow&, const SelectedWindow&) {
  return problem("The selected window could not be brought forward.");
}

}  // namespace kilvra::wc
