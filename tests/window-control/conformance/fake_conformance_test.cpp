// The conformance cases through the logic on the scripted fakes: a
// simulated desktop whose windows record what reaches them as a terminal
// would, so the same cases that drive a real backend pass here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "common/utf8.h"
#include "tests/window-control/conformance/cases.h"
#include "window-control/fakes/fake_desktop.h"
#include "window-control/linux/image_encoder.h"
#include "window-control/logic/request_loop.h"

namespace kilvra::testing {
namespace {

using namespace windowcontrol;

inline const char* const coveredCaptureUnmet = "This desktop cannot capture a window that another window covers.";

// What a terminal in raw mode receives for a named key with modifiers.
std::string terminalBytes(NamedKey key, const Modifiers& modifiers) {
  switch (key) {
    case NamedKey::enter: return "\r";
    case NamedKey::tab: return "\t";
    case NamedKey::escape: return "\x1b";
    case NamedKey::backspace: return "\x7f";
    case NamedKey::forwardDelete: return "\x1b[3~";
    case NamedKey::arrowLeft: return "\x1b[D";
    case NamedKey::arrowRight: return "\x1b[C";
    case NamedKey::arrowDown: return "\x1b[B";
    case NamedKey::arrowUp: return "\x1b[A";
    case NamedKey::home: return "\x1b[H";
    case NamedKey::end: return "\x1b[F";
    case NamedKey::pageUp: return "\x1b[5~";
    case NamedKey::pageDown: return "\x1b[6~";
    default: break;
  }
  const char letter = key == NamedKey::c ? 'c' : key == NamedKey::d ? 'd' : key == NamedKey::z ? 'z' : 'a';
  if (modifiers.contains(Modifier::control)) return std::string(1, static_cast<char>(letter - 'a' + 1));
  if (modifiers.contains(Modifier::shift)) return std::string(1, static_cast<char>(letter - 'a' + 'A'));
  return std::string(1, letter);
}

// The fakes as a desktop. Without `coveredCapture` it stands for a desktop
// that can only copy what is on screen (as sway's screencopy does): it lists
// that case as unmet, and its capture of a covered window fails with its
// own error, which the host gets unchanged.
template <bool coveredCapture>
class FakeHarness final : public DesktopHarness {
 public:
  static void startEnvironment() {}
  static void stopEnvironment() {}

  FakeHarness() { desktop.windows = std::vector<PlatformWindow>{}; }

  Json ask(Json request) override {
    Json reply = runRequest(state, request);
    deliverPosted();
    return reply;
  }

  void open(const std::string& title, TargetKind, std::uint32_t colour) override {
    Target target;
    target.windowId = static_cast<std::uint32_t>(100 + targets_.size());
    target.pid = static_cast<std::int32_t>(5000 + targets_.size());
    const double offset = 20.0 * static_cast<double>(targets_.size());
    const Rect frame{20 + offset, 40 + offset, 484, 316};
    // Front-most first: a new window opens on top and takes the focus.
    desktop.windows.value().insert(desktop.windows.value().begin(),
                                   PlatformWindow{target.windowId, true, WindowOwner{target.pid, "FakeTerm"}, frame, title});
    desktop.applications.push_back(
        RunningApplication{target.pid, true, 1700000000.5 + target.pid, "/usr/share/applications/fake-term.desktop", "Fake Terminal"});
    desktop.accessible[target.pid] = std::vector<AccessibleWindow>{
        AccessibleWindow{target.windowId, Point{frame.x, frame.y}, Point{frame.width, frame.height}, title}};
    desktop.colours[target.windowId] = colour;
    desktop.lastFocusRequest = target.windowId;
    targets_[title] = target;
  }

  void close(const std::string& title) override {
    const Target& target = targets_.at(title);
    std::erase_if(desktop.windows.value(), [&](const PlatformWindow& w) { return w.windowId == target.windowId; });
    desktop.accessible.erase(target.pid);
  }

  void cover(const std::string& title, std::uint32_t colour) override {
    PlatformWindow covered = *std::find_if(desktop.windows.value().begin(), desktop.windows.value().end(),
                                           [&](const PlatformWindow& w) { return w.title == title; });
    covered.windowId = 900;
    covered.owner = WindowOwner{4900, "Cover"};
    covered.title = title + " cover";
    desktop.windows.value().insert(desktop.windows.value().begin(), covered);
    desktop.colours[900] = colour;
    if (!coveredCapture) desktop.failure = Failure{"fake", 1, coveredCaptureUnmet};
  }

  std::map<std::string, std::string> unmet() const override {
    if (coveredCapture) return {};
    return {{"capture of a covered window", coveredCaptureUnmet}};
  }

  std::string received(const std::string& title, std::size_t) override { return targets_.at(title).bytes; }

  std::vector<PointerReport> pointerReports(const std::string& title, std::size_t) override {
    return targets_.at(title).reports;
  }

  void lock(bool locked) override { desktop.isLocked = locked; }
  // The fakes type any character on any layout.
  void useLayout(const std::string&) override {}

  FakeDesktop desktop;
  LinuxImageEncoder encoder;
  WindowControl state{DesktopServices{desktop, desktop, desktop, desktop, encoder}};

 private:
  struct Target {
    std::uint32_t windowId = 0;
    std::int32_t pid = 0;
    std::string bytes;
    std::vector<PointerReport> reports;
  };

  // Hands what the logic posted to the windows it was aimed at.
  void deliverPosted() {
    for (; delivered_ < desktop.posted.size(); ++delivered_) {
      const auto& posted = desktop.posted[delivered_];
      auto target = std::find_if(targets_.begin(), targets_.end(),
                                 [&](const auto& entry) { return entry.second.windowId == posted.window; });
      if (target == targets_.end()) continue;
      Target& to = target->second;
      if (const auto* stroke = std::get_if<KeyStroke>(&posted.event)) {
        if (stroke->key) {
          to.bytes += terminalBytes(*stroke->key, stroke->modifiers);
        } else {
          // A line feed is typed as Return, which a raw terminal reads as a carriage return.
          for (char32_t c : stroke->text) utf8::append(to.bytes, c == U'\n' ? U'\r' : c);
        }
      } else if (const auto* click = std::get_if<FakeDesktop::Click>(&posted.event)) {
        to.reports.push_back({PointerReport::Kind::press, click->location.fraction.x, click->location.fraction.y});
        to.reports.push_back({PointerReport::Kind::release, click->location.fraction.x, click->location.fraction.y});
      } else if (const auto* scroll = std::get_if<FakeDesktop::Scroll>(&posted.event)) {
        const auto kind = scroll->delta > 0 ? PointerReport::Kind::wheelUp : PointerReport::Kind::wheelDown;
        to.reports.push_back({kind, scroll->location.fraction.x, scroll->location.fraction.y});
      }
    }
  }

  std::map<std::string, Target> targets_;
  std::size_t delivered_ = 0;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Fake, Conformance, ::testing::Types<FakeHarness<true>>);
INSTANTIATE_TYPED_TEST_SUITE_P(FakeWithoutCoveredCapture, Conformance, ::testing::Types<FakeHarness<false>>);

}  // namespace kilvra::testing
