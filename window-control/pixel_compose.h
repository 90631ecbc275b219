#pragma once

#include <cstdint>
#include <vector>

#include "window-control/window_capture.h"

namespace kilvra::windowcontrol {

// 32-bit pixels that belong to someone else (a shared-memory segment, an
// XImage): red, green and blue in the low 24 bits of each native-endian
// word, the top byte ignored. A window with an alpha channel stores
// premultiplied colour, so ignoring alpha composites it over opaque black.
struct PixelView {
  std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;             // bytes per row
  bool swappedBytes = false;  // the server's byte order differs from ours
};

// A pointer image: premultiplied ARGB, native-endian words, row by row.
struct PointerImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Draws `pointer` over `target` with its top-left corner at (x, y); the parts
// outside the target are left out.
void drawPointer(const PixelView& target, const PointerImage& pointer, int x, int y);

// `source` resampled to width x height as blue-green-red-unused bytes. Scaling
// down averages the source pixels each target pixel covers (a box filter), so
// thin lines and text stay legible instead of aliasing; equal sizes are copied.
Image scaledImage(const PixelView& source, int width, int height);

}  // namespace kilvra::windowcontrol
