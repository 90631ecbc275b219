// Memory and time of reading one answer of a compositor at its size limit
// (sway's IPC reply, the KWin script's answer: 4 MiB, nested at most 128
// deep), as the readers parse it, for the shapes that cost the parser most
// per byte and for the nesting that is refused. Each shape runs in a child
// process of its own, so each peak is its own.
//   ./build/bench/compositor_answer_bench
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "common/output.h"

namespace {

constexpr std::size_t limit = 4u << 20;

long statusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return -1;
}

// `item` repeated inside one array up to the limit.
std::string flat(const std::string& item) {
  std::string text = "[";
  while (text.size() + item.size() + 2 <= limit) text += item + ",";
  text.back() = ']';
  return text;
}

void measure(const char* name, const std::string& (*make)()) {
  const pid_t child = fork();
  if (child == 0) {
    const std::string& text = make();
    const long before = statusKilobytes("VmHWM");
    const auto start = std::chrono::steady_clock::now();
    const bool parsed = kilvra::parseBoundedJson(text, limit).has_value();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = statusKilobytes("VmHWM");
    std::printf("%-34s %9zu bytes  %-8s %8.1f ms  peak %7ld kB above the answer's text (%.1f x its size)\n", name,
                text.size(), parsed ? "parsed" : "refused", ms, peak - before,
                (peak - before) * 1024.0 / static_cast<double>(text.size()));
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace

int main() {
  measure("empty arrays [[],[],...]", []() -> const std::string& { static const std::string t = flat("[]"); return t; });
  measure("empty objects [{},{},...]", []() -> const std::string& { static const std::string t = flat("{}"); return t; });
  measure("numbers [0,0,...]", []() -> const std::string& { static const std::string t = flat("0"); return t; });
  measure("one-member objects [{\"a\":0},...]",
          []() -> const std::string& { static const std::string t = flat(R"({"a":0})"); return t; });
  measure("nested to 128 levels, repeated", []() -> const std::string& {
    static const std::string t = flat(std::string(127, '[') + std::string(127, ']'));
    return t;
  });
  measure("4 MiB of nested [", []() -> const std::string& { static const std::string t(limit, '['); return t; });
  return 0;
}
