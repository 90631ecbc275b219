// The keyboard a user's sway session always has, for the tests' headless
// sway (which starts with no input device at all): a virtual keyboard that
// stays on the seat until this program's standard input ends. Without one,
// every window-control that starts or ends there adds or removes the seat's
// only keyboard, and a client takes the new one only when it next reads its
// events.
#include <unistd.h>

#include "window-control/wlroots/wayland_client.h"

int main() {
  auto client = kilvra::windowcontrol::wlroots::WaylandClient::connect();
  if (!client || !client->canType()) return 1;
  char byte;
  while (::read(STDIN_FILENO, &byte, 1) > 0) {
  }
  return 0;
}
