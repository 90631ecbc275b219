#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace kilvra::windowcontrol {

struct SystemVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

// Values of the console session's description; only booleans are meaningful.
using SessionValue = std::variant<bool, std::int64_t, std::string>;
using SessionDictionary = std::map<std::string, SessionValue>;
inline constexpr const char* screenIsLockedKey = "CGSSessionScreenIsLocked";

// The user's session as window-control sees it: the two consents it needs,
// whether the screen is locked, and the system it runs on. Abstract so that
// the permission and lock rules run against FakeSession in unit tests; on
// X11 it is X11Session. Every answer is read afresh on each call, on the
// main thread.
class Session {
 public:
  virtual ~Session() = default;

  virtual SystemVersion systemVersion() = 0;
  // This process, whose own windows are never offered.
  virtual std::int32_t ownProcessId() = 0;
  // Whether window contents can be read (screen recording consent).
  virtual bool screenCaptureGranted() = 0;
  // Asks the user for that consent; may do nothing where nothing can prompt.
  virtual void requestScreenCapture() = 0;
  // Whether input can be delivered to other applications (accessibility consent).
  virtual bool accessibilityGranted() = 0;
  virtual void requestAccessibility() = 0;
  // The session's description (screenIsLockedKey says whether it is locked);
  // nothing when the session cannot be reached.
  virtual std::optional<SessionDictionary> sessionDictionary() = 0;
};

}  // namespace kilvra::windowcontrol
