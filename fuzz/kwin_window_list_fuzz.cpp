// KWin's window list as the script sends it: whatever the text, reading it
// never fails loudly, every window kept has an id and finite geometry, the
// list is front-most first, numbers are given once per window, and the
// window at a point is one of the windows on screen that hold it.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "window-control/kde/window_list.h"

using namespace kilvra::windowcontrol;
using kilvra::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json answer = Json::parse(text, nullptr, false);
  if (answer.is_discarded()) return 0;
  auto list = parseWindowList(answer);
  if (!list) return 0;
  WindowNumbers numbers;
  numbers.number(*list);
  for (std::size_t i = 0; i < list->windows.size(); ++i) {
    const KWinWindow& window = list->windows[i];
    FUZZ_CHECK(!window.id.empty());
    FUZZ_CHECK(std::isfinite(window.frame.x) && std::isfinite(window.frame.width));
    if (i > 0) FUZZ_CHECK(list->windows[i - 1].stacking >= window.stacking);
    FUZZ_CHECK(window.number != 0);
    FUZZ_CHECK(numbers.idOf(window.number) == window.id);
  }
  for (const KWinWindow& window : list->windows) {
    const KWinWindow* top = windowAt(*list, window.frame.x, window.frame.y);
    if (top) {
      FUZZ_CHECK(onScreen(*top));
      FUZZ_CHECK(window.frame.x >= top->frame.x && window.frame.x < top->frame.x + top->frame.width);
    }
  }
  return 0;
}
