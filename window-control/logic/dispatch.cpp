#include "window-control/logic/dispatch.h"

#include <array>
#include <functional>
#include <string_view>

#include "common/uuid.h"
#include "window-control/logic/capture.h"
#include "window-control/logic/catalogue.h"
#include "window-control/logic/input.h"
#include "window-control/logic/parameters.h"
#include "window-control/logic/messages.h"
#include "window-control/logic/permissions.h"
#include "window-control/logic/verification.h"

namespace kilvra::windowcontrol {

namespace {

Result<Json> release(WindowControl& state, const Json&) {
  state.selected.reset();
  return Json{{"released", true}};
}

Result<Json> select(WindowControl& state, const Json& request) {
  auto windowId = readUnsigned32(request, "windowId");
  auto pid = readSigned32(request, "pid");
  auto launched = readNumber(request, "launched");
  if (!windowId || !pid || !launched) return problem(messages::selectionChanged);
  auto launchDate = state.windowSource.launchDate(*pid);
  // Exact equality: the host sends back the value a listing gave it.
  if (!launchDate || *launchDate != *launched) return problem(messages::selectionChanged);
  auto catalogue = windows(state);
  if (!catalogue) return catalogue.failure();
  for (const auto& window : catalogue.value()) {
    if (window.windowId == *windowId && window.owner && window.owner->pid == *pid) {
      std::string token = newUuid();
      state.selected = SelectedWindow{*windowId, *pid, *launched, token};
      return Json{{"generation", token}};
    }
  }
  return problem(messages::selectionChanged);
}

std::string generationOf(const Json& request) { return readText(request, "generation").value_or(""); }

Result<Json> captureOperation(WindowControl& state, const Json& request) {
  auto target = verified(state, generationOf(request));
  if (!target) return target.failure();
  return capture(state, target.value());
}

Result<Json> inputOperation(WindowControl& state, const Json& request) {
  auto target = verified(state, generationOf(request));
  if (!target) return target.failure();
  return input(state, request, target.value());
}

struct Operation {
  std::string_view name;
  Result<Json> (*run)(WindowControl&, const Json&);
};

// Tried in this order; the first name that matches runs.
const std::array<Operation, 8> operations{{
    {"permissions", [](WindowControl& s, const Json&) -> Result<Json> { return permissions(s.session); }},
    {"requestPermissions", [](WindowControl& s, const Json& r) -> Result<Json> { return requestPermissions(s.session, r); }},
    {"release", release},
    {"applications", [](WindowControl& s, const Json&) -> Result<Json> { return listApplications(s.windowSource); }},
    {"list", [](WindowControl& s, const Json&) { return listWindows(s); }},
    {"select", select},
    {"capture", captureOperation},
    {"input", inputOperation},
}};

}  // namespace

Result<Json> handle(WindowControl& state, const Json& request) {
  std::string name = readText(request, "operation").value_or("");
  for (const auto& operation : operations) {
    if (operation.name == name) return operation.run(state, request);
  }
  return problem(messages::unknownOperation);
}

}  // namespace kilvra::windowcontrol
