// Window titles from X property values: whatever the bytes and whatever the
// compound-text converter hands back, the title is valid UTF-8 (the reply
// writer refuses anything else); valid UTF-8 passes unchanged, ISO 8859-1
// maps byte for character, and compound text without an escape never
// reaches the converter.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "window-control/x11/window_text.h"

using namespace kilvra::windowcontrol;

namespace {

std::string withoutTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// ISO 8859-1 read back out of its UTF-8 form.
std::string latin1Of(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      ++i;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto encoding = static_cast<TitleEncoding>(provider.ConsumeIntegralInRange<int>(0, 2));
  const bool converts = provider.ConsumeBool();
  const std::string converted = provider.ConsumeRandomLengthString(200);
  const std::string bytes = provider.ConsumeRemainingBytesAsString();

  int conversions = 0;
  const std::string title = titleText(encoding, bytes, [&](std::string_view) -> std::optional<std::string> {
    ++conversions;
    if (!converts) return std::nullopt;
    return converted;
  });
  FUZZ_CHECK(kilvra::fuzz::isValidUtf8(title));

  const std::string plain = withoutTrailingNuls(bytes);
  const bool escaped = bytes.find('\x1b') != std::string::npos;
  FUZZ_CHECK(conversions == (encoding == TitleEncoding::compoundText && escaped ? 1 : 0));
  if (encoding == TitleEncoding::utf8 && kilvra::fuzz::isValidUtf8(plain)) FUZZ_CHECK(title == plain);
  if (encoding == TitleEncoding::latin1 || (encoding == TitleEncoding::compoundText && (!escaped || !converts))) {
    FUZZ_CHECK(latin1Of(title) == plain);
  }
  if (encoding == TitleEncoding::compoundText && escaped && converts && kilvra::fuzz::isValidUtf8(converted) &&
      converted.find('\0') == std::string::npos) {
    FUZZ_CHECK(title == converted);
  }
  // Never longer than two bytes per input byte, or three per converted byte.
  FUZZ_CHECK(title.size() <= 3 * std::max(bytes.size(), converted.size()));
  return 0;
}
