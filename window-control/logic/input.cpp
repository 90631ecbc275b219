#include "window-control/logic/input.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "common/utf8.h"
#include "window-control/logic/messages.h"
#include "window-control/logic/parameters.h"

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
Status sent(Delivery delivery, const char* failedMessage, const char* unavailableMessage = nullptr) {
  switch (delivery) {
    case Delivery::delivered: return Done{};
    case Delivery::heldBack: return problem(messages::focusChanged);
    case Delivery::unavailable:
      if (unavailableMessage) return problem(unavailableMessage);
      break;
    case Delivery::failed: break;
  }
  return problem(failedMessage);
}

// Once part of the text has been typed, "no input was sent" would be
// false: a focus change from then on leaves the outcome unknown to the
// host, who must look at the window before trying again.
Failure afterTyping(Failure failure, bool typedSome) {
  if (typedSome && failure.message == messages::focusChanged) return problem(messages::typingUnknown);
  return failure;
}

// Typing that stopped part-way: when the window (or its process) went
// away meanwhile, that is the answer, as the proof of the selection gives
// it (and the selection is cleared), rather than the focus or delivery
// problem its going away caused.
Failure stoppedTyping(WindowControl& state, const Verified& target, Failure failure, bool typedSome) {
  auto still = verified(state, target.selection.generation);
  if (!still) return still.failure();
  return afterTyping(std::move(failure), typedSome);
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
  if (!focusInput.canType(pid, characters)) return problem(messages::keyRefused);
  std::size_t start = 0;
  while (start < characters.size()) {
    // The window was brought forward at the start of the request; from here
    // on it only has to have kept the focus.
    auto confirmed = focus(state, target.window, target.selection, FocusStep::confirmKept);
    if (!confirmed) return stoppedTyping(state, target, confirmed.failure(), start > 0);
    const std::uint64_t window = confirmed.value();
    const std::size_t end = chunkEnd(characters, start);
    KeyStroke chunk;
    chunk.text = characters.substr(start, end - start);
    if (auto typed = sent(focusInput.deliverKeys(pid, window, chunk), messages::typingUnknown); !typed) {
      return stoppedTyping(state, target, typed.failure(), start > 0);
    }
    start = end;
  }
  if (!submit) return posted(target);

  auto again = verified(state, target.selection.generation);
  if (!again) return again.failure();
  auto confirmed = focus(state, again->window, again->selection, FocusStep::confirmKept);
  if (!confirmed) return afterTyping(confirmed.failure(), true);
  const std::uint64_t window = confirmed.value();
  KeyStroke enter;
  enter.key = NamedKey::enter;
  if (auto submitted = sent(focusInput.deliverKeys(pid, window, enter), messages::submissionUnknown); !submitted) {
    return afterTyping(submitted.failure(), true);
  }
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
  KeyStroke stroke;
  stroke.key = named->second;
  stroke.modifiers = held;
  if (auto pressed = sent(state.focusInput.deliverKeys(target.selection.pid, window, stroke), messages::keyRefused); !pressed) {
    return pressed.failure();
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
  const WindowPoint point{Point{*x, *y}, Point{pixelOffset(*x, frame.width), pixelOffset(*y, frame.height)}};
  FocusInput& focusInput = state.focusInput;
  const std::int32_t pid = target.selection.pid;
  if (click) {
    if (auto clicked = sent(focusInput.deliverClick(pid, window, point), messages::pointerRefused); !clicked) {
      return clicked.failure();
    }
    return posted(target);
  }
  auto delta = readSigned32(request, "delta");
  if (!delta || std::abs(static_cast<std::int64_t>(*delta)) > 1200) return problem(messages::invalidScroll);
  if (auto scrolled = sent(focusInput.deliverScroll(pid, window, point, *delta), messages::pointerRefused, messages::invalidScroll); !scrolled) {
    return scrolled.failure();
  }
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
