/*
 * Pins how the worker's argument words are read: which mode they select, which word follows an
 * option, and which audio rate they give. The functions take the full word list, program name
 * first, and a missing or unusable value comes back as nullopt.
 */
#include "dictation-worker/command_line.h"

#include <gtest/gtest.h>

namespace kilvra::dictation {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLineTest, CheckWinsOverCheckWaitAndEitherIsFoundAnywhere) {
  EXPECT_EQ(workerModeOf({"w", "en-US", "--ipc", "/tmp/x"}), WorkerMode::dictation);
  EXPECT_EQ(workerModeOf({"w", "--check-wait", "--ipc", "/tmp/x"}), WorkerMode::checkWait);
  EXPECT_EQ(workerModeOf({"w", "--check-wait", "--check", "--ipc", "/tmp/x"}), WorkerMode::check);
  EXPECT_EQ(workerModeOf({"w", "--ipc", "/tmp/x", "--check"}), WorkerMode::check);
  // Options match as exact words, so other capitals or an added "=1" leave the mode at dictation.
  EXPECT_EQ(workerModeOf({"w", "--CHECK", "--check-wait=1"}), WorkerMode::dictation);
}

TEST(CommandLineTest, TheSocketIsTheWordAfterTheFirstIpc) {
  EXPECT_EQ(wordAfter({"w", "en-US", "--ipc", "/tmp/a", "--ipc", "/tmp/b"}, "--ipc"), "/tmp/a");
  // An option at the very end has no word after it, which gives the same answer as no option.
  EXPECT_EQ(wordAfter({"w", "en-US", "--ipc"}, "--ipc"), std::nullopt);
  EXPECT_EQ(wordAfter({"w", "en-US"}, "--ipc"), std::nullopt);
  // The first occurrence counts even when its path is itself an option word.
  EXPECT_EQ(wordAfter({"w", "--ipc", "--check"}, "--ipc"), "--check");
}

TEST(CommandLineTest, AudioRateIsAWholeCNumberWithoutLeadingSpace) {
  struct Case {
    Words arguments;
    std::optional<double> expected;
  };
  // The number must fill the whole word, so a trailing space, a unit or a decimal comma refuses
  // it. Hexadecimal counts: 0x1F40 is 4096 + 3840 + 64 = 8000. With two "--audio" options the
  // first one is used.
  for (const Case& c : std::vector<Case>{
           {{"w", "en-US", "--audio", "48000"}, 48000},
           {{"w", "--audio", "16000.5", "--audio", "8000"}, 16000.5},
           {{"w", "--audio", "1e3"}, 1000},
           {{"w", "--audio", "0x1F40"}, 8000},
           {{"w", "--audio", "-5"}, -5},  // the range is the session's to check
           {{"w", "--audio", "99999999"}, 99999999},
           {{"w", "--audio", "+8000"}, 8000},
           {{"w", "--audio", "8000 "}, std::nullopt},
           {{"w", "--audio", " 8000"}, std::nullopt},
           {{"w", "--audio", "\t8000"}, std::nullopt},
           {{"w", "--audio", "\n8000"}, std::nullopt},
           {{"w", "--audio", "8000Hz"}, std::nullopt},
           {{"w", "--audio", "fast"}, std::nullopt},
           {{"w", "--audio", ""}, std::nullopt},
           {{"w", "--audio", "16000,5"}, std::nullopt},
           {{"w", "en-US", "--audio"}, std::nullopt},
           {{"w", "en-US"}, std::nullopt},
       }) {
    // Brackets make spaces, tabs and empty words visible in a failure message.
    std::string shown;
    for (auto& word : c.arguments) shown += "[" + word + "]";
    EXPECT_EQ(parseAudioRate(c.arguments), c.expected) << shown;
  }
}

}  // namespace
}  // namespace kilvra::dictation
