#pragma once

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace kilvra::testing {

// Whether tests that need root must run rather than skip: scripts/test.sh
// sets KILVRA_REQUIRE_ROOT_TESTS under CI, which runs as root, so that a
// missing root there fails the run instead of hiding the check.
inline bool rootTestsRequired() {
  const char* required = std::getenv("KILVRA_REQUIRE_ROOT_TESTS");
  return required && *required && std::string(required) != "0";
}

}  // namespace kilvra::testing

// The rest of the test runs only as root; elsewhere it is skipped, or fails
// where root tests are required.
#define KILVRA_ROOT_ONLY(why)                                                             \
  do {                                                                                    \
    if (::getuid() != 0) {                                                                \
      if (::kilvra::testing::rootTestsRequired()) FAIL() << "not root, but required: " << why; \
      GTEST_SKIP() << why;                                                                \
    }                                                                                     \
  } while (false)
