#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window-control/services/keys.h"
#include "window-control/wlroots/desktop.h"

namespace kilvra::windowcontrol::wlroots {

// What focus and input on sway ask of the compositor: a fresh tree, a focus
// command, XWayland's own focus, and the virtual keyboard and pointer.
// Abstract so that WlrootsInput's checks run against FakeInputPort, which
// moves the focus or a window at the moment a test names; SwayInputPort is
// the real one over sway's IPC and the Wayland connection.
class InputPort {
 public:
  virtual ~InputPort() = default;

  // sway's tree now; nothing when it did not answer.
  virtual std::optional<SwayTree> tree() = 0;
  // Runs one sway command; true when every part of it succeeded.
  virtual bool command(const std::string& text) = 0;
  // Whether XWayland's X focus is on `xWindow` (or inside it).
  virtual bool xFocusedOn(std::uint32_t xWindow) = 0;

  virtual bool canType() = 0;
  virtual bool canPoint() = 0;
  // Each returns once the compositor has handled what it sent; false when
  // it could not be sent.
  virtual bool type(const std::u32string& text) = 0;
  virtual bool press(NamedKey key, const Modifiers& modifiers) = 0;
  virtual bool click(double x, double y, const LayoutRect& bounds) = 0;
  virtual bool scroll(double x, double y, const LayoutRect& bounds, int notches) = 0;
};

class SwayInputPort final : public InputPort {
 public:
  explicit SwayInputPort(SwayDesktop& desktop) : desktop_(desktop) {}

  std::optional<SwayTree> tree() override { return desktop_.tree(); }
  bool command(const std::string& text) override { return desktop_.ipc.command(text); }
  bool xFocusedOn(std::uint32_t xWindow) override { return desktop_.xwaylandFocus.focusedOn(xWindow); }

  bool canType() override { return desktop_.wayland && desktop_.wayland->canType(); }
  bool canPoint() override { return desktop_.wayland && desktop_.wayland->canPoint(); }
  bool type(const std::u32string& text) override { return desktop_.wayland->type(text); }
  bool press(NamedKey key, const Modifiers& modifiers) override { return desktop_.wayland->press(key, modifiers); }
  bool click(double x, double y, const LayoutRect& bounds) override { return desktop_.wayland->click(x, y, bounds); }
  bool scroll(double x, double y, const LayoutRect& bounds, int notches) override {
    return desktop_.wayland->scroll(x, y, bounds, notches);
  }

 private:
  SwayDesktop& desktop_;
};

}  // namespace kilvra::windowcontrol::wlroots
