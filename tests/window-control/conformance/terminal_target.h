#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/window-control/conformance/harness.h"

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

// The command line of an xterm that shows a target, started through
// `env`-like `launcher` in UTF-8: a text or pointer target writes what it
// receives to `record`, a colour target shows one flat colour (no scroll bar,
// no cursor, nothing printed). `ready` appears once its command runs. The
// `index`th target is placed 40 and 30 pixels further than the one before.
inline std::vector<std::string> xtermTarget(const std::string& launcher, const std::string& title, TargetKind kind,
                                            std::uint32_t colour, int index, int origin,
                                            const std::filesystem::path& ready, const std::filesystem::path& record) {
  std::vector<std::string> argv = {launcher, "LC_ALL=C.UTF-8", "xterm", "-u8", "-geometry",
                                   std::to_string(columns) + "x" + std::to_string(rows) + "+" +
                                       std::to_string(origin + 40 * index) + "+" + std::to_string(origin + 30 * index),
                                   "-T", title};
  std::string command;
  switch (kind) {
    case TargetKind::text:
    case TargetKind::x11Text:
      command = "stty raw -echo; touch '" + ready.string() + "'; exec cat > '" + record.string() + "'";
      break;
    case TargetKind::pointer:
      command = std::string(mouseReporting) + "; touch '" + ready.string() + "'; exec cat > '" + record.string() + "'";
      break;
    case TargetKind::colour:
      argv.insert(argv.end(), {"-bg", hexColour(colour), "-cr", hexColour(colour), "+sb", "-b", "0"});
      command = "printf '\\033[?25l'; touch '" + ready.string() + "'; exec sleep 600";
      break;
  }
  argv.insert(argv.end(), {"-e", "sh", "-c", command});
  return argv;
}

}  // namespace kilvra::testing
