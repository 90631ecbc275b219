// /proc/PID/stat and /proc/stat as window-control reads them. A stat line
// built around any command name (spaces, parentheses, line breaks and all)
// reads back to that name, state and start time; any other text either
// fails or names what lies between its first "(" and its last ")".
#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "window-control/linux/process_info.h"

using namespace kilvra::windowcontrol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::uint64_t startTicks = provider.ConsumeIntegral<std::uint64_t>();
  const char state = provider.ConsumeIntegralInRange<char>('A', 'Z');
  const std::int64_t boot = provider.ConsumeIntegral<std::int64_t>();
  const std::string command = provider.ConsumeRandomLengthString(64);
  const std::string text = provider.ConsumeRemainingBytesAsString();

  // A well-formed line: pid, (command), state, fields 4 to 21, starttime, more.
  std::string line = "1234 (" + command + ") " + state;
  for (int field = 4; field <= 21; ++field) line += " " + std::to_string(field * 7);
  line += " " + std::to_string(startTicks) + " 99 100 101\n";
  auto parsed = parseProcessStat(line);
  FUZZ_CHECK(parsed && parsed->command == command && parsed->state == state && parsed->startTicks == startTicks);

  if (auto any = parseProcessStat(text)) {
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    FUZZ_CHECK(open != std::string::npos && close != std::string::npos && close > open);
    FUZZ_CHECK(any->command == text.substr(open + 1, close - open - 1));
  }

  // The first "btime" line of /proc/stat wins, wherever it stands.
  const std::string stat = "cpu  1 2 3\nintr 5\nbtime " + std::to_string(boot) + "\nprocesses 9\n";
  FUZZ_CHECK(parseBootTime(stat) == boot);
  if (text.find("btime") == std::string::npos) FUZZ_CHECK(!parseBootTime(text));
  (void)parseBootTime(text + "\nbtime 5\n");
  return 0;
}
