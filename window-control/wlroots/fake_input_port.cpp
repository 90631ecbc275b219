/*
 * Plays the compositor from a window tree held in memory. Focus commands are parsed and applied to
 * that tree, while keys, clicks and scrolls all end in one recorder as short lines of text. The
 * hooks receive the object itself, so they can change the tree in the middle of a call.
 */
#include "window-control/wlroots/fake_input_port.h"

#include <cstdio>

namespace kilvra::windowcontrol::wlroots {

SwayView* FakeInputPort::view(std::int64_t conId) {
  for (SwayView& candidate : screen.views) {
    if (candidate.conId == conId) return &candidate;
  }
  return nullptr;
}

void FakeInputPort::focus(std::int64_t conId, bool alsoX) {
  for (SwayView& candidate : screen.views) {
    candidate.focused = candidate.conId == conId;
    if (candidate.focused && alsoX && candidate.xWindow) xFocus = *candidate.xWindow;
  }
}

std::optional<SwayTree> FakeInputPort::tree() {
  ++treeReads;
  // Runs before the copy is made, so what the hook changes in `screen` already shows in this read.
  if (onTreeRead) onTreeRead(*this);
  return screen;
}

bool FakeInputPort::command(const std::string& text) {
  commands.push_back(text);
  long long conId = 0;
  if (std::sscanf(text.c_str(), "[con_id=%lld] focus", &conId) != 1) return false;
  if (!view(conId)) return false;
  // A known window gives true even with `obeysFocus` off: the command is accepted but the focus
  // stays put.
  if (obeysFocus) focus(conId, xFollowsFocus);
  return true;
}

bool FakeInputPort::send(std::string what) {
  // The hook runs before the entry is added, so `sent` does not hold this input yet.
  if (whileSending) whileSending(*this);
  sent.push_back(std::move(what));
  return true;
}

bool FakeInputPort::type(const std::u32string& text) {
  std::string ascii;
  for (char32_t c : text) ascii += c < 0x80 ? static_cast<char>(c) : '?';
  return send("type " + ascii);
}

bool FakeInputPort::press(NamedKey key, const Modifiers&) { return send("press " + std::to_string(static_cast<int>(key))); }

bool FakeInputPort::click(double x, double y, const LayoutRect&) {
  return send("click " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
}

bool FakeInputPort::scroll(double x, double y, const LayoutRect&, int notches) {
  return send("scroll " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)) + " " +
              std::to_string(notches));
}

}  // namespace kilvra::windowcontrol::wlroots
