#pragma once

#include "common/output.h"
#include "window-control/logic/state.h"
#include "window-control/logic/verification.h"

namespace kilvra::windowcontrol {

// Longest side of a captured image, in pixels.
inline constexpr double captureLongestSide = 1600;
// Largest JPEG handed to the host, in bytes before base64.
inline constexpr std::size_t captureByteLimit = 2000000;
// JPEG compression factor, 0 (smallest) to 1 (best).
inline constexpr double captureCompressionFactor = 0.65;

struct CaptureSize {
  int width = 1;
  int height = 1;
};

// The pixel size to ask for a window frame in points: scaled down so the
// longer side is at most 1,600, never enlarged, truncated, never below 1.
CaptureSize captureSize(const Rect& frame);

// Whether a window of width x height 32-bit pixels fits windowPixelBudget.
bool withinPixelBudget(double width, double height);

// "capture" after a successful `verified`: {"mediaType", "data", "width", "height"}.
// The backend reads the window's pixels; they are scaled, the pointer drawn
// in and the JPEG encoded here, once. The selection is left as it is,
// whatever happens.
Result<Json> capture(WindowControl& state, const Verified& target);

}  // namespace kilvra::windowcontrol
