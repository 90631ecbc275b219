/*
 * Drives a window-control process with one line of JSON per request on its input and one per reply
 * on its output. Requests go through ask(), which waits for each reply before returning; select()
 * yields the generation that input() has to pass along, and finish() comes last because it closes
 * the process's input.
 */
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/child_process.h"
#include "tests/window-control/kde/kwin_session.h"

namespace kilvra::testing {

// window-control as the host starts it on this session.
class HostRun {
 public:
  HostRun(const KWinSession& session, const std::string& program = programPath("window-control"))
      : process_({program}, ChildProcess::Options{session.environment(), {}, {}}) {}

  using Json = nlohmann::json;

  Json ask(Json request) {
    request["id"] = std::to_string(++requests_);
    // The ids count up from "1", so a late reply to an earlier request shows as a mismatch.
    process_.writeLine(request.dump());
    auto line = process_.readLine(std::chrono::seconds(15));
    EXPECT_TRUE(line) << "no reply to " << request.dump();
    Json reply = Json::parse(line.value_or("{}"), nullptr, false);
    EXPECT_EQ(reply.value("id", ""), request["id"].get<std::string>()) << line.value_or("");
    return reply;
  }

  std::string select(const std::string& title) {
    Json listed = ask({{"operation", "list"}});
    for (const auto& window : listed["result"]["windows"]) {
      // The first window with this title wins, so titles should be unique within a session.
      if (window.value("title", "") != title) continue;
      return ask({{"operation", "select"}, {"windowId", window["windowId"]}, {"pid", window["pid"]},
                  {"launched", window["launched"]}})["result"]
          .value("generation", "");
    }
    ADD_FAILURE() << "no window " << title << " in " << listed.dump();
    return "";
  }

  Json input(const std::string& generation, Json request) {
    request["operation"] = "input";
    request["generation"] = generation;
    return ask(std::move(request));
  }

  pid_t pid() const { return process_.pid(); }

  void finish() {
    process_.closeInput();
    // Closing the input must be enough to end the process, with status 0 and nothing on its error
    // output.
    EXPECT_EQ(process_.wait(std::chrono::seconds(10)), 0);
    EXPECT_EQ(process_.errorOutput(), "");
  }

 private:
  ChildProcess process_;
  int requests_ = 0;
};

}  // namespace kilvra::testing
