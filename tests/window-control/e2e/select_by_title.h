#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kilvra::testing {

// Lists the windows through `ask` (a request in, its reply out) and selects
// the one titled `title`; its generation, or "" with a failure when no
// window has that title.
template <typename Ask>
std::string selectByTitle(Ask&& ask, const std::string& title) {
  using Json = nlohmann::json;
  Json listed = ask(Json{{"operation", "list"}});
  for (const auto& window : listed["result"]["windows"]) {
    if (window.value("title", "") != title) continue;
    Json selected = ask(Json{{"operation", "select"}, {"windowId", window["windowId"]}, {"pid", window["pid"]},
                             {"launched", window["launched"]}});
    return selected["result"].value("generation", "");
  }
  ADD_FAILURE() << "no window " << title << " in " << listed.dump();
  return "";
}

}  // namespace kilvra::testing
