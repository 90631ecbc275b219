// The bundle's property list from bytes. Any bytes give some answer without
// fault; a list written by libplist itself (XML or binary) around fuzzed
// strings reads back to exactly those strings, and a key of another type
// reads as missing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include <plist/plist.h>

#include "common/channel/info_plist.h"
#include "fuzz/fuzz_check.h"

using namespace kilvra::channel;

namespace {

// XML 1.0 carries no NUL and no control characters but tab and line breaks,
// and libplist keeps strings as C strings; the rest of valid UTF-8 must pass.
std::string writable(std::string text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 || c == '\t' || c == '\n') out.push_back(c);
  }
  return kilvra::fuzz::isValidUtf8(out) ? out : "plain";
}

std::string written(plist_t root, bool binary) {
  char* bytes = nullptr;
  uint32_t length = 0;
  if (binary) plist_to_bin(root, &bytes, &length);
  else plist_to_xml(root, &bytes, &length);
  std::string out = bytes ? std::string(bytes, length) : std::string();
  std::free(bytes);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string identifier = writable(provider.ConsumeRandomLengthString(100));
  const std::string speech = writable(provider.ConsumeRandomLengthString(200));
  const bool binary = provider.ConsumeBool();
  const std::string raw = provider.ConsumeRemainingBytesAsString();

  (void)bundleInfoFromBytes(raw);

  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
  plist_dict_set_item(root, "NSSpeechRecognitionUsageDescription", plist_new_string(speech.c_str()));
  plist_dict_set_item(root, "NSMicrophoneUsageDescription", plist_new_uint(7));
  const std::string bytes = written(root, binary);
  plist_free(root);

  BundleInfo info = bundleInfoFromBytes(bytes);
  FUZZ_CHECK(info.identifier == identifier);
  FUZZ_CHECK(info.speechUsage == speech);
  FUZZ_CHECK(!info.microphoneUsage);
  return 0;
}
