/*
 * Plays capture and encoding without a desktop: captureWindow puts the size through admission,
 * fills a buffer with one colour and hands it over in a shot; the encoder notes what it was asked
 * and answers with an image of the scripted size or a scripted JPEG.
 */
#include "window-control/fakes/fake_window_capture.h"

namespace kilvra::windowcontrol {

Result<WindowShot> FakeWindowCapture::captureWindow(const PlatformWindow& window, const PixelAdmission& admit) {
  record("captureWindow");
  if (failure) return *failure;
  const PixelSize size = pixelSize.value_or(
      PixelSize{static_cast<int>(window.frame.width), static_cast<int>(window.frame.height)});
  // A refusal returns before `reads` goes up and before a buffer exists.
  if (!admit(size)) return Failure{"fake", 1, "refused"};
  ++reads;
  // Pixels for sizes a test could look at; the budget cases (up to 256 MiB)
  // hand over no memory, which the fake encoder never reads.
  const std::size_t count = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
  auto colour = colours.find(window.windowId);
  // 2048 x 2048 is exactly 2^22 pixels and is still filled; 2049 x 2048 gets an empty vector and
  // so a null pointer, though the view still states the full size.
  auto pixels = std::make_shared<std::vector<std::uint32_t>>(count <= (std::size_t{1} << 22) ? count : 0,
                                                             colour == colours.end() ? 0u : colour->second);
  WindowShot shot;
  shot.pixels = PixelView{pixels->empty() ? nullptr : pixels->data(), size.width, size.height, size.width * 4, false};
  // The view is a bare pointer into the vector; the holder shares ownership so that it stays valid
  // after the return.
  shot.holder = pixels;
  shot.pointer = pointer;
  return shot;
}

void FakeWindowCapture::releaseCaptures(std::optional<std::uint32_t> selectedWindow) {
  record("releaseCaptures");
  releasedCaptures.push_back(selectedWindow);
}

Image FakeImageEncoder::compose(const WindowShot& shot, int width, int height) {
  record("compose");
  lastComposeWidth = width;
  lastComposeHeight = height;
  lastShotSize = PixelSize{shot.pixels.width, shot.pixels.height};
  lastPointer = shot.pointer;
  const PixelSize size = composedSize.value_or(PixelSize{width, height});
  Image image{size.width, size.height, size.width * 4, {}};
  image.pixels.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4);
  return image;
}

std::optional<std::vector<std::uint8_t>> FakeImageEncoder::encodeJpeg(const Image&, double compressionFactor) {
  record("encodeJpeg");
  lastCompressionFactor = compressionFactor;
  return jpeg;
}

}  // namespace kilvra::windowcontrol
