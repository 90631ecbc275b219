#pragma once

#include <string>
#include <vector>

namespace kilvra::windowcontrol {

// The calls made to the fakes of one desktop, in order, so that a test can
// check the order of steps across services.
struct FakeCallLog {
  std::vector<std::string> calls;

  // Number of recorded calls of one operation.
  int count(const std::string& call) const;
};

// What every fake shares: the log it records into (none until attached).
class FakeService {
 public:
  FakeCallLog* callLog = nullptr;

 protected:
  void record(const char* call) {
    if (callLog) callLog->calls.push_back(call);
  }
};

}  // namespace kilvra::windowcontrol
