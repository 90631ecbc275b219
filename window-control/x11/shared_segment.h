#pragma once

#include "window-control/x11/connection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>
#include <cstddef>

namespace kilvra::windowcontrol {

// One shared-memory segment attached to the X server, kept from one capture
// to the next: the server fills a fresh segment page by page, which costs
// more than the copy itself, so it is replaced only when a larger window
// needs more room or the connection changed.
class SharedSegment {
 public:
  SharedSegment() = default;
  ~SharedSegment();
  SharedSegment(const SharedSegment&) = delete;
  SharedSegment& operator=(const SharedSegment&) = delete;

  // The segment, with room for at least `bytes`, attached to `display`;
  // null when the server cannot attach one (a remote display).
  XShmSegmentInfo* reserve(X11Connection& connection, Display* display, std::size_t bytes);
  void release();
  std::size_t size() const { return size_; }

 private:
  Display* display_ = nullptr;
  XShmSegmentInfo info_{};
  std::size_t size_ = 0;
  bool attached_ = false;
};

}  // namespace kilvra::windowcontrol
