#include "window-control/services/backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kilvra::windowcontrol {
namespace {

// Which probes ran, in order, and what each answers.
std::vector<std::string> probed;
bool compositorHere = false;
bool displayHere = false;

std::unique_ptr<OpenedBackend> openNothing() { return nullptr; }

const Backend table[] = {
    {"compositor", [] { probed.push_back("compositor"); return compositorHere; }, openNothing},
    {"display", [] { probed.push_back("display"); return displayHere; }, openNothing},
};

TEST(ChooseBackend, TheFirstUsableEntryWinsAndLaterProbesAreNotMade) {
  struct Case {
    bool compositor, display;
    const char* chosen;
    std::vector<std::string> probes;
  };
  const Case cases[] = {
      {true, true, "compositor", {"compositor"}},
      {false, true, "display", {"compositor", "display"}},
      // Nothing answers: the last entry, whose replies then say what is missing.
      {false, false, "display", {"compositor", "display"}},
  };
  for (const auto& c : cases) {
    probed.clear();
    compositorHere = c.compositor;
    displayHere = c.display;
    EXPECT_STREQ(chooseBackend(table).name, c.chosen);
    EXPECT_EQ(probed, c.probes);
  }
}

}  // namespace
}  // namespace kilvra::windowcontrol
