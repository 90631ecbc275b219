// The input method's answers to window-control, and who may ask.
#include "window-control/kde/input_method/requests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kilvra::inputmethod {
namespace {

using Json = nlohmann::json;

// A text field whose answers the test sets through isActive and next. It records each text it is
// handed, whatever outcome it then reports.
class ScriptedField final : public TextField {
 public:
  bool isActive = true;
  Outcome next = Outcome::committed;
  std::vector<std::string> commits;

  bool active() override { return isActive; }
  Outcome commit(const std::string& text) override {
    commits.push_back(text);
    return next;
  }
};

// A line over the limit carries no text, only the flag, so the answer has to come from the flag.
Json ask(TextField& field, const std::string& line, bool overLimit = false) {
  return Json::parse(answer(field, LineSplitter::Line{overLimit ? "" : line, overLimit}));
}

TEST(InputMethodRequests, StateAndCommitAreAnsweredAsTheFieldStands) {
  ScriptedField field;
  EXPECT_EQ(ask(field, R"({"request":"state"})"), (Json{{"active", true}}));
  field.isActive = false;
  EXPECT_EQ(ask(field, R"({"request":"state"})"), (Json{{"active", false}}));

  const std::pair<Outcome, const char*> outcomes[] = {
      {Outcome::committed, "committed"}, {Outcome::inactive, "inactive"}, {Outcome::unknown, "unknown"}};
  // The field is still inactive from the check above, yet each commit reaches it: answer() passes
  // on the outcome of commit() and does not ask active() first.
  for (auto [outcome, name] : outcomes) {
    field.next = outcome;
    EXPECT_EQ(ask(field, R"({"request":"commit","text":"Grüße 你好 👩‍💻"})"), (Json{{"outcome", name}}));
  }
  EXPECT_EQ(field.commits, std::vector<std::string>(3, "Grüße 你好 👩‍💻"));
}

TEST(InputMethodRequests, AnythingElseIsRefusedAndNothingIsCommitted) {
  ScriptedField field;
  const std::string refused[] = {
      "",
      "not json",
      "[1,2]",
      R"({"request":"type","text":"a"})",
      R"({"request":"commit"})",
      R"({"request":"commit","text":""})",
      R"({"request":"commit","text":7})",
      R"({"request":"commit","text":"a\u0000b"})",
      R"({"request":["commit"]})",
  };
  for (const std::string& line : refused) {
    EXPECT_EQ(ask(field, line), (Json{{"error", "unknown request"}})) << line;
  }
  EXPECT_EQ(ask(field, "", true), (Json{{"error", "unknown request"}}));
  EXPECT_TRUE(field.commits.empty());
}

TEST(InputMethodRequests, OnlyTheAllowedProgramOfThisUserMayAsk) {
  // A real process is needed, as the check looks up which program a pid runs.
  pid_t child = ::fork();
  if (child == 0) {
    ::execl("/bin/sleep", "sleep", "10", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(child, 0);
  // The child runs sleep once it has replaced itself.
  std::string sleepPath = std::filesystem::canonical("/bin/sleep").string();
  // Until exec has happened the child still runs the test's own program. Up to 200 tries 5 ms
  // apart give it about a second.
  for (int tries = 0; tries < 200 && !callerAllowed(child, ::getuid(), ::getuid(), sleepPath); ++tries) ::usleep(5000);
  EXPECT_TRUE(callerAllowed(child, ::getuid(), ::getuid(), sleepPath));
  // From here each call changes one argument of the accepted one: the program, the caller's user,
  // then the pid.
  EXPECT_FALSE(callerAllowed(child, ::getuid(), ::getuid(), "/usr/lib/x86_64-linux-gnu/libexec/kilvra/window-control"));
  EXPECT_FALSE(callerAllowed(child, ::getuid() + 1, ::getuid(), sleepPath));
  EXPECT_FALSE(callerAllowed(0, ::getuid(), ::getuid(), sleepPath));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The child has been reaped, so its pid no longer leads to a program and the same arguments are
  // refused.
  EXPECT_FALSE(callerAllowed(child, ::getuid(), ::getuid(), sleepPath));
}

TEST(InputMethodRequests, TheAllowedProgramIsWindowControlBesideTheInputMethod) {
  // An array and not a literal, because mkdtemp writes the chosen name over the X's.
  char pattern[] = "/tmp/kilvra-im-test-XXXXXX";
  ASSERT_TRUE(::mkdtemp(pattern));
  const std::filesystem::path folder(pattern);
  EXPECT_FALSE(windowControlBeside((folder / "kilvra-input-method").string()));
  std::filesystem::create_directories(folder / "bin");
  ::close(::creat((folder / "bin/kilvra-input-method").c_str(), 0755));
  // The input method exists now, but window-control beside it does not.
  EXPECT_FALSE(windowControlBeside((folder / "bin/kilvra-input-method").string()));
  ::close(::creat((folder / "bin/window-control").c_str(), 0755));
  // Followed through links, as /proc shows a running program's path.
  std::filesystem::create_symlink(folder / "bin/kilvra-input-method", folder / "link");
  // The link lies one folder above bin, where there is no window-control, so only the link's
  // target can lead to this path.
  EXPECT_EQ(windowControlBeside((folder / "link").string()), (folder / "bin/window-control").string());
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kilvra::inputmethod
