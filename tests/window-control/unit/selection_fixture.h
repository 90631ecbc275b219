#pragma once

#include <gtest/gtest.h>

#include "window-control/logic/dispatch.h"
#include "window-control/fakes/fake_desktop.h"
#include "window-control/logic/state.h"

namespace kilvra::windowcontrol {

// One selected terminal window (id 7 of process 100) that the fake desktop
// lists, exposes through accessibility and focuses on request.
class SelectionFixture : public ::testing::Test {
 public:
  static constexpr std::int32_t pid = 100;
  static constexpr std::uint64_t element = 55;

  SelectionFixture() { reset(); }

  // Back to the scripted desktop and selection above, for table-driven tests.
  void reset() {
    desktop = FakeDesktop{};
    desktop.applications = {RunningApplication{pid, true, 1000.5, "/usr/bin/xterm", "XTerm"}};
    desktop.windows = std::vector<PlatformWindow>{window()};
    desktop.accessible[pid] = std::vector<AccessibleWindow>{accessible()};
    state.selected = SelectedWindow{7, pid, 1000.5, "generation-1"};
  }

  static PlatformWindow window() { return PlatformWindow{7, true, WindowOwner{pid, "XTerm"}, {100, 200, 800, 600}, "Terminal"}; }
  static AccessibleWindow accessible() { return AccessibleWindow{element, Point{100, 200}, Point{800, 600}, "Terminal"}; }

  // Runs one "input" request with the selection's token plus `fields`.
  Result<Json> input(Json fields) {
    fields["operation"] = "input";
    if (!fields.contains("generation")) fields["generation"] = "generation-1";
    return handle(state, fields);
  }

  std::vector<KeyStroke> keys() const {
    std::vector<KeyStroke> out;
    for (const auto& p : desktop.posted) {
      if (auto* key = std::get_if<KeyStroke>(&p.event)) out.push_back(*key);
    }
    return out;
  }

  FakeDesktop desktop;
  WindowControl state{desktop};
};

inline std::string messageOf(const Result<Json>& outcome) { return outcome ? "(success)" : outcome.failure().message; }

}  // namespace kilvra::windowcontrol
