#include "window-control/input.h"

namespace kilvra::wc {

// TODO(issue 4)
std::map<std::string, std::uint16_t> makeKeyCodes() { return {}; }

Result<Json> input(WindowControl&, const Json&, const Verified&) { return problem("Unknown window input operation."); }

}  // namespace kilvra::wc
