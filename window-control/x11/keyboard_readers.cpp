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

pid_t X11Keyboard::focusedPid(Display* display) {
  X11Connection::ErrorTrap trap(connection_);
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  // The pid the client names only chooses whose sockets are watched: a
  // false one can only leave a binding in place longer.
  pid_t pid = 0;
  if (focus != None && focus != PointerRoot) {
    if (Window client = clientWindowOf(connection_, display, focus)) {
      pid = static_cast<pid_t>(readCardinal(display, client, connection_.atom("_NET_WM_PID")).value_or(0));
    }
  }
  return pid;
}

const std::optional<ClientQueue>& X11Keyboard::queueOf(Display* display, pid_t pid) {
  if (!lastQueue_ || lastQueue_->pid() != pid) lastQueue_ = ClientQueue::find(ConnectionNumber(display), pid);
  return lastQueue_;
}

void X11Keyboard::noteRecipient(Display* display) {
  const pid_t pid = focusedPid(display);
  const auto now = Clock::now();
  for (auto& recipient : recipients_) {
    if (recipient.pid == pid) {
      recipient.sent = now;
      recipient.watch = ReadWatch{};
      return;
    }
  }
  recipients_.push_back(Recipient{pid, queueOf(display, pid), now, ReadWatch{}});
}

bool X11Keyboard::ReadWatch::read(std::optional<std::uint64_t> pending, const std::optional<ClientQueue::Activity>& activity,
                                  Clock::time_point now) {
  if (!pending) return true;
  if (*pending != 0) {
    seenEmpty = false;
    asleep.reset();
    return false;
  }
  if (!seenEmpty) {
    seenEmpty = true;
    emptySince = now;
  }
  if (!activity || !activity->asleep) {
    asleep.reset();
    return false;
  }
  if (!asleep || asleep->mark != activity->mark) {
    asleep = activity;
    asleepSince = now;
    return false;
  }
  return now - emptySince >= readHold && now > asleepSince;
}

bool X11Keyboard::ReadWatch::read(const ClientQueue& queue, Clock::time_point now) {
  // The queue first: what arrives after it was looked at wakes the client
  // before its threads are.
  const auto pending = queue.pending();
  return read(pending, pending ? queue.activity() : std::nullopt, now);
}

bool X11Keyboard::readersDone(bool givingBack) {
  const auto now = Clock::now();
  for (auto recipient = recipients_.begin(); recipient != recipients_.end();) {
    if (!recipient->queue) {
      const bool done = givingBack && recipient->sent + idleLifetime <= now;
      recipient = done ? recipients_.erase(recipient) : recipient + 1;
      continue;
    }
    recipient = recipient->watch.read(*recipient->queue, now) ? recipients_.erase(recipient) : recipient + 1;
  }
  if (!recipients_.empty()) return false;
  unreadSlots_.clear();
  return true;
}

bool X11Keyboard::waitForMapRead(Display* display) {
  // A client reads the notification of a map change before the strokes sent
  // after it when both come over one connection. One with several may learn
  // of the change on another connection than its keys come in on (Chromium
  // can hand keys to GTK's input method, whose map GTK keeps up to date on
  // a connection of its own), take in the strokes first and translate a
  // rebound key with the symbol it had: it is given the time to read the
  // change on every connection first. One that cannot be asked is typed
  // into as before.
  const auto& queue = queueOf(display, focusedPid(display));
  if (!queue || queue->connections() < 2) return true;
  XSync(display, False);
  const auto deadline = Clock::now() + readDeadline;
  ReadWatch watch;
  for (;;) {
    if (watch.read(*queue, Clock::now())) return true;
    if (ending_ || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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
