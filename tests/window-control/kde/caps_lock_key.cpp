// A second client of KWin's fake input for the KDE end-to-end tests: it
// presses and releases Caps Lock, the way the user's keyboard would, then
// prints the lock state KWin reports to it: "on", "off", "unknown" (KWin
// did not give it the keyboard's state) or "refused" (no fake input). The
// test session grants it fake input and the lock state by a desktop entry
// of its own, as the package's entry grants window-control.
#include <cstdio>
#include <linux/input-event-codes.h>

#include "window-control/kde/fake_input.h"

int main() {
  kilvra::windowcontrol::FakeInput input;
  if (!input.granted()) {
    std::puts("refused");
    return 0;
  }
  const bool sent = input.key(KEY_CAPSLOCK, true) && input.key(KEY_CAPSLOCK, false) && input.sync();
  const auto locked = input.capsLock();
  std::puts(!sent ? "refused" : !locked ? "unknown" : *locked ? "on" : "off");
  return 0;
}
