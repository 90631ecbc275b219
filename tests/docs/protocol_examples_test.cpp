// The examples of docs/protocol.md are meant to be real output. Every example
// block (a fenced block without a language) is run against the built
// programs as a host would run it, and each documented reply or event is
// compared with the real one: the same keys, the same JSON types, and the
// same texts (messages, state words, names), except for the values that
// differ from run to run (ids of windows and processes, tokens, image and
// audio data, recognized text).
//
// How a block is read:
//   $ PROGRAM ARGS      start PROGRAM (a "cp PROGRAM DIR/ && DIR/PROGRAM"
//                       line runs a copy from a directory of its own)
//   → LINE              write LINE to standard input
//   ← JSON, or bare     the next line of standard output
//   JSON after a $ line
//   ... N more X ...    the previous line, N more times
//   (exit status N)     the program ends with status N
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/output.h"
#include "tests/dictation-worker/e2e/speech_audio.h"
#include "tests/support/child_process.h"
#include "tests/support/xvfb.h"

namespace kilvra::testing {
namespace {

struct Block {
  std::string section;  // the "## " heading it stands under
  std::vector<std::string> lines;
  int firstLine = 0;    // line number in the file, for messages
};

std::vector<Block> exampleBlocks() {
  std::ifstream file(std::string(KILVRA_SOURCE_DIR) + "/docs/protocol.md");
  std::vector<Block> blocks;
  std::string section;
  std::optional<Block> open;
  bool otherFence = false;  // inside a block with a language (diagrams)
  int number = 0;
  for (std::string line; std::getline(file, line);) {
    ++number;
    if (otherFence) {
      if (line == "```") otherFence = false;
      continue;
    }
    if (open) {
      if (line == "```") {
        blocks.push_back(std::move(*open));
        open.reset();
      } else {
        open->lines.push_back(line);
      }
      continue;
    }
    if (line.rfind("## ", 0) == 0) section = line.substr(3);
    if (line == "```") open = Block{section, {}, number + 1};
    else if (line.rfind("```", 0) == 0) otherFence = true;
  }
  return blocks;
}

// A documented JSON line; "...]" and ",...]" stand for elements left out.
Json documented(const std::string& text) {
  std::string cleaned = std::regex_replace(text, std::regex(R"(,\.\.\.\])"), "]");
  Json parsed = Json::parse(cleaned, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << "documented line is not JSON: " << text;
  return parsed;
}

// Values that differ from one run to the next; only their type is compared.
const std::set<std::string> varying = {"generation", "data", "audio", "text", "pid", "parentPid"};

std::string kindOf(const Json& value) {
  if (value.is_number_integer()) return "integer";
  if (value.is_number_float()) return "float";
  return value.type_name();
}

// Empty when `real` has the documented shape: the same keys, the same types,
// and (where `exact`) the same strings and booleans. Each real element of an
// array has the shape of the first documented one, and each documented
// element is among the real ones.
std::string shapeMismatch(const Json& doc, const Json& real, const std::string& where, bool exact) {
  if (kindOf(doc) != kindOf(real)) {
    return where + ": " + kindOf(doc) + " documented, " + kindOf(real) + " real: " + real.dump().substr(0, 200);
  }
  if (doc.is_object()) {
    for (const auto& [key, value] : doc.items()) {
      if (!real.contains(key)) return where + "." + key + ": documented but missing";
    }
    for (const auto& [key, value] : real.items()) {
      if (!doc.contains(key)) return where + "." + key + ": real but not documented";
    }
    for (const auto& [key, value] : doc.items()) {
      std::string found = shapeMismatch(value, real[key], where + "." + key, exact && !varying.contains(key));
      if (!found.empty()) return found;
    }
  } else if (doc.is_array()) {
    if (doc.empty() != real.empty()) return where + ": documented " + (doc.empty() ? "empty" : "with elements");
    for (const Json& element : real) {
      std::string found = shapeMismatch(doc.front(), element, where + "[]", false);
      if (!found.empty()) return found;
    }
    for (const Json& element : doc) {
      bool present = std::any_of(real.begin(), real.end(),
                                 [&](const Json& candidate) { return shapeMismatch(element, candidate, where, exact).empty(); });
      if (!present) return where + ": " + element.dump() + " is not among the real elements";
    }
  } else if (exact && (doc.is_string() || doc.is_boolean()) && doc != real) {
    return where + ": " + doc.dump() + " documented, " + real.dump() + " real";
  }
  return "";
}

bool isTextEvent(const Json& event) { return event.is_object() && event.size() == 1 && event.contains("text"); }

// What the running program needs beyond the block: the display, the live
// window's identifiers, the speech the relay is sent.
class Host {
 public:
  virtual ~Host() = default;
  virtual std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv) = 0;
  // The line to write for a documented request line; `index` counts the
  // audio lines of the run.
  virtual std::string request(const std::string& documentedLine, int index) { (void)index; return documentedLine; }
  // A program started by a request line where the block has no $ line.
  virtual std::unique_ptr<ChildProcess> startForRequest() { return nullptr; }
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

// Runs one block and reports every line where the program differs.
void runBlock(const Block& block, Host& host, std::unique_ptr<ChildProcess>& program) {
  const std::regex more(R"(^\s*\.\.\. (\d+) more (.*) \.\.\.$)");
  std::optional<Json> lastRead;
  std::optional<std::string> lastWritten;
  int audioIndex = 0;
  int textEvents = 0;
  bool documentsText = false;
  // The next line that is not a text event: recognition results may come
  // at any point of a run, so they are checked for their shape wherever
  // they come and do not count as a step.
  auto nextLine = [&](const std::string& where) -> std::optional<Json> {
    for (;;) {
      auto line = program ? program->readLine(30s) : std::nullopt;
      if (!line) {
        ADD_FAILURE() << where << ": no line came";
        return std::nullopt;
      }
      Json real = Json::parse(*line, nullptr, false);
      if (real.is_discarded()) {
        ADD_FAILURE() << where << ": not JSON: " << *line;
        return std::nullopt;
      }
      EXPECT_EQ(real.dump(), *line) << where << ": not compact";
      if (documentsText && isTextEvent(real)) {
        EXPECT_TRUE(real["text"].is_string()) << where << ": " << *line;
        ++textEvents;
        continue;
      }
      return real;
    }
  };
  auto expectLine = [&](const Json& doc, const std::string& where) {
    if (isTextEvent(doc)) return;  // matched wherever it comes (nextLine)
    auto real = nextLine(where);
    if (!real) return;
    std::string found = shapeMismatch(doc, *real, "", true);
    EXPECT_EQ(found, "") << where << "\n  documented: " << doc.dump() << "\n  real:       " << real->dump().substr(0, 300);
    lastRead = doc;
  };
  for (const std::string& line : block.lines) documentsText = documentsText || line.find("{\"text\":") == 0 ||
                                                              line.find("← {\"text\":") == 0;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    const std::string& line = block.lines[i];
    const std::string where = "docs/protocol.md:" + std::to_string(block.firstLine + static_cast<int>(i));
    std::smatch repeat;
    if (line.rfind("$ ", 0) == 0) {
      program = host.start(words(line.substr(2)));
    } else if (line.rfind("→ ", 0) == 0) {
      if (auto started = host.startForRequest()) program = std::move(started);
      lastWritten = line.substr(std::string("→ ").size());
      lastRead.reset();
      ASSERT_TRUE(program) << where;
      program->writeLine(host.request(*lastWritten, audioIndex++));
    } else if (line.rfind("← ", 0) == 0) {
      expectLine(documented(line.substr(std::string("← ").size())), where);
      lastWritten.reset();
    } else if (line.rfind("{", 0) == 0) {
      expectLine(documented(line), where);
      lastWritten.reset();
    } else if (std::regex_match(line, repeat, more)) {
      const int count = std::stoi(repeat[1]);
      for (int n = 0; n < count; ++n) {
        if (lastWritten) program->writeLine(host.request(*lastWritten, audioIndex++));
        else if (lastRead) expectLine(*lastRead, where + " (repeat " + std::to_string(n + 1) + ")");
        else ADD_FAILURE() << where << ": nothing to repeat";
      }
    } else if (std::regex_match(line, repeat, std::regex(R"(^\(exit status (\d+)\)$)"))) {
      ASSERT_TRUE(program) << where;
      // Only recognition results may still come before the end.
      while (auto rest = program->readLine(30s)) {
        Json real = Json::parse(*rest, nullptr, false);
        EXPECT_TRUE(documentsText && isTextEvent(real)) << where << ": undocumented line " << *rest;
      }
      EXPECT_EQ(program->wait(30s), std::stoi(repeat[1])) << where;
      EXPECT_EQ(program->errorOutput(), "") << where;
    } else if (!line.empty()) {
      ADD_FAILURE() << where << ": a line this test cannot read: " << line;
    }
  }
  if (documentsText) {
    EXPECT_GT(textEvents, 0) << "docs/protocol.md:" << block.firstLine << ": no recognition result came";
  }
}

// The reference's window-control session: one program on a display with one
// xterm titled "notes", as the examples show.
class WindowControlHost final : public Host {
 public:
  WindowControlHost() {
    display_.start({"env", "LC_ALL=C.UTF-8", "xterm", "-T", "notes"});
    EXPECT_NE(display_.waitForWindow("notes"), 0u);
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{programPath("window-control")},
                                              ChildProcess::Options{{display_.environment()}, {}, {}});
  }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>&) override { return nullptr; }
  std::unique_ptr<ChildProcess> startForRequest() override { return nullptr; }
  std::unique_ptr<ChildProcess>& program() { return program_; }

  // The documented window's identifiers become the live window's, and a
  // documented token the token of a selection made just before (an earlier
  // example may have released the previous one).
  std::string request(const std::string& line, int) override {
    std::string result = line;
    auto replace = [&](const std::string& from, const std::string& to) {
      for (std::size_t at = 0; (at = result.find(from, at)) != std::string::npos; at += to.size()) {
        result.replace(at, from.size(), to);
      }
    };
    Json window = notes();
    replace("4194316", window["windowId"].dump());
    replace("25172", window["pid"].dump());
    replace("1797425613.61", window["launched"].dump());
    if (result.find("\"generation\"") != std::string::npos) {
      std::string generation = select(window);
      replace("09E275ED-914A-40DA-B2B9-180F10D71F38", generation);
      replace("09E2...1F38", generation);
    }
    return result;
  }

  void finish() {
    program_->closeInput();
    EXPECT_EQ(program_->wait(10s), 0);
    EXPECT_EQ(program_->errorOutput(), "");
  }

 private:
  Json ask(const Json& request) {
    program_->writeLine(request.dump());
    auto line = program_->readLine(20s);
    return line ? Json::parse(*line, nullptr, false) : Json();
  }
  Json notes() {
    Json listed = ask(Json{{"id", "helper"}, {"operation", "list"}});
    for (const Json& window : listed["result"]["windows"]) {
      if (window.value("title", "") == "notes") return window;
    }
    ADD_FAILURE() << "the xterm is not listed: " << listed.dump();
    return Json{{"windowId", 0}, {"pid", 0}, {"launched", 0.0}};
  }
  std::string select(const Json& window) {
    Json selected = ask(Json{{"id", "helper"}, {"operation", "select"}, {"windowId", window["windowId"]},
                             {"pid", window["pid"]}, {"launched", window["launched"]}});
    return selected["result"].value("generation", "");
  }

  XvfbDisplay display_;
  std::unique_ptr<ChildProcess> program_;
};

TEST(ProtocolExamples, WindowControlAnswersAsTheReferenceShows) {
  WindowControlHost host;
  int blocks = 0;
  for (const Block& block : exampleBlocks()) {
    if (block.section != "window-control") continue;
    ++blocks;
    runBlock(block, host, host.program());
  }
  EXPECT_GE(blocks, 5);
  host.finish();
}

// speech-output: one process per request, with the arguments of the block's
// $ line. No sound server can be reached, as the example of a reply spoken
// aloud on such a machine shows.
class SpeechOutputHost final : public Host {
 public:
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv) override {
    EXPECT_EQ(argv.at(0), "speech-output");
    arguments_ = argv;
    arguments_[0] = programPath("speech-output");
    started_ = true;
    return launch();
  }
  std::unique_ptr<ChildProcess> startForRequest() override {
    if (started_) {
      started_ = false;  // the process the $ line started takes this request
      return nullptr;
    }
    return launch();
  }
  void newBlock() {
    arguments_ = {programPath("speech-output")};
    started_ = false;
  }

 private:
  std::unique_ptr<ChildProcess> launch() {
    return std::make_unique<ChildProcess>(
        arguments_, ChildProcess::Options{{"PULSE_SERVER=unix:/nonexistent/kilvra-test-no-sound-server"}, {}, {}});
  }
  std::vector<std::string> arguments_{programPath("speech-output")};
  bool started_ = false;
};

TEST(ProtocolExamples, SpeechOutputAnswersAsTheReferenceShows) {
  SpeechOutputHost host;
  int blocks = 0;
  for (const Block& block : exampleBlocks()) {
    if (block.section != "speech-output") continue;
    ++blocks;
    host.newBlock();
    std::unique_ptr<ChildProcess> program;
    runBlock(block, host, program);
  }
  EXPECT_GE(blocks, 4);
}

// The relay with the built worker bundle beside it; the audio lines carry
// "hello world" spoken by flite, cut into as many chunks as the example sends.
class RelayHost final : public Host {
 public:
  explicit RelayHost(int chunks) {
    std::string pcm = dictation::testing::speechPcm(directory_, "hello world", 16000);
    const std::size_t size = (pcm.size() / static_cast<std::size_t>(chunks) + 1) & ~std::size_t{1};
    for (std::size_t at = 0; at < pcm.size(); at += size) chunks_.push_back(pcm.substr(at, size));
  }

  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& argv) override {
    std::vector<std::string> line = argv;
    // "cp PROGRAM DIR/ && DIR/PROGRAM ARGS": the relay copied away from its bundle.
    if (line.at(0) == "cp") {
      auto copy = std::filesystem::path(lonely_.path()) / "dictation-relay";
      std::filesystem::copy_file(programPath("dictation-relay"), copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
      line.erase(line.begin(), std::find(line.begin(), line.end(), "&&") + 1);
      line[0] = copy.string();
    } else {
      EXPECT_EQ(line.at(0), "dictation-relay");
      line[0] = programPath("dictation-relay");
    }
    return std::make_unique<ChildProcess>(line);
  }

  std::string request(const std::string& line, int index) override {
    if (line.rfind("{\"audio\":", 0) != 0) return line;
    if (index >= static_cast<int>(chunks_.size())) {
      ADD_FAILURE() << "more audio lines than chunks";
      return line;
    }
    return dictation::testing::audioChunkLine(chunks_[static_cast<std::size_t>(index)]);
  }

 private:
  dictation::testing::TemporaryDirectory directory_;
  dictation::testing::TemporaryDirectory lonely_;
  std::vector<std::string> chunks_;
};

TEST(ProtocolExamples, TheRelayAndTheWorkerAnswerAsTheReferenceShows) {
  int blocks = 0;
  for (const Block& block : exampleBlocks()) {
    if (block.section != "dictation-relay and the voice-typing worker") continue;
    ++blocks;
    // One audio line plus the "... N more audio lines ..." after it.
    int chunks = 0;
    const std::regex more(R"(^\s*\.\.\. (\d+) more audio lines \.\.\.$)");
    for (const std::string& line : block.lines) {
      std::smatch found;
      if (line.rfind("→ {\"audio\":", 0) == 0) ++chunks;
      if (std::regex_match(line, found, more)) chunks += std::stoi(found[1]);
    }
    RelayHost host(std::max(chunks, 1));
    std::unique_ptr<ChildProcess> program;
    runBlock(block, host, program);
  }
  EXPECT_GE(blocks, 3);
}

// A block under any other chapter (the desktops, the limits) would be run by
// none of the tests above and could drift from the programs unnoticed.
TEST(ProtocolExamples, EveryExampleBlockStandsWhereATestRunsIt) {
  const std::set<std::string> run = {"window-control", "speech-output", "dictation-relay and the voice-typing worker"};
  for (const Block& block : exampleBlocks()) {
    EXPECT_TRUE(run.contains(block.section))
        << "docs/protocol.md:" << block.firstLine << ": an example block under \"" << block.section
        << "\", which no test runs; give it a language (```text) if it is not a program's output";
  }
}

}  // namespace
}  // namespace kilvra::testing
