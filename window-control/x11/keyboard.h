#pragma once

// Before Xlib, whose Status macro would rename the failure type.
#include "window-control/services/focus_input.h"

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/main_queue.h"
#include "window-control/x11/borrowed_keys.h"
#include "window-control/x11/spare_keys.h"
#include "window-control/x11/client_queue.h"
#include "window-control/x11/connection.h"

namespace kilvra::windowcontrol {

// Key strokes through XTest. Characters the keyboard map cannot produce are
// bound for a while to spare keycodes: keycodes that hold no symbol at all
// and are no modifier. Each shift level of a spare keycode is a slot of its
// own (the second typed with Shift; where the map has an ISO_Level3_Shift
// key and a four-level key type, the third and fourth with that key held,
// and Shift for the fourth), reused least recently first; all
// bindings a text needs are made in one XKB map change that is waited for
// until the server reports it. A client translates a key with the map it
// holds when it handles the event, so a keycode is bound anew only once the
// client that was sent its strokes has been seen to read them all and to
// have handled them (see client_queue.h and ReadWatch below); when
// that cannot be seen within `readDeadline`, typing stops and the bindings
// stay until the client has read (or the program ends). For the same reason
// a map change made by any other client while a request types ends its
// typing: strokes already sent may be read with the new map.
//
// The map is the whole desktop's, so borrowing is careful: every borrowed
// keycode is written down on the root window before it changes (see
// borrowed_keys.h), given back about `idleLifetime` after its last press once
// the client has read it, and by restore() when the program ends, and what a
// killed process left behind is repaired by the next one. Strokes go out in
// a neutral keyboard state (see keyboard_state.h), or not at all.
class X11Keyboard {
 public:
  // How long a client's queue must stay empty to count as read (the server
  // may still be writing to it at the first look).
  static constexpr std::chrono::milliseconds readHold{50};
  // The longest wait for a client to read its strokes before typing stops.
  static constexpr std::chrono::milliseconds readDeadline{2000};
  static constexpr std::chrono::milliseconds idleLifetime{1000};

  explicit X11Keyboard(X11Connection& connection);
  ~X11Keyboard();
  X11Keyboard(const X11Keyboard&) = delete;
  X11Keyboard& operator=(const X11Keyboard&) = delete;

  // Where the timer that gives idle bindings back runs (the main queue).
  void setScheduler(Scheduler& scheduler) { scheduler_ = &scheduler; }

  // Whether XTest can deliver key strokes on the current display.
  bool available();

  // The display is XWayland's, where a key held with the level-three key
  // reaches clients on its first two levels only: spare keycodes get two.
  void setXWayland() { xwayland_ = true; }

  // An input request begins: map changes made by other clients before now
  // are the map it reads; one made from now on ends its typing.
  void startRequest();

  // The program is ending: typing stops before its next batch of strokes
  // and nothing waits for clients any more. Safe from any thread.
  void end() { ending_ = true; }

  // Types the characters. `stillFocused` is asked while the server is
  // grabbed, right before each batch of strokes goes out; when it says no,
  // the rest is not typed and heldBack comes back. failed when the keyboard
  // cannot produce the characters exactly (a modifier held by the user, a
  // mapping change the server did not confirm, a map changed by another
  // client since the request began, a client that does not read its
  // strokes, the program ending); the batch that met the problem is not
  // sent, earlier ones may have gone out.
  Delivery type(const std::u32string& text, const std::function<bool()>& stillFocused);

  // One stroke of the key that produces `keysym` with the modifier keys held
  // around it (keysyms such as Control_L), released in reverse order; only
  // when `stillFocused` says yes while the server is grabbed (else heldBack).
  // failed, with nothing sent, when a modifier key is missing from the map
  // or the user holds a modifier that was not asked for.
  Delivery stroke(KeySym keysym, const std::vector<KeySym>& modifiers, const std::function<bool()>& stillFocused);

  // Puts every binding back; waits until `idleLifetime` has passed since the
  // last press first.
  void restore();

  // Puts back the bindings not pressed for `idle`, once `hold` has passed
  // since their last press and, with `waitForRead`, the clients sent the
  // presses have been seen to read them (otherwise nothing goes back now).
  void restoreIdle(std::chrono::milliseconds idle, std::chrono::milliseconds hold = {}, bool waitForRead = true);

  // Gives back the keycodes that processes which no longer run left borrowed.
  void repair();

 private:
  using Binding = SpareKey;
  using Changes = std::vector<std::pair<std::uint16_t, unsigned long>>;
  struct Key {
    KeyCode code = 0;
    bool shift = false;
    bool control = false;
    bool level3 = false;
  };

  // Takes up a new connection (perhaps to the same server).
  void adopt(Display* display);
  bool refresh(Display* display);
  bool readKeymap(Display* display);
  std::optional<Key> mapped(KeySym keysym) const;
  // The modifier bit a key sets, or 0 when it is no modifier.
  unsigned modifierMask(KeyCode code) const;
  std::vector<unsigned long> row(int code) const;
  // The symbol a level of a one-group key shows in the core map (NoSymbol past its row).
  KeySym symbolAt(int code, int level) const;
  // Binds the keysyms not yet bound (at most the pool size); false on failure.
  bool bind(Display* display, const std::vector<KeySym>& wanted);
  // Makes the changes (0: the keycode's own row back), recorded on the root window; false on failure.
  bool change(Display* display, const Changes& changes);
  // Writes the changed rows; `before` holds the rows to give back.
  void writeRows(Display* display, const Changes& changes, const std::vector<BorrowedKey>& before);
  // The row the server will show for a keycode once its slots hold what the pool says.
  std::vector<unsigned long> rowToBe(std::uint8_t code);
  bool waitUntilApplied(Display* display, const Changes& changes);
  void believeServer(const Changes& changes);
  std::vector<BorrowedKey> readRecord(Display* display);
  void writeRecord(Display* display, const std::vector<BorrowedKey>& record);
  // The record with this process's entries replaced by the keycodes in
  // `ours`, each with the rows `boundRows` says it may hold.
  std::vector<BorrowedKey> withOurs(
      const std::vector<BorrowedKey>& record, const std::set<std::uint8_t>& ours,
      const std::function<std::vector<std::vector<unsigned long>>(std::uint8_t)>& boundRows) const;
  // Drops this process's entries for keycodes it no longer holds.
  void forgetReturned(Display* display);
  std::set<std::uint8_t> boundCodes() const;
  // Repairs under the caller's server grab; the record as it stands afterwards.
  std::vector<BorrowedKey> repairGrabbed(Display* display);
  bool runs(const KeyOwner& owner) const;
  // Sends `strokes` in a neutral keyboard state under a server grab;
  // `borrowed`: some press a borrowed keycode, whose client is then watched.
  Delivery send(Display* display, unsigned ownMods, bool borrowed, const std::function<bool()>& stillFocused,
                const std::function<void()>& strokes);
  void press(Display* display, const Key& key);
  // Notes a press of the slot that holds `keysym`, if any: its client may not have read it yet.
  void notePress(KeySym keysym, std::chrono::steady_clock::time_point when);
  Binding* bindingOf(KeySym keysym);
  Binding* bindingAt(std::uint16_t slot);
  void scheduleRestore();
  // The process that names itself the owner of the window with the
  // keyboard focus (0 when none does), and its connections to the server.
  pid_t focusedPid(Display* display);
  const std::optional<ClientQueue>& queueOf(Display* display, pid_t pid);
  // Notes that the client with the keyboard focus has been sent strokes.
  void noteRecipient(Display* display);
  // Waits, at most readDeadline, until the client with the keyboard focus
  // has read the map change just made, when it holds several connections
  // to the server; false when it has not (or the program ends).
  bool waitForMapRead(Display* display);
  // One look at the clients sent strokes: those seen to have read them all
  // are done with. Whether none is left, and so no slot is unread. A client
  // that cannot be asked is done with only when `givingBack`, idleLifetime
  // after its strokes: a keycode given back types nothing, where one bound
  // anew types another character.
  bool readersDone(bool givingBack);
  // Waits, at most readDeadline, until the clients sent strokes have read
  // them all; false when they have not (or cannot be asked, or the program ends).
  bool waitForReaders(Display* display);
  // Grabs and ungrabs the server around changes of the map, noting the
  // requests in between as this process's own.
  void grab(Display* display);
  void ungrab(Display* display);
  // Takes the notifications of map changes that have arrived (the caller
  // has made a round trip) and notes whether another client made one.
  void noteMapChanges(Display* display);

  X11Connection& connection_;
  Scheduler* scheduler_ = nullptr;
  std::optional<Scheduler::TimerId> timer_;
  KeyOwner owner_;
  Display* display_ = nullptr;  // the display the state below describes
  bool xtest_ = false;
  int minCode_ = 0;
  int maxCode_ = 0;
  int width_ = 0;                  // keysyms per keycode
  std::vector<unsigned long> keymap_;  // as read at the last refresh
  std::vector<unsigned> modifiers_;    // the modifier bit of each keycode from minCode_ on, 0 for none
  std::vector<Binding> pool_;
  std::set<std::uint8_t> othersCodes_;  // keycodes other processes have borrowed
  KeyCode shiftCode_ = 0;
  KeyCode controlCode_ = 0;
  KeyCode level3Code_ = 0;  // the ISO_Level3_Shift key; 0: spare keycodes have two levels
  int fourLevelType_ = -1;  // the key type that gives a spare keycode four levels
  std::vector<unsigned long> typesReadWith_;  // the map as it was when the types were read
  unsigned typesLevel3_ = 0;                   // and the level-three modifier then
  // Whether a client has read what it was sent and handled it: its queue
  // empty at two looks readHold apart and at every look between (the server
  // may still have been writing at the first), and at the last two of them
  // every thread of the client asleep with no turn on a processor between
  // them. A client handles what it has read one event after another, and
  // toolkits wait for more only once they have handled what they hold; a
  // client that was put aside, stopped or is still at work with events read
  // is not asleep, however long that lasts. A queue that has gone has no
  // reader left.
  struct ReadWatch {
    bool seenEmpty = false;
    std::chrono::steady_clock::time_point emptySince{};
    std::optional<ClientQueue::Activity> asleep;  // the first of the looks that found it asleep since
    std::chrono::steady_clock::time_point asleepSince{};
    bool read(std::optional<std::uint64_t> pending, const std::optional<ClientQueue::Activity>& activity,
              std::chrono::steady_clock::time_point now);
    bool read(const ClientQueue& queue, std::chrono::steady_clock::time_point now);
  };
  // Clients sent strokes that may not have read them yet.
  struct Recipient {
    pid_t pid = 0;
    std::optional<ClientQueue> queue;  // nothing: cannot be asked
    std::chrono::steady_clock::time_point sent{};
    ReadWatch watch;
  };
  std::vector<Recipient> recipients_;
  // The slots pressed since every client sent strokes was last seen to have
  // read them all: only these wait for the clients before they are bound anew.
  std::set<std::uint16_t> unreadSlots_;
  std::optional<ClientQueue> lastQueue_;  // the last client's sockets, found once a request
  int xkbEvent_ = -1;                      // the first XKB event code; -1 without XKB
  unsigned long grabbedAt_ = 0;            // the first request of the grab that is on
  // The requests (first, end) made under this process's own grabs since the
  // notifications were last looked at: changes made by them are its own.
  std::vector<std::pair<unsigned long, unsigned long>> ownRequests_;
  bool changedByOthers_ = false;  // another client changed the map since the request began
  bool xkbRowsTaken_ = true;      // the server has not refused an XKB map change on this connection
  bool xwayland_ = false;         // the display is XWayland's (setXWayland)
  std::atomic<bool> ending_{false};
};

}  // namespace kilvra::windowcontrol
