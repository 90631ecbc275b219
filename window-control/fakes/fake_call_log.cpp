/*
 * Counts exact matches of an operation's name; one never recorded gives 0.
 */
#include "window-control/fakes/fake_call_log.h"

#include <algorithm>

namespace kilvra::windowcontrol {

int FakeCallLog::count(const std::string& call) const {
  return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

}  // namespace kilvra::windowcontrol
