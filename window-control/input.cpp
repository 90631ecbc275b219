#include "window-control/input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "window-control/parameters.h"

namespace kilvra::wc {

namespace {

const char* const textRefused = "Window text must contain 1–32768 bytes without NUL.";
const char* const focusChanged = "Window focus changed; no input was sent.";
const char* const typingUnknown = "Keyboard delivery outcome is unknown. Inspect the selected window before retrying.";
const char* const submissionUnknown = "The message was typed but submission is unknown. Inspect the terminal before retrying.";
const char* const keyRefused = "Could not create a keyboard event.";
const char* const pointerRefused = "Could not create a pointer event.";

// Typed text travels in chunks of at most this many UTF-16 units.
constexpr std::size_t chunkUnits = 20;
constexpr std::uint16_t typingKey = 0;
constexpr std::uint16_t returnKey = 36;

struct Modifier {
  std::string_view name;
  std::uint64_t flag;
};
constexpr std::array<Modifier, 4> modifierFlags{{
    {"control", 0x40000},
    {"shift", 0x20000},
    {"option", 0x80000},
    {"command", 0x100000},
}};

Json posted(const Verified& target) {
  return Json{{"state", "postedToApplication"}, {"generation", target.selection.generation}};
}

// UTF-8 (as the JSON reader hands it over, so already valid) to Unicode scalar values.
std::u32string scalars(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t value = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(value);
    i += length;
  }
  return out;
}

std::u16string utf16Units(const std::u32string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

bool terminalControl(char32_t c) { return (c >= 0x01 && c <= 0x08) || (c >= 0x0B && c <= 0x1F) || c == 0x7F; }

// The desktop holds a stroke back when the focus left the confirmed window
// between the last check and the stroke (or a click's point is covered):
// the same focus change as one found before a chunk, and no input for the
// reply to call posted.
Status sent(Delivery delivery, const char* failedMessage) {
  switch (delivery) {
    case Delivery::delivered: return Done{};
    case Delivery::heldBack: return problem(focusChanged);
    case Delivery::failed: break;
  }
  return problem(failedMessage);
}

// A key-down (or button-down), then its release only when the press went out.
template <class Event>
Status postStroke(Desktop& desktop, std::int32_t pid, const Event& down, const Event& up, const char* failedMessage) {
  if (auto first = sent(desktop.post(pid, down), failedMessage); !first) return first;
  return sent(desktop.post(pid, up), failedMessage);
}

Result<Json> type(WindowControl& state, const Json& request, const Verified& target, bool submit) {
  Desktop& desktop = state.desktop;
  const std::int32_t pid = target.selection.pid;
  auto text = readText(request, "text");
  if (!text || text->empty() || text->size() > state.inputLimit) return problem(textRefused);
  const std::u32string characters = scalars(*text);
  for (char32_t c : characters) {
    if (c == 0) return problem(textRefused);
  }
  if (submit) {
    for (char32_t c : characters) {
      if (terminalControl(c)) {
        return problem("Messages cannot contain terminal control characters. Use the terminal keys instead.");
      }
    }
  }
  const std::u16string units = utf16Units(characters);
  std::size_t start = 0;
  while (start < units.size()) {
    // The window was brought forward at the start of the request; from here
    // on it only has to have kept the focus.
    auto confirmed = focus(state, target.window, target.selection, FocusStep::confirmKept);
    if (!confirmed) return confirmed.failure();
    std::size_t end = std::min(start + chunkUnits, units.size());
    if (end < units.size() && units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF) --end;
    auto down = desktop.createKeyboardEvent(typingKey, true);
    auto up = desktop.createKeyboardEvent(typingKey, false);
    if (!down || !up) return problem(typingUnknown);
    down->text = up->text = units.substr(start, end - start);
    if (auto chunk = postStroke(desktop, pid, *down, *up, typingUnknown); !chunk) return chunk.failure();
    start = end;
  }
  if (!submit) return posted(target);

  auto again = verified(state, target.selection.generation);
  if (!again) return again.failure();
  auto confirmed = focus(state, again->window, again->selection, FocusStep::confirmKept);
  if (!confirmed) return confirmed.failure();
  auto down = desktop.createKeyboardEvent(returnKey, true);
  auto up = desktop.createKeyboardEvent(returnKey, false);
  if (!down || !up) return problem(submissionUnknown);
  if (auto submitted = postStroke(desktop, pid, *down, *up, submissionUnknown); !submitted) return submitted.failure();
  return posted(target);
}

Result<Json> key(WindowControl& state, const Json& request, const Verified& target) {
  auto name = readText(request, "key");
  auto code = name ? state.keyCodes.find(*name) : state.keyCodes.end();
  if (code == state.keyCodes.end()) return problem("Unsupported terminal key.");
  // Anything but an array of strings counts as no modifiers at all.
  std::vector<std::string> modifiers;
  if (auto list = request.find("modifiers"); list != request.end() && list->is_array()) {
    bool allText = true;
    for (const auto& element : *list) allText = allText && element.is_string();
    if (allText) {
      for (const auto& element : *list) modifiers.push_back(element.get<std::string>());
    }
  }
  std::uint64_t flags = 0;
  for (const auto& modifier : modifiers) {
    const Modifier* known = nullptr;
    for (const auto& candidate : modifierFlags) {
      if (candidate.name == modifier) known = &candidate;
    }
    if (!known) return problem("Unknown key modifier.");
    flags |= known->flag;
  }
  Desktop& desktop = state.desktop;
  for (bool keyDown : {true, false}) {
    auto event = desktop.createKeyboardEvent(code->second, keyDown);
    if (!event) return problem(keyRefused);
    event->flags = flags;
    if (auto stroke = sent(desktop.post(target.selection.pid, *event), keyRefused); !stroke) return stroke.failure();
  }
  return posted(target);
}

std::optional<double> fraction(const Json& request, const char* name) {
  auto value = readNumber(request, name);
  if (!value || !std::isfinite(*value) || *value < 0 || *value > 1) return std::nullopt;
  return value;
}

// The offset of a fraction of a side: floor(fraction x size), with a
// fraction of 1 on the last pixel inside (size - 1) rather than just outside.
double pixelOffset(double fraction, double size) {
  const double offset = std::floor(fraction * size);
  return std::max(0.0, std::min(offset, size - 1));
}

Result<Json> pointer(WindowControl& state, const Json& request, const Verified& target, bool click) {
  auto x = fraction(request, "x");
  auto y = fraction(request, "y");
  if (!x || !y) return problem("Pointer coordinates must be inside the selected window.");
  const Rect& frame = target.window.frame;
  const Point point{frame.x + pixelOffset(*x, frame.width), frame.y + pixelOffset(*y, frame.height)};
  Desktop& desktop = state.desktop;
  const std::int32_t pid = target.selection.pid;
  if (click) {
    // Both events exist before either is posted, so a refused release never
    // leaves the button held.
    auto down = desktop.createPointerEvent(true, point);
    auto up = desktop.createPointerEvent(false, point);
    if (!down || !up) return problem(pointerRefused);
    if (auto clicked = postStroke(desktop, pid, *down, *up, pointerRefused); !clicked) {
      return clicked.failure();
    }
    return posted(target);
  }
  auto delta = readSigned32(request, "delta");
  if (!delta || std::abs(static_cast<std::int64_t>(*delta)) > 1200) return problem("Invalid scroll amount.");
  auto event = desktop.createScrollEvent(*delta);
  if (!event) return problem("Invalid scroll amount.");
  event->location = point;
  if (auto scrolled = sent(desktop.post(pid, *event), pointerRefused); !scrolled) return scrolled.failure();
  return posted(target);
}

struct Kind {
  std::string_view name;
  Result<Json> (*run)(WindowControl&, const Json&, const Verified&);
};

const std::array<Kind, 5> kinds{{
    {"text", [](WindowControl& s, const Json& r, const Verified& t) { return type(s, r, t, false); }},
    {"submit", [](WindowControl& s, const Json& r, const Verified& t) { return type(s, r, t, true); }},
    {"key", [](WindowControl& s, const Json& r, const Verified& t) { return key(s, r, t); }},
    {"click", [](WindowControl& s, const Json& r, const Verified& t) { return pointer(s, r, t, true); }},
    {"scroll", [](WindowControl& s, const Json& r, const Verified& t) { return pointer(s, r, t, false); }},
}};

}  // namespace

std::map<std::string, std::uint16_t> makeKeyCodes() {
  return {
      {"Enter", 36},     {"Tab", 48},         {"Escape", 53},     {"Backspace", 51}, {"Delete", 117},
      {"ArrowLeft", 123}, {"ArrowRight", 124}, {"ArrowDown", 125}, {"ArrowUp", 126},  {"Home", 115},
      {"End", 119},      {"PageUp", 116},     {"PageDown", 121},  {"c", 8},          {"d", 2},
      {"z", 6},          {"a", 0},
  };
}

Result<Json> input(WindowControl& state, const Json& request, const Verified& target) {
  auto confirmed = focus(state, target.window, target.selection);
  if (!confirmed) return confirmed.failure();
  const std::string kind = readText(request, "kind").value_or("");
  for (const auto& candidate : kinds) {
    if (candidate.name == kind) return candidate.run(state, request, target);
  }
  return problem("Unknown window input operation.");
}

}  // namespace kilvra::wc
