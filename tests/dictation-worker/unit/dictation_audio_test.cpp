/*
 * Tests audio lines at two levels. decodeAudioChunk is called directly with a line and the bytes
 * accepted so far, to pin which lines it takes. The session tests then feed lines to a session
 * from the fixture and look at the buffers its services received and the events it wrote. A
 * refused chunk ends the session with an event naming the problem, whether the content, the
 * running total or the moment was wrong.
 */
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/base64.h"
#include "dictation-worker/audio_chunk.h"
#include "tests/dictation-worker/unit/messages.h"
#include "tests/dictation-worker/unit/session_fixture.h"

namespace kilvra::dictation {
namespace {

using namespace std::chrono_literals;

// The bytes start 7, 38, 69 and repeat only after 256, so data that was shifted or swapped would
// not compare equal.
std::vector<std::uint8_t> pcm(std::size_t bytes) {
  std::vector<std::uint8_t> data(bytes);
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return data;
}

std::string chunkLine(std::size_t bytes) { return R"({"audio":")" + base64Encode(pcm(bytes)) + R"("})"; }

// The false says that the line was not over-long.
LineReader::Line line(std::string text) { return LineReader::Line{std::move(text), false}; }

struct ChunkCase {
  const char* name;
  std::string text;
  bool accepted;
};

// GoogleTest finds this by its name and prints the case with it. The name alone keeps lines of
// some 90,000 characters out of the output.
void PrintTo(const ChunkCase& chunk, std::ostream* out) { *out << chunk.name; }

class ChunkTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkTest, IsAcceptedOrRefusedWhole) {
  const ChunkCase& chunk = GetParam();
  auto bytes = decodeAudioChunk(line(chunk.text), 0);
  EXPECT_EQ(bytes.has_value(), chunk.accepted);
}

// The largest valid chunk's line, padded with an ignored key to exactly the limit and one byte over.
std::string paddedLine(std::size_t length) {
  std::string line = R"({"audio":")" + base64Encode(pcm(65'536)) + R"(","pad":"")" + "}";
  // Inserts before the closing quote and brace, so the padding lands in the "pad" string and the
  // JSON stays valid. Without padding the line has 87,405 characters, so 90,000 takes 2,595 of
  // them; a smaller length than 87,405 must not be asked for.
  line.insert(line.size() - 2, length - line.size(), 'x');
  return line;
}

// A sample has two bytes, so one or three bytes are refused, and 65,536 is the most a chunk may
// hold. Keys beside "audio" are ignored if their values are strings, while a number or an object
// refuses the line. The base64 must be strict: "AAA=" passes, but "AAA" lacks its padding, and a
// space or an escaped line break inside spoils otherwise good data.
INSTANTIATE_TEST_SUITE_P(
    AudioChunk, ChunkTest,
    ::testing::Values(ChunkCase{"OneFrame", chunkLine(2), true}, ChunkCase{"OneByte", chunkLine(1), false},
                      ChunkCase{"ThreeBytes", chunkLine(3), false},
                      ChunkCase{"LargestChunk", chunkLine(65'536), true},
                      ChunkCase{"TwoBytesTooMany", chunkLine(65'538), false},
                      ChunkCase{"LineAtTheLimit", paddedLine(90'000), true},
                      ChunkCase{"LineOneByteOver", paddedLine(90'001), false},
                      ChunkCase{"EmptyAudio", R"({"audio":""})", false}, ChunkCase{"EmptyObject", "{}", false},
                      ChunkCase{"Array", R"(["AAE="])", false}, ChunkCase{"NotJson", "AAAA", false},
                      ChunkCase{"EmptyLine", "", false}, ChunkCase{"Stop", "STOP", false},
                      ChunkCase{"NumberBeside", R"({"audio":"AAE=","sequence":1})", false},
                      ChunkCase{"NullAudio", R"({"audio":null})", false},
                      ChunkCase{"NestedBeside", R"({"audio":"AAE=","meta":{}})", false},
                      ChunkCase{"StringBeside", R"({"audio":"AAE=","sequence":"1"})", true},
                      ChunkCase{"NoAudioKey", R"({"sound":"AAE="})", false},
                      ChunkCase{"SpaceInside", R"({"audio":"AAAA AAAA"})", false},
                      ChunkCase{"LineBreakInside", R"({"audio":"AAAA\nAAAA"})", false},
                      ChunkCase{"UrlSafeAlphabet", R"({"audio":"__8-"})", false},
                      ChunkCase{"MissingPadding", R"({"audio":"AAA"})", false},
                      ChunkCase{"Padded", R"({"audio":"AAA="})", true},
                      ChunkCase{"TrailingGarbage", R"({"audio":"AAE="} x)", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AudioChunk, AnOverLongLineIsRefusedWithoutLookingAtIt) {
  EXPECT_FALSE(decodeAudioChunk(LineReader::Line{"", true}, 0));
}

TEST(AudioChunk, TheSessionTotalMayReachItsCapButNeverPassIt) {
  // Two bytes are left below the cap: a two-byte chunk fills them, and a four-byte chunk is
  // refused whole, not cut to fit.
  EXPECT_TRUE(decodeAudioChunk(line(chunkLine(2)), audioSessionLimit - 2));
  EXPECT_FALSE(decodeAudioChunk(line(chunkLine(4)), audioSessionLimit - 2));
  EXPECT_FALSE(decodeAudioChunk(line(chunkLine(2)), audioSessionLimit));
}

TEST_F(SessionTest, AcceptedChunksReachTheRequestInOrderAtTheAudioRateWithNoEvent) {
  startHostAudio("22050");
  session->appendAudio(line(chunkLine(2)));
  session->appendAudio(line(chunkLine(65'536)));
  session->appendAudio(line(R"({"audio":"AAE=","channel":"left"})"));
  ASSERT_EQ(services.appended.size(), 3u);
  EXPECT_EQ(services.appended[0].bytes, pcm(2));
  EXPECT_EQ(services.appended[1].bytes, pcm(65'536));
  EXPECT_EQ(services.appended[2].bytes, (std::vector<std::uint8_t>{0, 1}));
  for (std::size_t i = 0; i < services.appended.size(); ++i) {
    const AudioBuffer& buffer = services.appended[i];
    EXPECT_EQ(buffer.format.sampleRate, 22050) << "buffer " << i;
    EXPECT_EQ(buffer.format.channels, 1u) << "buffer " << i;
    EXPECT_EQ(buffer.format.sampleType, SampleType::int16) << "buffer " << i;
  }
  // 65,536 bytes of one-channel 16-bit audio are 32,768 frames.
  EXPECT_EQ(services.appended[1].frameLength(), 32'768u);
  EXPECT_EQ(output.events(), std::vector<Json>{event("listening")});
}

TEST_F(SessionTest, ChunksAddingUpToExactlyTheCapAreAcceptedAndTheNextIsRefused) {
  startHostAudio("48000");
  const std::string largest = chunkLine(65'536);
  std::int64_t total = 0;
  // The cap of 5,760,000 bytes takes 87 of the largest chunks, 5,701,632 bytes. The chunk after
  // the loop brings the remaining 58,368.
  while (total + 65'536 <= audioSessionLimit) {
    session->appendAudio(line(largest));
    total += 65'536;
  }
  session->appendAudio(line(chunkLine(static_cast<std::size_t>(audioSessionLimit - total))));
  EXPECT_EQ(output.events(), std::vector<Json>{event("listening")});
  // The smallest valid chunk, so the total is the one reason to refuse it.
  session->appendAudio(line(chunkLine(2)));
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), ended(messages::invalidAudioChunk)}));
  std::size_t appended = 0;
  for (const AudioBuffer& buffer : services.appended) appended += buffer.bytes.size();
  // Written as a number, so a changed audioSessionLimit makes the test fail.
  EXPECT_EQ(appended, 5'760'000u);
}

TEST_F(SessionTest, ARefusedChunkEndsTheSessionAndCancelsTheTask) {
  startHostAudio();
  session->appendAudio(line(chunkLine(2)));
  session->appendAudio(line(chunkLine(3)));
  // Valid in itself, but the session has already ended: it is neither appended nor answered with a
  // second event.
  session->appendAudio(line(chunkLine(2)));
  EXPECT_EQ(output.events(), (std::vector<Json>{event("listening"), ended(messages::invalidAudioChunk)}));
  EXPECT_EQ(services.appended.size(), 1u);
  EXPECT_TRUE(services.cancelled());
  EXPECT_EQ(services.exitStatus, 0);
}

// A valid chunk where the session takes none ends it as out of order, and
// nothing reaches the request. One fixture per case.
class OutOfOrderTest;

struct OutOfOrder {
  const char* name;
  // Brings the fixture's session into the state in which the chunk will arrive.
  void (*prepare)(OutOfOrderTest&);
  std::vector<Json> before;  // the events before the refusal
};

void PrintTo(const OutOfOrder& c, std::ostream* out) { *out << c.name; }

// SessionTest is already a GoogleTest fixture, so only the parameter interface is added;
// TestWithParam would bring in a second test base.
class OutOfOrderTest : public SessionTest, public ::testing::WithParamInterface<OutOfOrder> {
 public:
  // The fixture's helpers for the case table.
  static void beforeListening(OutOfOrderTest& t) {
    // Without an answer to the authorization request the session does not get as far as
    // "listening".
    t.services.authorizationAnswer = std::nullopt;
    t.startHostAudio();
  }
  static void afterStop(OutOfOrderTest& t) {
    t.startHostAudio();
    t.session->stop();
  }
  static void microphoneMode(OutOfOrderTest& t) { t.startMicrophone(); }
  static void neverStarted(OutOfOrderTest& t) {
    // Makes the session without starting it. The audio rate is given, so a missing rate is not
    // what refuses the chunk.
    t.make({"kilvra-dictation-worker", "en-US", "--check-wait", "--audio", "16000"});
  }
};

TEST_P(OutOfOrderTest, EndsTheSessionWithNothingAppended) {
  GetParam().prepare(*this);
  session->appendAudio(line(chunkLine(2)));
  std::vector<Json> expected = GetParam().before;
  // The text is spelled out instead of taken from messages, so a change of wording there is
  // noticed here.
  expected.push_back(ended("Invalid or out-of-order audio chunk."));
  EXPECT_EQ(output.events(), expected);
  EXPECT_TRUE(services.appended.empty());
}

INSTANTIATE_TEST_SUITE_P(
    AudioChunk, OutOfOrderTest,
    ::testing::Values(OutOfOrder{"BeforeListening", OutOfOrderTest::beforeListening, {}},
                      OutOfOrder{"AfterStop", OutOfOrderTest::afterStop, {event("listening"), event("stopping")}},
                      OutOfOrder{"InMicrophoneMode", OutOfOrderTest::microphoneMode, {event("listening")}},
                      OutOfOrder{"InASessionThatNeverStarted", OutOfOrderTest::neverStarted, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kilvra::dictation
