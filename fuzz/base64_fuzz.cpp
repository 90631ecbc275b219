// Base64 both ways: any bytes survive encoding and decoding, and any text
// that decodes is the one canonical encoding of what it decodes to.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/base64.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  const std::string encoded = kilvra::base64Encode(bytes);
  FUZZ_CHECK(encoded.size() == (size + 2) / 3 * 4);
  auto decoded = kilvra::base64Decode(encoded);
  FUZZ_CHECK(decoded && std::equal(decoded->begin(), decoded->end(), bytes.begin(), bytes.end()));

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto strict = kilvra::base64Decode(text)) {
    FUZZ_CHECK(kilvra::base64Encode(*strict) == text);
  }
  return 0;
}
