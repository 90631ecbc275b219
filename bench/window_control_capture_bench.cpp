// "capture" of a 1,600 x 1,000 xterm by window-control, side by side with
// maim and ImageMagick's import on the same window, plus where the
// program's own time goes and how much memory a capture takes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common/base64.h"
#include "common/output.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"
#include "window-control/logic/capture.h"
#include "window-control/linux/image_encoder.h"
#include "window-control/x11/capture.h"

namespace {

using namespace kilvra;
using namespace kilvra::testing;
using Clock = std::chrono::steady_clock;

// Each in-process step and each round trip is timed this many times; timeCommand takes half as
// many runs, ten.
constexpr int rounds = 20;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Sorts its own copy, so the caller's order is kept. With an even count it takes the upper of the
// two middle values: of 20 it returns the eleventh smallest. The list must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A field of /proc/PID/status in kB.
long statusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon is part of the match, so a field whose name merely begins with the wanted one is
    // passed over. stol skips the blanks before the number and stops at the unit behind it.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Each time covers the whole command, process start included, because every run launches it
// afresh. Output is thrown away so that no terminal or pipe slows it, and a non-zero status is
// reported on standard error.
double timeCommand(const XvfbDisplay& display, const std::string& command) {
  std::vector<double> times;
  for (int i = 0; i < rounds / 2; ++i) {
    auto start = Clock::now();
    int status = 0;
    display.run(command + " > /dev/null", &status);
    times.push_back(milliseconds(Clock::now() - start));
    if (status != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  }
  return median(times);
}

}  // namespace

int main() {
  XvfbDisplay display(XvfbDisplay::Options{1920, 1200, true, {}});
  // Set for this process as well, because the X11Connection made further down is given no display
  // name.
  setenv("DISPLAY", display.name().c_str(), 1);
  // 256 x 72 cells of 6 x 13 pixels and a 32-pixel border: 1,600 x 1,000.
  display.start({"xterm", "-hold", "-title", "bench", "-fn", "fixed", "-b", "32", "-geometry", "256x72+0+0", "-e", "sh",
                 "-c", "ls -l /usr/bin /usr/lib | head -n 71"});
  unsigned long window = display.waitForWindow("bench", 20s);
  if (!window) {
    std::fprintf(stderr, "the xterm did not appear\n");
    return 1;
  }
  waitUntil([] { return false; }, 1s);  // let the xterm draw its text

  ChildProcess program({programPath("window-control")}, ChildProcess::Options{{display.environment()}, {}, {}});
  int id = 0;
  // Sends one request and takes the next output line as its reply, so requests must not overlap. A
  // timeout or a line that is not JSON becomes an empty object, which is why callers look for
  // "result" before using it.
  auto ask = [&](Json request) {
    request["id"] = std::to_string(++id);
    program.writeLine(compactJson(request).value_or(""));
    return parseJson(program.readLine(30s).value_or("{}")).value_or(Json::object());
  };
  std::string generation;
  // The condition does the work itself: each try lists the windows again and selects the one
  // titled "bench". The wait ends once a select has yielded a generation, which every later
  // capture request must carry.
  waitUntil([&] {
    Json listed = ask({{"operation", "list"}});
    if (!listed.contains("result")) std::fprintf(stderr, "list: %s\n", listed.dump().c_str());
    for (const auto& entry : listed["result"]["windows"]) {
      if (entry["title"] != "bench") continue;
      generation = ask({{"operation", "select"},
                        {"windowId", entry["windowId"]},
                        {"pid", entry["pid"]},
                        {"launched", entry["launched"]}})["result"]
                       .value("generation", "");
    }
    return !generation.empty();
  });
  if (generation.empty()) {
    std::fprintf(stderr, "the xterm could not be selected\n");
    return 1;
  }
  // Taken before the first capture, so that the memory captures need shows up as growth over this
  // figure.
  long idle = statusKilobytes(program.pid(), "VmRSS");
  // This capture is not timed. It proves that capturing works and gives the picture size that the
  // in-process steps below reuse.
  Json first = ask({{"operation", "capture"}, {"generation", generation}});
  if (!first.contains("result")) {
    std::fprintf(stderr, "capture failed: %s\n", first.dump().c_str());
    return 1;
  }
  int width = first["result"]["width"];
  int height = first["result"]["height"];
  std::vector<double> roundTrips;
  std::size_t jpegBytes = 0;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    Json reply = ask({{"operation", "capture"}, {"generation", generation}});
    roundTrips.push_back(milliseconds(Clock::now() - start));
    // Four base64 characters stand for three bytes. Padding is counted too, so the figure can be
    // up to two bytes high.
    jpegBytes = reply["result"]["data"].get<std::string>().size() * 3 / 4;
  }
  // The high-water mark covers the first capture and all the timed ones. It has to be read before
  // the input is closed, since the /proc entry goes away with the process.
  long peak = statusKilobytes(program.pid(), "VmHWM");
  program.closeInput();
  program.wait();
  std::string errors = program.errorOutput();

  // The same steps inside this process, timed one by one.
  windowcontrol::X11Connection connection;
  windowcontrol::X11Capture capture(connection);
  windowcontrol::LinuxImageEncoder encoder;
  windowcontrol::PlatformWindow target;
  target.windowId = static_cast<std::uint32_t>(window);
  auto admit = [](windowcontrol::PixelSize size) { return windowcontrol::withinPixelBudget(size.width, size.height); };
  // One untimed capture first, so that whatever only the first one has to set up stays out of the
  // medians.
  capture.captureWindow(target, admit);
  std::vector<double> reading, encoding, wrapping;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    // Reading counts the scaling and the pointer too, as it did when the
    // backend scaled.
    windowcontrol::Image image;
    // Composes to the size the program reported, so the JPEG step below works on a picture of the
    // same dimensions.
    if (auto shot = capture.captureWindow(target, admit)) image = encoder.compose(shot.value(), width, height);
    auto captured = Clock::now();
    auto jpeg = encoder.encodeJpeg(image, windowcontrol::captureCompressionFactor);
    auto encoded = Clock::now();
    auto text = compactJson(Json{{"mediaType", "image/jpeg"}, {"data", base64Encode(*jpeg)}, {"width", width},
                                 {"height", height}});
    auto wrapped = Clock::now();
    reading.push_back(milliseconds(captured - start));
    encoding.push_back(milliseconds(encoded - captured));
    wrapping.push_back(milliseconds(wrapped - encoded));
  }

  std::string id16 = std::to_string(window);
  // Both tools run after window-control has ended, so they do not compete with it. Their times
  // include starting a process, while a round trip talks to one already running.
  double maim = timeCommand(display, "maim -i " + id16 + " -f jpg -m 6");
  double import = timeCommand(display, "import -window " + id16 + " -quality 65 jpeg:-");
  double ours = median(roundTrips);
  double read = median(reading), encode = median(encoding), wrap = median(wrapping);
  // A sum of three medians, not the median of whole runs; the JPEG share printed below is relative
  // to it.
  double own = read + encode + wrap;
  // Four bytes a pixel, in kB: 1,600 x 1,000 gives 6,250.
  double raw = static_cast<double>(width) * height * 4 / 1024;

  std::printf("window %dx%d, JPEG %zu bytes, medians of %d runs\n", width, height, jpegBytes, rounds);
  std::printf("window-control capture round trip  %7.2f ms\n", ours);
  std::printf("maim -i ID -f jpg -m 6             %7.2f ms  (ours / maim = %.2f)\n", maim, ours / maim);
  std::printf("import -window ID -quality 65      %7.2f ms  (ours / import = %.2f)\n", import, ours / import);
  std::printf("own time: read+pointer+scale %.2f ms, JPEG %.2f ms, base64+JSON %.2f ms; JPEG share %.0f %%\n", read,
              encode, wrap, 100 * encode / own);
  // The ratio counts growth only: with a raw image of 6,250 kB, a peak 12,500 kB above idle prints
  // as 2.00.
  std::printf("memory: idle %ld kB, peak %ld kB, peak above idle %.2f x raw image (%.0f kB)\n", idle, peak,
              (peak - idle) / raw, raw);
  std::printf("window-control standard error: %s\n", errors.empty() ? "empty" : errors.c_str());
  return 0;
}
