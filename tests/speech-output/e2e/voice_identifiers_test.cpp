// Voice identifiers a confused or compromised host might send: only an
// identifier that "--voices" lists is ever used, and every other one is
// answered at once, before any engine sees it.
#include <filesystem>
#include <set>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/uuid.h"
#include "tests/speech-output/e2e/program.h"

namespace kilvra::speech {
namespace {

const Json unavailable = Json{{"status", "ended"}, {"problem", "That installed voice is unavailable."}};
const Json speaking = Json{{"status", "speaking"}};

// A FIFO in /tmp: a voice file read from it would block for good.
class Fifo {
 public:
  Fifo() : path_("/tmp/kilvra-voice-fifo-" + newUuid()) { EXPECT_EQ(mkfifo(path_.c_str(), 0600), 0); }
  ~Fifo() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(VoiceIdentifiers, OnlyAListedIdentifierIsUsedAndEveryOtherIsAnsweredAtOnce) {
  Fifo fifo;
  std::string tenThousand = "espeak-ng:gmw/";
  tenThousand += std::string(10'000 - tenThousand.size(), 'e');
  const std::pair<std::string, Json> cases[] = {
      {"espeak-ng:../../../../../../../.." + fifo.path(), unavailable},
      {"espeak-ng:" + fifo.path(), unavailable},
      {tenThousand, unavailable},
      {"espeak-ng:gmw/en-US+" + std::string(200, 'x'), unavailable},
      {"espeak-ng:gmw/en-US+klatt", unavailable},
      {"espeak-ng:mb/mb-en1", unavailable},
      {"espeak-ng:gmw/EN-US", unavailable},
      {"FLITE:slt", unavailable},
      {"flite:slt ", unavailable},
      {"espeak-ng:English (America)", unavailable},
      {"espeak-ng:gmw/en-US", speaking},
      {"flite:slt", speaking},
  };
  ASSERT_EQ(tenThousand.size(), 10'000u);
  for (const auto& [voice, answer] : cases) {
    SCOPED_TRACE(voice.substr(0, 80));
    ChildProcess program(programLine({"--render"}));
    ASSERT_TRUE(program.writeLine(Json{{"text", "Hello there."}, {"voice", voice}}.dump()));
    EXPECT_EQ(nextEvent(program, 1s), answer);
    if (answer == speaking) {
      // Kept from ending by end of input only until the first audio shows the voice works.
      EXPECT_TRUE(nextEvent(program).contains("audio"));
      program.writeLine("stop");
      Json last;
      for (Json event = nextEvent(program); event.is_object(); event = nextEvent(program)) last = event;
      EXPECT_EQ(last, (Json{{"status", "ended"}}));
    }
    EXPECT_EQ(program.wait(1s), 0);
    EXPECT_EQ(program.remainingOutput(), "");
    EXPECT_EQ(program.errorOutput(), "");
  }
}

// The library path of one flite voice, or empty where it is not installed.
std::string fliteKalLibrary() {
  for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
    std::string path = std::string(folder) + "/libflite_cmu_us_kal.so.1";
    if (std::filesystem::exists(path)) return path;
  }
  return {};
}

TEST(VoiceIdentifiers, AFliteVoiceWhoseLibraryDoesNotLoadIsNeitherListedNorUsed) {
  const std::string library = fliteKalLibrary();
  if (getuid() != 0 || library.empty()) GTEST_SKIP() << "needs root and flite's kal voice to hide its library";
  // A private mount namespace hides the library from this one run only.
  auto hidden = [&](const std::string& command) {
    int status = -1;
    std::string output = testing::runCommand("unshare --mount sh -c 'mount --bind /dev/null " + library +
                                                  " && exec " + command + "'",
                                              &status);
    EXPECT_EQ(status, 0) << command;
    return parseJson(output.substr(0, output.find('\n'))).value_or(Json());
  };
  const std::string program = testing::programPath("speech-output");
  Json list = hidden(program + " --voices");
  ASSERT_TRUE(list.contains("voices")) << list;
  std::set<std::string> identifiers;
  for (const Json& voice : list["voices"]) identifiers.insert(voice["id"].get<std::string>());
  EXPECT_FALSE(identifiers.count("flite:kal"));
  EXPECT_TRUE(identifiers.count("flite:kal16"));
  EXPECT_TRUE(identifiers.count("espeak-ng:gmw/en-US"));

  EXPECT_EQ(hidden("echo \"{\\\"text\\\":\\\"Hi.\\\",\\\"voice\\\":\\\"flite:kal\\\"}\" | " + program + " --render"),
            unavailable);
}

}  // namespace
}  // namespace kilvra::speech
