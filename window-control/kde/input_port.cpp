/*
 * Asks KWin over D-Bus which keyboard layout is chosen; a missing bus, a failed call or an
 * unreadable reply all give 0.
 */
#include "window-control/kde/input_port.h"

#include <systemd/sd-bus.h>

#include "window-control/kde/kwin_names.h"

namespace kilvra::windowcontrol {

std::uint32_t KWinInputPort::layoutIndex() {
  sd_bus* bus = desktop_.bus.bus();
  if (!bus) return 0;
  const KWinNames& names = kwinNames();
  sd_bus_error error{};
  sd_bus_message* reply = nullptr;
  int status = sd_bus_call_method(bus, names.layoutService, names.layoutPath, names.layoutInterface, "getLayout",
                                  &error, &reply, "");
  sd_bus_error_free(&error);
  std::uint32_t index = 0;
  // After a failed call reply is still null, so the status is tested before reading; the unref
  // below accepts null.
  if (status >= 0 && sd_bus_message_read(reply, "u", &index) < 0) index = 0;
  sd_bus_message_unref(reply);
  return index;
}

}  // namespace kilvra::windowcontrol
