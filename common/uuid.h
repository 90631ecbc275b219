#pragma once

#include <string>

namespace kilvra {

// A new random (version 4) UUID in its 36-character upper-case text form.
std::string newUuid();

}  // namespace kilvra
