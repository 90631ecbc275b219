#include "window-control/services/keys.h"

#include <array>
#include <utility>

namespace kilvra::windowcontrol {

const std::map<std::string, NamedKey>& keyTable() {
  static const std::map<std::string, NamedKey> table{
      {"Enter", NamedKey::enter},         {"Tab", NamedKey::tab},
      {"Escape", NamedKey::escape},       {"Backspace", NamedKey::backspace},
      {"Delete", NamedKey::forwardDelete}, {"ArrowLeft", NamedKey::arrowLeft},
      {"ArrowRight", NamedKey::arrowRight}, {"ArrowDown", NamedKey::arrowDown},
      {"ArrowUp", NamedKey::arrowUp},     {"Home", NamedKey::home},
      {"End", NamedKey::end},             {"PageUp", NamedKey::pageUp},
      {"PageDown", NamedKey::pageDown},   {"c", NamedKey::c},
      {"d", NamedKey::d},                 {"z", NamedKey::z},
      {"a", NamedKey::a},
  };
  return table;
}

std::optional<Modifier> modifierNamed(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, Modifier>, modifierCount> names{{
      {"control", Modifier::control},
      {"shift", Modifier::shift},
      {"option", Modifier::option},
      {"command", Modifier::command},
  }};
  for (const auto& [candidate, modifier] : names) {
    if (candidate == name) return modifier;
  }
  return std::nullopt;
}

}  // namespace kilvra::windowcontrol
