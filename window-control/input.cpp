#include "window-control/input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/utf8.h"
#include "window-control/messages.h"
#include "window-control/parameters.h"

namespace kilvra::windowcontrol {

namespace {

// Typed text travels in chunks of at most this many UTF-16 units.
constexpr std::size_t chunkUnits = 20;

Json posted(const Verified& target) {
  return Json{{"state", "postedToApplication"}, {"generation", target.selection.generation}};
}

// The UTF-16 units a character takes: chunks are measured in them.
std::size_t utf16Units(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// The end of the chunk that starts at `start`: as many characters as fit in
// chunkUnits UTF-16 units, so that no surrogate pair is ever split.
std::size_t chunkEnd(const std::u32string& characters, std::size_t start) {
  std::size_t end = start;
  std::size_t units = 0;
  while (end < characters.size() && units + utf16Units(characters[end]) <= chunkUnits) {
    units += utf16Units(characters[end]);
    ++end;
  }
  return end;
}

bool terminalControl(char32_t c) { return (c >= 0x01 && c <= 0x08) || (c >= 0x0B && c <= 0x1F) || c == 0x7F; }

// The desktop holds a stroke back when the focus left the confirmed window
// between the last check and the stroke (or a click's point is covered):
// the same focus change as one found before a chunk, and no input for the
// reply to call posted.
Status sent(Delivery delivery, const char* failedMessage) {
  switch (delivery) {
    case Delivery::delivered: return Done{};
    case Delivery::heldBack: return problem(messages::focusChanged);
    case Delivery::failed: break;
  }
  return problem(failedMessage);
}

// A key-down (or button-down), then its release only when the press went out.
template <class Event>
Status postStroke(FocusInput& focusInput, std::int32_t pid, std::uint64_t window, const Event& down, const Event& up, const char* failedMessage) {
  if (auto first = sent(focusInput.post(pid, window, down), failedMessage); !first) return first;
  return sent(focusInput.post(pid, window, up), failedMessage);
}

Result<Json> type(WindowControl& state, const Json& request, const Verified& target, std::uint64_t, bool submit) {
  FocusInput& focusInput = state.focusInput;
  const std::int32_t pid = target.selection.pid;
  auto text = readText(request, "text");
  if (!text || text->empty() || text->size() > state.inputLimit) return problem(messages::textRefused);
  // The JSON reader hands over well-formed UTF-8 only.
  const std::u32string characters = utf8::codePoints(*text, utf8::Replacement::eachByte);
  for (char32_t c : characters) {
    if (c == 0) return problem(messages::textRefused);
  }
  if (submit) {
    for (char32_t c : characters) {
      if (terminalControl(c)) {
        return problem(messages::terminalControlInMessage);
      }
    }
  }
  std::size_t start = 0;
  while (start < characters.size()) {
    // The window was brought forward at the start of the request; from here
    // on it only has to have kept the focus.
    auto confirmed = focus(state, target.window, target.selection, FocusStep::confirmKept);
    if (!confirmed) return confirmed.failure();
    const std::uint64_t window = confirmed.value();
    const std::size_t end = chunkEnd(characters, start);
    auto down = focusInput.createKeyboardEvent(std::nullopt, true);
    auto up = focusInput.createKeyboardEvent(std::nullopt, false);
    if (!down || !up) return problem(messages::typingUnknown);
    down->text = up->text = characters.substr(start, end - start);
    if (auto chunk = postStroke(focusInput, pid, window, *down, *up, messages::typingUnknown); !chunk) return chunk.failure();
    start = end;
  }
  if (!submit) return posted(target);

  auto again = verified(state, target.selection.generation);
  if (!again) return again.failure();
  auto confirmed = focus(state, again->window, again->selection, FocusStep::confirmKept);
  if (!confirmed) return confirmed.failure();
  const std::uint64_t window = confirmed.value();
  auto down = focusInput.createKeyboardEvent(NamedKey::enter, true);
  auto up = focusInput.createKeyboardEvent(NamedKey::enter, false);
  if (!down || !up) return problem(messages::submissionUnknown);
  if (auto submitted = postStroke(focusInput, pid, window, *down, *up, messages::submissionUnknown); !submitted) return submitted.failure();
  return posted(target);
}

Result<Json> key(WindowControl& state, const Json& request, const Verified& target, std::uint64_t window) {
  auto name = readText(request, "key");
  const auto& table = keyTable();
  auto named = name ? table.find(*name) : table.end();
  if (named == table.end()) return problem(messages::unsupportedKey);
  // Anything but an array of strings counts as no modifiers at all.
  std::vector<std::string> modifiers;
  if (auto list = request.find("modifiers"); list != request.end() && list->is_array()) {
    bool allText = true;
    for (const auto& element : *list) allText = allText && element.is_string();
    if (allText) {
      for (const auto& element : *list) modifiers.push_back(element.get<std::string>());
    }
  }
  Modifiers held;
  for (const auto& modifier : modifiers) {
    auto known = modifierNamed(modifier);
    if (!known) return problem(messages::unknownModifier);
    held.add(*known);
  }
  FocusInput& focusInput = state.focusInput;
  for (bool keyDown : {true, false}) {
    auto event = focusInput.createKeyboardEvent(named->second, keyDown);
    if (!event) return problem(messages::keyRefused);
    event->modifiers = held;
    if (auto stroke = sent(focusInput.post(target.selection.pid, window, *event), messages::keyRefused); !stroke) return stroke.failure();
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

Result<Json> pointer(WindowControl& state, const Json& request, const Verified& target, std::uint64_t window, bool click) {
  auto x = fraction(request, "x");
  auto y = fraction(request, "y");
  if (!x || !y) return problem(messages::pointerOutside);
  const Rect& frame = target.window.frame;
  const Point point{frame.x + pixelOffset(*x, frame.width), frame.y + pixelOffset(*y, frame.height)};
  FocusInput& focusInput = state.focusInput;
  const std::int32_t pid = target.selection.pid;
  if (click) {
    // Both events exist before either is posted, so a refused release never
    // leaves the button held.
    auto down = focusInput.createPointerEvent(true, point);
    auto up = focusInput.createPointerEvent(false, point);
    if (!down || !up) return problem(messages::pointerRefused);
    if (auto clicked = postStroke(focusInput, pid, window, *down, *up, messages::pointerRefused); !clicked) {
      return clicked.failure();
    }
    return posted(target);
  }
  auto delta = readSigned32(request, "delta");
  if (!delta || std::abs(static_cast<std::int64_t>(*delta)) > 1200) return problem(messages::invalidScroll);
  auto event = focusInput.createScrollEvent(*delta);
  if (!event) return problem(messages::invalidScroll);
  event->location = point;
  if (auto scrolled = sent(focusInput.post(pid, window, *event), messages::pointerRefused); !scrolled) return scrolled.failure();
  return posted(target);
}

// Each kind gets the element of the window the request brought forward.
struct Kind {
  std::string_view name;
  Result<Json> (*run)(WindowControl&, const Json&, const Verified&, std::uint64_t);
};

const std::array<Kind, 5> kinds{{
    {"text", [](WindowControl& s, const Json& r, const Verified& t, std::uint64_t w) { return type(s, r, t, w, false); }},
    {"submit", [](WindowControl& s, const Json& r, const Verified& t, std::uint64_t w) { return type(s, r, t, w, true); }},
    {"key", [](WindowControl& s, const Json& r, const Verified& t, std::uint64_t w) { return key(s, r, t, w); }},
    {"click", [](WindowControl& s, const Json& r, const Verified& t, std::uint64_t w) { return pointer(s, r, t, w, true); }},
    {"scroll", [](WindowControl& s, const Json& r, const Verified& t, std::uint64_t w) { return pointer(s, r, t, w, false); }},
}};

}  // namespace

Result<Json> input(WindowControl& state, const Json& request, const Verified& target) {
  auto confirmed = focus(state, target.window, target.selection);
  if (!confirmed) return confirmed.failure();
  const std::string kind = readText(request, "kind").value_or("");
  for (const auto& candidate : kinds) {
    if (candidate.name == kind) return candidate.run(state, request, target, confirmed.value());
  }
  return problem(messages::unknownInput);
}

}  // namespace kilvra::windowcontrol
