#include "window-control/dispatch.h"

namespace kilvra::wc {

// TODO(issue 2)
Result<Json> handle(WindowControl&, const Json&) { return problem("Unknown window control operation."); }

}  // namespace kilvra::wc
