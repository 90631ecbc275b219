#pragma once

// Helpers shared by the capture tests: decoding the JPEG the program
// produced, and the xterm scene they capture.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <turbojpeg.h>
#include <vector>

#include "tests/support/xvfb.h"

namespace kilvra::testing {

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

inline bool near(const Rgb& a, const Rgb& b, int tolerance = 40) {
  return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
         std::abs(a.blue - b.blue) <= tolerance;
}

// A decoded picture, three bytes (red, green, blue) per pixel.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;

  Rgb at(int x, int y) const {
    const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
  // How many pixels of a rectangle are near `colour`.
  int countNear(int x0, int y0, int x1, int y1, const Rgb& colour) const {
    int hits = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) hits += near(at(x, y), colour) ? 1 : 0;
    }
    return hits;
  }
  // How many pixels of a rectangle differ clearly from those of `other`.
  int countDifferent(const Picture& other, int x0, int y0, int x1, int y1) const {
    int hits = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) hits += near(at(x, y), other.at(x, y)) ? 0 : 1;
    }
    return hits;
  }
  // The share of pixels of a rectangle that are near `colour`.
  double shareNear(int x0, int y0, int x1, int y1, const Rgb& colour) const {
    int all = (x1 - x0) * (y1 - y0);
    return all > 0 ? static_cast<double>(countNear(x0, y0, x1, y1, colour)) / all : 0;
  }
};

// The JPEG decoded, or nothing when the bytes are not a valid JPEG.
inline std::optional<Picture> decodeJpeg(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
  tjhandle decoder = tjInitDecompress();
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  Picture picture;
  bool ok = tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colourspace) == 0;
  if (ok) {
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    ok = tjDecompress2(decoder, bytes.data(), bytes.size(), picture.rgb.data(), width, 0, height, TJPF_RGB, 0) == 0;
  }
  tjDestroy(decoder);
  if (!ok) return std::nullopt;
  return picture;
}

// Colours of the scene: a blue xterm whose right half is a block of
// reverse-video spaces (white), and a red window over part of it.
inline const Rgb sceneBackground{0x10, 0x60, 0xc0};
inline const Rgb sceneBlock{0xff, 0xff, 0xff};
inline const Rgb coverColour{0xd0, 0x20, 0x20};

// An xterm of 80 x 24 cells titled `title` at (x, y): each line is 40 plain
// spaces followed by 40 reverse-video ones.
inline std::vector<std::string> sceneTerminal(const std::string& title, int x, int y) {
  std::string line = "printf '%40s\\033[7m%40s\\033[0m' '' ''";
  std::string script = "for i in $(seq 24); do " + line + "; done; printf '\\033[?25l'";
  return {"xterm", "-hold", "-title", title, "-fn", "fixed", "-geometry", "80x24+" + std::to_string(x) + "+" +
          std::to_string(y), "-bg", "#1060c0", "-fg", "white", "-bc", "-e", "sh", "-c", script};
}

// A plain red window (another xterm) titled `title`.
inline std::vector<std::string> coverTerminal(const std::string& title, const std::string& geometry) {
  return {"xterm", "-title", title, "-fn", "fixed", "-geometry", geometry, "-bg", "#d02020", "-e", "sleep", "600"};
}

// The colour the screen shows at (x, y) in root coordinates, read with plain
// XGetImage from the root window.
inline std::optional<Rgb> screenPixel(const XvfbDisplay& display, int x, int y) {
  Display* connection = XOpenDisplay(display.name().c_str());
  if (!connection) return std::nullopt;
  std::optional<Rgb> colour;
  XImage* image = XGetImage(connection, DefaultRootWindow(connection), x, y, 1, 1, AllPlanes, ZPixmap);
  if (image) {
    unsigned long pixel = XGetPixel(image, 0, 0);
    colour = Rgb{static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
                 static_cast<int>(pixel & 0xff)};
    XDestroyImage(image);
  }
  XCloseDisplay(connection);
  return colour;
}

// A window of exactly `width` x `height` pixels in one colour, made on the
// test's own connection; the server paints it, so it never waits for a client.
class PlainWindow {
 public:
  PlainWindow(const XvfbDisplay& display, const std::string& title, int width, int height, unsigned long colour)
      : connection_(XOpenDisplay(display.name().c_str())) {
    if (!connection_) return;
    Window window = XCreateSimpleWindow(connection_, DefaultRootWindow(connection_), 0, 0,
                                        static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, colour);
    XStoreName(connection_, window, title.c_str());
    XMapWindow(connection_, window);
    XFlush(connection_);
  }
  ~PlainWindow() {
    if (connection_) XCloseDisplay(connection_);
  }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;

 private:
  Display* connection_;
};

// A window's client area in root coordinates, as xwininfo reports it.
struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

inline Geometry windowGeometry(const XvfbDisplay& display, unsigned long window) {
  std::string out = display.run("xwininfo -id " + std::to_string(window));
  auto value = [&](const std::string& key) {
    auto at = out.find(key + ":");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + key.size() + 1);
  };
  return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

// Whether some client keeps the frame around `window` (the child of the
// root that holds it) redirected: only then can its pixmap be named.
inline bool frameRedirected(const XvfbDisplay& display, unsigned long window) {
  Display* x = XOpenDisplay(display.name().c_str());
  if (!x) return false;
  Window frame = window;
  for (;;) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, frame, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    frame = parent;
  }
  static bool failed;
  failed = false;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
    failed = true;
    return 0;
  });
  Pixmap pixmap = XCompositeNameWindowPixmap(x, frame);
  XSync(x, False);
  if (!failed) XFreePixmap(x, pixmap);
  XSync(x, False);
  XSetErrorHandler(previous);
  XCloseDisplay(x);
  return !failed;
}

}  // namespace kilvra::testing
