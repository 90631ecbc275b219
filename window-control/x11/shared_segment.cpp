#include "window-control/x11/shared_segment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace kilvra::windowcontrol {

SharedSegment::~SharedSegment() { release(); }

void SharedSegment::release() {
  // A lost connection cannot be told to detach; the server lets go of the
  // segment when the connection closes.
  if (attached_ && display_) {
    XShmDetach(display_, &info_);
    XFlush(display_);
  }
  if (info_.shmaddr) shmdt(info_.shmaddr);
  info_ = XShmSegmentInfo{};
  size_ = 0;
  attached_ = false;
  display_ = nullptr;
}

XShmSegmentInfo* SharedSegment::reserve(X11Connection& connection, Display* display, std::size_t bytes) {
  if (display != display_ || connection.lost()) {
    attached_ = false;  // the display it was attached to is gone
    release();
  }
  if (attached_ && size_ >= bytes) return &info_;
  release();
  if (!XShmQueryExtension(display)) return nullptr;
  info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (info_.shmid < 0) return nullptr;
  void* address = shmat(info_.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(info_.shmid, IPC_RMID, nullptr);
    info_ = XShmSegmentInfo{};
    return nullptr;
  }
  info_.shmaddr = static_cast<char*>(address);
  info_.readOnly = False;
  display_ = display;
  size_ = bytes;
  {
    // A server on another machine cannot attach the segment; that is not an
    // error of the capture, the pixels then come through the socket.
    X11Connection::ErrorTrap trap(connection);
    XShmAttach(display, &info_);
    attached_ = !trap.failed();
  }
  // Marked for removal at once: it disappears when both sides detach, even
  // if this process dies first.
  shmctl(info_.shmid, IPC_RMID, nullptr);
  if (!attached_) {
    release();
    return nullptr;
  }
  return &info_;
}

}  // namespace kilvra::windowcontrol
