/*
 * Runs the speech-output program as a child process and checks its startup modes and its refusals,
 * without any request here getting as far as speech. A test passes flags, writes a line or none,
 * reads the events as JSON and expects exit status 0. Refusals also exit with 0, so the problem
 * text is what tells one outcome from another. A process ends after answering one request, so each
 * further request gets a new process. Expected events are read before the remaining output is
 * compared with empty, which leaves just the surplus for that check.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <set>

#include "tests/speech-output/e2e/program.h"

namespace kilvra::speech {
namespace {

TEST(SpeechOutputModes, CheckWritesOnlyTheReadyEvent) {
  // Both flags are given, and the check wins even though it comes second.
  ChildProcess program(programLine({"--voices", "--check"}));
  EXPECT_EQ(program.readLine(), R"({"status":"ready"})");
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.remainingOutput(), "");
  EXPECT_EQ(program.errorOutput(), "");
}

TEST(SpeechOutputModes, VoicesListsBothEnginesWithUniqueIdentifiers) {
  ChildProcess program(programLine({"--render", "--voices"}));
  Json list = nextEvent(program);
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.remainingOutput(), "");
  EXPECT_EQ(program.errorOutput(), "");
  // On a timeout the list is a null value, which contains nothing, so the test stops here and
  // prints it instead of indexing into it.
  ASSERT_TRUE(list.contains("voices")) << list;
  ASSERT_EQ(list.size(), 1u);
  std::set<std::string> identifiers;
  std::set<std::string> languages;
  int flite = 0, espeak = 0;
  for (const Json& voice : list["voices"]) {
    ASSERT_EQ(voice.size(), 3u) << voice;
    std::string id = voice["id"];
    identifiers.insert(id);
    languages.insert(voice["language"].get<std::string>());
    EXPECT_FALSE(voice["name"].get<std::string>().empty());
    flite += id.starts_with("flite:");
    espeak += id.starts_with("espeak-ng:");
  }
  // The set collapses duplicates, so a repeated identifier makes it smaller than the list.
  EXPECT_EQ(identifiers.size(), list["voices"].size()) << "identifiers are unique";
  EXPECT_EQ(flite, 5);
  EXPECT_GT(espeak, 50);
  EXPECT_TRUE(identifiers.count("flite:slt"));
  EXPECT_TRUE(identifiers.count("espeak-ng:roa/fr"));
  EXPECT_TRUE(languages.count("en-US"));
  EXPECT_TRUE(languages.count("fr-FR"));
  EXPECT_TRUE(languages.count("en-GB"));

  // JSON arrays compare element by element, so the second process must also list the voices in the
  // same order.
  ChildProcess again(programLine({"--voices"}));
  EXPECT_EQ(nextEvent(again), list) << "the list and its identifiers are the same on every run";
}

TEST(SpeechOutputModes, ReplyModeWritesNothingBeforeTheFirstLine) {
  ChildProcess program(programLine());
  EXPECT_EQ(program.readLine(300ms), std::nullopt);
  program.closeInput();
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"ended"})"));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errorOutput(), "");
}

// A host may hand over a non-blocking standard input: having nothing to read
// yet is not the end of input.
TEST(SpeechOutputModes, ANonBlockingStandardInputIsWaitedOn) {
  // perl (an essential Debian package) sets the flag on the inherited pipe and execs the program.
  ChildProcess program({"/usr/bin/perl", "-MFcntl", "-e", "fcntl(STDIN, F_SETFL, O_NONBLOCK) or exit 9; exec @ARGV",
                        testing::programPath("speech-output"), "--render"});
  EXPECT_EQ(program.readLine(300ms), std::nullopt) << "nothing to read was taken as the end";
  // An unknown voice gets a distinct answer without any synthesis, which proves that the late line
  // was read and parsed.
  program.writeLine(R"({"text":"Hello.","voice":"nobody"})");
  EXPECT_EQ(nextEvent(program), (Json{{"status", "ended"}, {"problem", "That installed voice is unavailable."}}));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errorOutput(), "");
}

TEST(SpeechOutputRequests, EveryRejectedLineEndsWithItsProblemAndStatusZero) {
  const std::string invalid = "Invalid spoken-text request.";
  const std::string unavailable = "That installed voice is unavailable.";
  // The escapes in the blank text sit in a raw string, so they reach the program as JSON escapes
  // and the request stays on one line. Empty text with an unknown voice expects the
  // invalid-request problem: the text is judged before the voice.
  const std::pair<std::string, std::string> cases[] = {
      {"", invalid},
      {"Stop", invalid},
      {"abort ", invalid},
      {"not json", invalid},
      {R"(["text"])", invalid},
      {R"("Hello.")", invalid},
      {"12", invalid},
      {R"({"voice":"flite:slt"})", invalid},
      {R"({"text":" \n\t "})", invalid},
      {R"({"text":"Hello.","rate":1})", invalid},
      {"{\"text\":\"" + std::string(8193, 'a') + "\"}", invalid},
      {R"({"text":"","voice":"nobody"})", invalid},
      {R"({"text":"Hello.","voice":"nobody"})", unavailable},
      {R"({"text":"Hello.","voice":"espeak-ng:"})", unavailable},
  };
  for (const auto& [line, problem] : cases) {
    // Shortened so that the request with 8193 letters does not flood a failure message.
    SCOPED_TRACE(line.substr(0, 60));
    for (const char* mode : {"--render", "--aloud"}) {
      SCOPED_TRACE(mode);
      ChildProcess program(programLine({mode}));
      program.write(line + "\r\n");
      // The refusal must be the first event, with no speaking event before it.
      EXPECT_EQ(nextEvent(program), (Json{{"status", "ended"}, {"problem", problem}}));
      EXPECT_EQ(program.wait(), 0);
      EXPECT_EQ(program.remainingOutput(), "");
      EXPECT_EQ(program.errorOutput(), "");
    }
  }
}

TEST(SpeechOutputRequests, LinesAtTheLimitAreParsedAndLongerOnesRefused) {
  std::string prefix = R"({"text":"Hi.","voice":"nobody","pad":")";
  // The 2 leaves room for the closing quote and brace, making exactly 65536 bytes before the line
  // ending; the later line subtracts 1 and so has 65537. The unknown voice separates the outcomes:
  // a parsed line is answered with the voice problem, a refused one with the invalid-request
  // problem.
  std::string atLimit = prefix + std::string(65536 - prefix.size() - 2, 'x') + "\"}";
  ChildProcess program(programLine({"--render"}));
  program.writeLine(atLimit);
  EXPECT_EQ(nextEvent(program)["problem"], "That installed voice is unavailable.");

  std::string over = prefix + std::string(65536 - prefix.size() - 1, 'x') + "\"}";
  ChildProcess longer(programLine({"--render"}));
  longer.writeLine(over);
  EXPECT_EQ(nextEvent(longer)["problem"], "Invalid spoken-text request.");
  EXPECT_EQ(longer.wait(), 0);
  EXPECT_EQ(longer.errorOutput(), "");
}

// Reads the peak resident size from the VmHWM line of /proc, skipping its six-character label; the
// number parser ignores the padding before the value and the unit after it. Gives -1 if the file
// or the line is absent, as for a process that has already exited, so call it while the child is
// running.
long peakResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

TEST(SpeechOutputRequests, AGigabyteLineIsRefusedWithoutBeingHeld) {
  ChildProcess program(programLine({"--render"}));
  const std::string piece(1 << 20, 'a');
  ASSERT_TRUE(program.write("{\"text\":\""));
  for (int i = 0; i < 1024; ++i) ASSERT_TRUE(program.write(piece));
  // The program rests at a few megabytes; holding the line would take a
  // gigabyte. The writes above return only once it has read all but the
  // last pipe's worth, so its peak already covers the whole line.
  long peak = peakResidentKilobytes(program.pid());
  // Without this, a failed reading of -1 would pass the upper bound below.
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 64 * 1024) << "peak " << peak << " kB while a gigabyte line streamed in";
  // The line is ended only after the measurement, because the program then answers and exits,
  // taking its memory figures with it.
  program.write("\"}\n");
  EXPECT_EQ(nextEvent(program), Json::parse(R"({"status":"ended","problem":"Invalid spoken-text request."})"));
  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errorOutput(), "");
}

}  // namespace
}  // namespace kilvra::speech
