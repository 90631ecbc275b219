/*
 * Turns libuuid's random bytes into text, leaving the terminating null behind.
 */
#include "common/uuid.h"

#include <uuid/uuid.h>

namespace kilvra {

std::string newUuid() {
  uuid_t value;
  uuid_generate_random(value);
  char text[37];
  uuid_unparse_upper(value, text);
  return std::string(text, 36);
}

}  // namespace kilvra
