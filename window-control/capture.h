#pragma once

#include "common/output.h"
#include "window-control/verification.h"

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

// "capture" after a successful `verified`: {"mediaType", "data", "width", "height"}.
// The selection is left as it is, whatever happens.
Result<Json> capture(Session& session, WindowCapture& windowCapture, const Verified& target);

}  // namespace kilvra::windowcontrol
