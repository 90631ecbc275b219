// sway's get_tree replies as the sway backend reads them, and the keymap it
// builds for what is typed. Any JSON yields nothing or a tree whose answers
// agree with each other; any text either fits the keymap, each character on
// a keycode of its own within what X clients can read, or is refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "fuzz/fuzz_check.h"
#include "common/output.h"
#include "window-control/wlroots/keymap.h"
#include "window-control/wlroots/sway_ipc.h"
#include "window-control/wlroots/sway_tree.h"

using namespace kilvra::windowcontrol;
using namespace kilvra::windowcontrol::wlroots;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reply up to the first NUL byte; what follows picks a point and a text.
  std::size_t end = 0;
  while (end < size && data[end] != 0) ++end;
  const std::string reply(reinterpret_cast<const char*>(data), end);
  FuzzedDataProvider provider(data + std::min(end + 1, size), size - std::min(end + 1, size));
  const double x = provider.ConsumeFloatingPointInRange<double>(-5000, 5000);
  const double y = provider.ConsumeFloatingPointInRange<double>(-5000, 5000);
  std::u32string text;
  for (std::size_t count = provider.ConsumeIntegralInRange<std::size_t>(0, 40); count > 0; --count) {
    text += static_cast<char32_t>(provider.ConsumeIntegralInRange<std::uint32_t>(0, 0x110000));
  }

  // As the IPC client reads a reply: bounded in length and nesting.
  const auto parsed = kilvra::parseBoundedJson(reply, SwayIpc::replyLimit);
  if (parsed) {
    if (auto tree = parseTree(*parsed)) {
      for (const SwayView& view : tree->views) {
        FUZZ_CHECK(findView(*tree, view.conId) != nullptr);
        FUZZ_CHECK(!view.pid || *view.pid > 0);
      }
      if (!tree->views.empty()) FUZZ_CHECK(!covered(*tree, tree->views.front()));
      if (const SwayView* shown = viewAt(*tree, x, y)) FUZZ_CHECK(shown->frame.contains(x, y));
      const LayoutRect bounds = layoutBounds(*tree);
      for (const SwayOutput& output : tree->outputs) {
        FUZZ_CHECK(outputNamed(*tree, output.name) != nullptr);
        FUZZ_CHECK(output.rect.x >= bounds.x && output.rect.y >= bounds.y);
        FUZZ_CHECK(output.rect.x + output.rect.width <= bounds.x + bounds.width + 1e-6 * (1 + std::abs(bounds.width)));
      }
    }
  }

  Keymap keymap;
  if (auto changed = keymap.prepare(text)) {
    std::set<std::uint32_t> codes;
    std::set<char32_t> characters;
    for (char32_t c : text) {
      auto key = keymap.keyOf(c);
      FUZZ_CHECK(key);
      FUZZ_CHECK(key->code + 8 >= 9 && key->code + 8 <= 255);
      for (NamedKey named : {NamedKey::enter, NamedKey::tab, NamedKey::a, NamedKey::pageDown}) {
        FUZZ_CHECK(key->code != Keymap::codeOf(named));
      }
      if (!key->control && c != U'\r') {
        if (characters.insert(c).second) FUZZ_CHECK(codes.insert(key->code).second);
      }
    }
    // Preparing the same text again changes nothing.
    FUZZ_CHECK(keymap.prepare(text) == false);
    FUZZ_CHECK(!keymap.text().empty());
  }
  return 0;
}
