#pragma once

#include <functional>
#include <map>
#include <variant>
#include <vector>

#include "window-control/fake_call_log.h"
#include "window-control/focus_input.h"

namespace kilvra::windowcontrol {

// Focus and input scripted by the test: what activation and raising answer,
// which window has the focus, which event creations fail and what becomes
// of each post. Posted events that went out are kept in `posted`.
class FakeFocusInput : public FocusInput, public FakeService {
 public:
  bool activation = true;
  bool raising = true;
  // Nothing means: the element last passed to setFocusedWindow.
  std::optional<std::optional<std::uint64_t>> focused;
  bool keyboardEvents = true;
  int keyboardEventsLeft = -1;  // creations that succeed before they start to fail; -1 for all
  bool pointerEvents = true;
  int pointerEventsLeft = -1;
  bool scrollEvents = true;
  // What becomes of the Nth keyboard post (counted from 1 over the fake's
  // life); delivered when absent. Only delivered events enter `posted`.
  std::map<int, Delivery> keyboardDelivery;
  // What becomes of every pointer and scroll post.
  Delivery pointerDelivery = Delivery::delivered;
  // Called before each answer of focusedWindow, to move the focus mid-request.
  std::function<void()> beforeFocusedWindow;

  // What was asked.
  struct Posted {
    std::int32_t pid;
    std::variant<KeyboardEvent, PointerEvent, ScrollEvent> event;
    std::uint64_t window = 0;  // the element it was aimed at
  };
  std::vector<Posted> posted;
  int keyboardPosts = 0;
  std::optional<std::uint64_t> lastFocusRequest;

  bool activate(std::int32_t pid) override;
  bool raise(const AccessibleWindow& window) override;
  void setFocusedWindow(std::int32_t pid, const AccessibleWindow& window) override;
  std::optional<std::uint64_t> focusedWindow(std::int32_t pid) override;
  std::optional<KeyboardEvent> createKeyboardEvent(std::optional<NamedKey> key, bool keyDown) override;
  std::optional<PointerEvent> createPointerEvent(bool buttonDown, Point location) override;
  std::optional<ScrollEvent> createScrollEvent(std::int32_t delta) override;
  Delivery post(std::int32_t pid, std::uint64_t window, const KeyboardEvent& event) override;
  Delivery post(std::int32_t pid, std::uint64_t window, const PointerEvent& event) override;
  Delivery post(std::int32_t pid, std::uint64_t window, const ScrollEvent& event) override;
};

}  // namespace kilvra::windowcontrol
