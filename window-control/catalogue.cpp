#include "window-control/catalogue.h"

namespace kilvra::wc {

// TODO(issue 3)
Result<std::vector<PlatformWindow>> windows(WindowControl&) { return problem("The window list is not available yet."); }
Result<Json> listWindows(WindowControl&) { return problem("The window list is not available yet."); }
Json listApplications(WindowControl&) { return Json{{"applications", Json::array()}}; }

}  // namespace kilvra::wc
