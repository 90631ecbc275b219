#include <unistd.h>

#include "dictation-worker/dictation_services.h"

namespace kilvra::dictation {

namespace {

class LinuxDictationServices final : public DictationServices {
 public:
  // Every event went out in its own write, so nothing is left to flush; _exit
  // also keeps the reader thread from racing static destructors.
  void exitProcess(int status) override { _exit(status); }
};

}  // namespace

std::unique_ptr<DictationServices> makeLinuxDictationServices() { return std::make_unique<LinuxDictationServices>(); }

}  // namespace kilvra::dictation
