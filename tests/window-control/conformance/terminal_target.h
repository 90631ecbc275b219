#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// What every desktop's harness shares about its target: a terminal running
// a shell command, whose bytes land in a file of the test's own.
namespace kilvra::testing {

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A terminal reports pointer events to a program that asks for them (mode
// 1000): ESC [ M, the button + 32, the column + 32 and the row + 32. The
// terminal counts as ready once it has answered a status request sent after
// the mode, so the mode is on before the first click.
inline const char* const mouseReporting =
    "stty raw -echo; printf '\\033[?1000h\\033[5n'; dd bs=4 count=1 >/dev/null 2>&1";

// xterm's geometry and its colour names (#rrggbb) for the harnesses that
// open xterms.
inline constexpr int columns = 80;
inline constexpr int rows = 24;
inline std::string hexColour(std::uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFF);
  return text;
}

}  // namespace kilvra::testing
