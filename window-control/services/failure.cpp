#include "window-control/services/failure.h"

namespace kilvra::windowcontrol {

Failure problem(std::string message) { return Failure{"KilvraWindowControl", 1, std::move(message)}; }

}  // namespace kilvra::windowcontrol
