#pragma once

#include <X11/Xlib.h>
#include <map>
#include <string>

namespace kilvra::windowcontrol {

// The one connection to the X server, shared by every X11 service of the
// program. It never lets Xlib write to standard error or end the process:
// protocol errors are caught by ErrorTrap, and a lost connection makes the
// current request fail and is opened afresh on the next use.
class X11Connection {
 public:
  X11Connection();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // The display, opened on first use and again after the connection was
  // lost; null when no display can be opened.
  Display* display();
  bool lost() const { return lost_; }

  // Takes every event that has arrived, so that none piles up; keyboard
  // mapping changes refresh Xlib's copy of the map.
  void drainEvents();

  // An interned atom of the current display (cached per connection).
  Atom atom(const char* name);

  // Catches the protocol errors of the requests made while it lives. Traps
  // nest: an inner trap catches the errors of the requests made while it
  // lives, and the outer one keeps those of the requests before and after.
  // failed() syncs with the server first, so every earlier request has been
  // answered by the time it reports.
  class ErrorTrap {
   public:
    explicit ErrorTrap(X11Connection& connection);
    ~ErrorTrap();
    bool failed();
    // The X error text (XGetErrorText) of the first error caught, or a fixed
    // sentence when the connection was lost.
    std::string description();

   private:
    X11Connection& connection_;
    ErrorTrap* outer_;
    bool outerCaught_ = false;  // what the trap around this one had caught when this one began
    unsigned char outerCode_ = 0;
  };

 private:
  friend class ErrorTrap;
  static int onError(Display* display, XErrorEvent* event);
  static int onIoError(Display* display);
  static int onMissingExtension(Display* display, const char* extension, const char* reason);
  static void onIoErrorExit(Display* display, void* self);

  Display* display_ = nullptr;
  bool lost_ = false;
  std::map<std::string, Atom> atoms_;
};

}  // namespace kilvra::windowcontrol
