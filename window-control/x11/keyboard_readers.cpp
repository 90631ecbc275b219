// X11Keyboard's watch on the clients it sent strokes: whether they have read
// them all (see client_queue.h), before a keycode they may still translate
// changes.
#include "window-control/x11/keyboard.h"

#include <algorithm>
#include <thread>

#include "window-control/x11/keyboard_slots.h"
#include "window-control/x11/properties.h"

namespace kilvra::windowcontrol {

using namespace keyboard;

bool X11Keyboard::pauseUntil(Clock::time_point until) const {
  while (Clock::now() < until) {
    if (ending_) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(until - Clock::now(), std::chrono::milliseconds(5)));
  }
  return !ending_;
}

void X11Keyboard::noteRecipient(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The pid the client names only chooses whose socket is watched: a false
  // one can only leave a binding in place longer.
  pid_t pid = 0;
  if (focus != None && focus != PointerRoot) {
    if (Window client = clientWindowOf(connection_, display, focus)) {
      pid = static_cast<pid_t>(readCardinal(display, client, connection_.atom("_NET_WM_PID")).value_or(0));
    }
  }
  const auto now = Clock::now();
  for (auto& recipient : recipients_) {
    if (recipient.pid == pid) {
      recipient.sent = now;
      recipient.seenEmpty = false;
      return;
    }
  }
  if (!lastQueue_ || lastQueue_->pid() != pid) lastQueue_ = ClientQueue::find(ConnectionNumber(display), pid);
  recipients_.push_back(Recipient{pid, lastQueue_, now, false});
}

bool X11Keyboard::readersDone(bool givingBack) {
  const auto now = Clock::now();
  for (auto recipient = recipients_.begin(); recipient != recipients_.end();) {
    if (!recipient->queue) {
      const bool done = givingBack && recipient->sent + idleLifetime <= now;
      recipient = done ? recipients_.erase(recipient) : recipient + 1;
      continue;
    }
    // Empty at two looks readHold apart: the server may still have been
    // writing the last strokes at the first, and the client translates what
    // it has read one event after another. A socket that has gone has no
    // reader left to translate anything.
    const auto pending = recipient->queue->pending();
    if (!pending || *pending == 0) {
      if (!pending || (recipient->seenEmpty && now - recipient->emptySince >= readHold)) {
        recipient = recipients_.erase(recipient);
        continue;
      }
      if (!recipient->seenEmpty) {
        recipient->seenEmpty = true;
        recipient->emptySince = now;
      }
    } else {
      recipient->seenEmpty = false;
    }
    ++recipient;
  }
  return recipients_.empty();
}

bool X11Keyboard::waitForReaders(Display* display) {
  if (recipients_.empty()) return true;
  // The server writes a client's events out together with the replies of a
  // round, and may not have finished the last strokes' round when the reply
  // to their sync came: one more round trip makes sure it has.
  XSync(display, False);
  const auto deadline = Clock::now() + readDeadline;
  for (;;) {
    if (readersDone(false)) return true;
    const bool unaskable = std::any_of(recipients_.begin(), recipients_.end(),
                                       [](const Recipient& recipient) { return !recipient.queue; });
    if (unaskable || ending_ || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace kilvra::windowcontrol
