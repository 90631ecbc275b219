#include "window-control/permissions.h"

namespace kilvra::wc {

// TODO(issue 2)
bool unlocked(Desktop&) { return false; }
Json permissions(Desktop&) { return Json::object(); }
Json requestPermissions(Desktop&, const Json&) { return Json::object(); }

}  // namespace kilvra::wc
