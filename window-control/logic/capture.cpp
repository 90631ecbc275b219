#include "window-control/logic/capture.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "common/base64.h"
#include "window-control/logic/messages.h"

namespace kilvra::windowcontrol {

namespace {

bool olderThan14(const SystemVersion& version) {
  return std::tie(version.major, version.minor, version.patch) < std::tuple(14, 0, 0);
}

// points x (1600 / longer), truncated toward zero and at least 1. Multiplying
// before dividing keeps the longer side at exactly 1,600 (1600 / 1601 x 1601
// would round to 1599.99...), unless the product overflows, where dividing
// first still gives the right side. A side that is not a finite number
// (which no window list reports) counts as 1 rather than reaching the cast.
int requestedSide(double points, double longer) {
  double pixels = points;
  if (longer > captureLongestSide) {
    // The longer side is 1,600 by definition, even where rounding the
    // product of a huge side would land just below it.
    if (points == longer && std::isfinite(longer)) return static_cast<int>(captureLongestSide);
    pixels = points * captureLongestSide / longer;
    if (!std::isfinite(pixels) && std::isfinite(longer)) pixels = points / longer * captureLongestSide;
  }
  pixels = std::trunc(pixels);
  if (!std::isfinite(pixels) || pixels < 1) return 1;
  return static_cast<int>(std::min(pixels, captureLongestSide));
}

}  // namespace

CaptureSize captureSize(const Rect& frame) {
  // s = min(1600 / longer, 1): only windows longer than 1,600 are scaled.
  double longer = std::max(frame.width, frame.height);
  return {requestedSide(frame.width, longer), requestedSide(frame.height, longer)};
}

bool withinPixelBudget(double width, double height) {
  return std::ceil(width) * std::ceil(height) * 4 <= static_cast<double>(windowPixelBudget);
}

Result<Json> capture(WindowControl& state, const Verified& target) {
  if (olderThan14(state.session.systemVersion())) {
    return problem(messages::captureTooOld);
  }
  // The one budget check, on the size the backend is about to read, before
  // anything is allocated (X allows 32,767 x 32,767 pixels, 4 GiB).
  bool refused = false;
  auto admit = [&refused](PixelSize size) {
    refused = !withinPixelBudget(size.width, size.height);
    return !refused;
  };
  const CaptureSize size = captureSize(target.window.frame);
  auto shot = state.windowCapture.captureWindow(target.window, admit);
  if (refused) return problem(messages::imageTooLarge);
  if (!shot) return shot.failure();
  Image image = state.imageEncoder.compose(shot.value(), size.width, size.height);
  shot.value() = WindowShot{};  // what holds the pixels is given back before encoding
  if (image.pixels.empty()) return problem(messages::imageNotScaled);
  auto jpeg = state.imageEncoder.encodeJpeg(image, captureCompressionFactor);
  if (!jpeg || jpeg->size() > captureByteLimit) return problem(messages::imageTooLarge);
  return Json{{"mediaType", "image/jpeg"},
              {"data", base64Encode(*jpeg)},
              {"width", image.width},
              {"height", image.height}};
}

}  // namespace kilvra::windowcontrol
