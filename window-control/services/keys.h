#pragma once

#include <bitset>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kilvra::windowcontrol {

// The keys "input" of kind "key" can press, by what they are rather than by
// any platform's key code.
enum class NamedKey {
  enter,
  tab,
  escape,
  backspace,
  forwardDelete,
  arrowLeft,
  arrowRight,
  arrowDown,
  arrowUp,
  home,
  end,
  pageUp,
  pageDown,
  c,
  d,
  z,
  a,
};

// The modifier keys, in the order they are pressed around a key.
enum class Modifier { control, shift, option, command };
inline constexpr std::size_t modifierCount = 4;

// A set of modifiers held around a key.
class Modifiers {
 public:
  Modifiers() = default;
  Modifiers(std::initializer_list<Modifier> modifiers) {
    for (Modifier modifier : modifiers) add(modifier);
  }
  void add(Modifier modifier) { held_.set(static_cast<std::size_t>(modifier)); }
  bool contains(Modifier modifier) const { return held_.test(static_cast<std::size_t>(modifier)); }
  bool empty() const { return held_.none(); }
  bool operator==(const Modifiers&) const = default;

 private:
  std::bitset<modifierCount> held_;
};

// The 17 key names the host may send, and their keys: the one key table.
const std::map<std::string, NamedKey>& keyTable();

// The modifier a name stands for ("control", "shift", "option", "command").
std::optional<Modifier> modifierNamed(std::string_view name);

}  // namespace kilvra::windowcontrol
