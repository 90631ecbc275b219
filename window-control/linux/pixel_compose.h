#pragma once

#include "window-control/services/window_capture.h"

namespace kilvra::windowcontrol {

// Draws `pointer` over `target` with its top-left corner at (x, y); the parts
// outside the target are left out.
void drawPointer(const PixelView& target, const PointerImage& pointer, int x, int y);

// `source` resampled to width x height as blue-green-red-unused bytes. Scaling
// down averages the source pixels each target pixel covers (a box filter), so
// thin lines and text stay legible instead of aliasing; equal sizes are copied.
Image scaledImage(const PixelView& source, int width, int height);

}  // namespace kilvra::windowcontrol
