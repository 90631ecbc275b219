// window-control request lines, one after another against one state,
// through the fake desktop seeded with two windows and a selection. Every
// reply encodes, carries the request's string id and holds exactly one of
// "result" and "error"; a refused request posts nothing; typed text goes out
// in chunks of at most 20 UTF-16 units of whole characters that join back to
// the request's text.
#include <string>
#include <variant>
#include <vector>

#include "common/output.h"
#include "fuzz/fuzz_check.h"
#include "window-control/fakes/fake_desktop.h"
#include "window-control/logic/request_loop.h"
#include "window-control/logic/state.h"

using namespace kilvra;
using namespace kilvra::windowcontrol;

namespace {

constexpr std::int32_t pid = 100;

void seed(FakeDesktop& desktop, WindowControl& state) {
  desktop.applications = {RunningApplication{pid, true, 1000.5, "/usr/bin/xterm", "XTerm"},
                          RunningApplication{200, true, 2000.25, "/usr/bin/cat", "cat"}};
  desktop.windows = std::vector<PlatformWindow>{
      PlatformWindow{7, true, WindowOwner{pid, "XTerm"}, {100, 200, 800, 600}, "Terminal"},
      PlatformWindow{9, true, WindowOwner{200, "cat"}, {0, 0, 3000, 900}, "cat"}};
  desktop.accessible[pid] = std::vector<AccessibleWindow>{AccessibleWindow{55, Point{100, 200}, Point{800, 600}, "Terminal"}};
  desktop.accessible[200] = std::vector<AccessibleWindow>{AccessibleWindow{56, Point{0, 0}, Point{3000, 900}, "cat"}};
  desktop.pixelSize = PixelSize{4, 3};
  state.selected = SelectedWindow{7, pid, 1000.5, "generation-1"};
}

// A chunk's code points as the UTF-16 units chunks are measured in.
std::u16string utf16(const std::u32string& text) {
  std::u16string out;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::u16string typed(const std::vector<FakeDesktop::Posted>& posted, std::size_t from) {
  std::u16string text;
  for (std::size_t i = from; i < posted.size(); ++i) {
    const auto* key = std::get_if<KeyStroke>(&posted[i].event);
    // Strokes that carry text press no named key.
    if (!key || key->key) continue;
    FUZZ_CHECK(!key->text.empty());
    for (char32_t c : key->text) FUZZ_CHECK(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
    const std::u16string chunk = utf16(key->text);
    FUZZ_CHECK(chunk.size() <= 20);
    text += chunk;
  }
  return text;
}

void checkReply(const std::optional<Json>& request, const Json& reply, const FakeDesktop& desktop,
                std::size_t postedBefore) {
  FUZZ_CHECK(compactJson(reply).has_value());
  FUZZ_CHECK(reply.is_object());
  FUZZ_CHECK(reply.contains("result") != reply.contains("error"));
  if (reply.contains("error")) {
    FUZZ_CHECK(reply["error"].is_string() && !reply["error"].get<std::string>().empty());
    // The fake delivers every event, so no failure comes after a post.
    FUZZ_CHECK(desktop.posted.size() == postedBefore);
  }
  if (!request) {
    FUZZ_CHECK(!reply.contains("id"));
    return;
  }
  auto id = request->find("id");
  const std::string expected = id != request->end() && id->is_string() ? id->get<std::string>() : "";
  FUZZ_CHECK(reply.contains("id") && reply["id"] == expected);

  auto operation = request->find("operation");
  auto kind = request->find("kind");
  if (reply.contains("result") && operation != request->end() && *operation == "input" && kind != request->end() &&
      (*kind == "text" || *kind == "submit")) {
    const std::u16string sent = typed(desktop.posted, postedBefore);
    FUZZ_CHECK(sent == fuzz::utf16Of((*request)["text"].get<std::string>()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakeDesktop desktop;
  WindowControl state(desktop);
  seed(desktop, state);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Each line of the input is one request, answered in turn.
  kilvra::LineSplitter splitter(requestLineLimit);
  auto answer = [&](const LineSplitter::Line& line) {
    const std::size_t postedBefore = desktop.posted.size();
    auto request = readObjectLine(line, requestLineLimit);
    Json reply = request ? runRequest(state, *request) : invalidRequestReply();
    checkReply(request, reply, desktop, postedBefore);
  };
  while (!input.empty()) {
    if (auto line = splitter.push(input)) answer(*line);
  }
  if (auto line = splitter.finish()) answer(*line);
  return 0;
}
