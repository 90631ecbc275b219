#pragma once

#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "window-control/fakes/fake_call_log.h"
#include "window-control/services/focus_input.h"

namespace kilvra::windowcontrol {

// Focus and input scripted by the test: what activation and raising answer,
// which window has the focus and what becomes of each delivery. Input that
// went out is kept in `posted`.
class FakeFocusInput : public FocusInput, public FakeService {
 public:
  bool activation = true;
  bool raising = true;
  // Nothing means: the element last passed to setFocusedWindow.
  std::optional<std::optional<std::uint64_t>> focused;
  // What becomes of the Nth key stroke (counted from 1 over the fake's
  // life); delivered when absent. Only delivered strokes enter `posted`.
  std::map<int, Delivery> keyboardDelivery;
  // Characters this desktop cannot type at all (canType says no to a text
  // that holds one).
  std::u32string untypable;
  // What becomes of every click and scroll.
  Delivery pointerDelivery = Delivery::delivered;
  // Called before each answer of focusedWindow, to move the focus mid-request.
  std::function<void()> beforeFocusedWindow;

  // What went out.
  struct Click {
    WindowPoint location;
  };
  struct Scroll {
    WindowPoint location;
    std::int32_t delta = 0;
  };
  struct Posted {
    std::int32_t pid;
    std::variant<KeyStroke, Click, Scroll> event;
    std::uint64_t window = 0;  // the element it was aimed at
  };
  std::vector<Posted> posted;
  int keyStrokes = 0;
  std::optional<std::uint64_t> lastFocusRequest;

  bool activate(std::int32_t pid) override;
  bool raise(const AccessibleWindow& window) override;
  void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window) override;
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override;
  bool canType(std::int32_t pid, const std::u32string& text) override;
  Delivery deliverKeys(std::int32_t pid, std::uint64_t window, const KeyStroke& stroke) override;
  Delivery deliverClick(std::int32_t pid, std::uint64_t window, WindowPoint location) override;
  Delivery deliverScroll(std::int32_t pid, std::uint64_t window, WindowPoint location, std::int32_t delta) override;
};

}  // namespace kilvra::windowcontrol
