#include "window-control/capture.h"

namespace kilvra::wc {

// TODO(issue 5)
Result<Json> capture(WindowControl&, const Verified&) { return problem("The window image is too large."); }

}  // namespace kilvra::wc
