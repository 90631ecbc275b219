/*
 * Drives the PocketSphinx recognizer directly, without a worker or relay process around it. A test
 * makes a request, starts a task on it with a handler from Results, appends PCM and ends the
 * audio. Results arrive on the recognizer's thread and are collected under a mutex, which the test
 * thread also takes to read them.
 */
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "dictation-worker/pocketsphinx_recognizer.h"
#include "tests/dictation-worker/e2e/speech_audio.h"

namespace kilvra::dictation::testing {
namespace {

// Results as the recognizer thread delivers them.
struct Results {
  // Guards delivered and errors, which the recognizer thread writes and the test thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<RecognitionResult> delivered;
  int errors = 0;

  // The handler keeps a pointer to this object, so the object must outlive the task that calls it.
  ResultHandler handler() {
    return [this](std::optional<RecognitionResult> result, bool error) {
      std::lock_guard lock(mutex);
      if (result) delivered.push_back(*result);
      if (error) ++errors;
      changed.notify_all();
    };
  }

  bool waitForFinal(std::chrono::seconds timeout) {
    std::unique_lock lock(mutex);
    // A final result that came before the call ends the wait at once. An error alone does not end
    // it.
    return changed.wait_for(lock, timeout, [&] { return !delivered.empty() && delivered.back().isFinal; });
  }
};

AudioBuffer pcmBuffer(const std::string& pcm, int rate) {
  return AudioBuffer{{static_cast<double>(rate), 1, SampleType::int16}, std::vector<std::uint8_t>(pcm.begin(), pcm.end())};
}

TEST(Recognizer, OnlyEnglishLocalesHaveOne) {
  for (const char* locale : {"en-US", "en_US", "en"}) EXPECT_TRUE(makePocketsphinxRecognizer(locale)) << locale;
  for (const char* locale : {"fr-FR", "en-GB", "EN-US", "", "--audio"}) {
    EXPECT_FALSE(makePocketsphinxRecognizer(locale)) << locale;
  }
  EXPECT_FALSE(makePocketsphinxRecognizer("en-US", SpeechModel{"/nonexistent", "/nonexistent", "/nonexistent"}));
}

TEST(Recognizer, GrowingPartialResultsThenOneFinalResultAfterTheAudioEnds) {
  TemporaryDirectory directory;
  const std::string pcm = speechPcm(directory, "I would like a cup of coffee.", 22050);
  auto recognizer = makePocketsphinxRecognizer("en-US");
  ASSERT_TRUE(recognizer && recognizer->isAvailable() && recognizer->supportsOnDeviceRecognition());
  Results results;
  auto request = recognizer->makeRequest();
  auto task = recognizer->startTask(request, results.handler());
  // 4410 bytes are 2205 samples, a tenth of a second at 22050 Hz.
  for (std::size_t offset = 0; offset < pcm.size(); offset += 4410) request->appendAudio(pcmBuffer(pcm.substr(offset, 4410), 22050));
  request->endAudio();
  ASSERT_TRUE(results.waitForFinal(60s));
  // Must come before the lock: the reset joins the recognizer thread, which could otherwise wait
  // for the mutex inside the handler.
  task.reset();
  std::lock_guard lock(results.mutex);
  EXPECT_EQ(results.errors, 0);
  EXPECT_EQ(results.delivered.back().formattedText, "i would like a cup of coffee");
  ASSERT_GE(results.delivered.size(), 2u);
  // A partial result only when the hypothesis changed; the final one comes whatever it holds.
  for (std::size_t i = 0; i + 1 < results.delivered.size(); ++i) {
    EXPECT_FALSE(results.delivered[i].isFinal) << "result " << i;
    // Leaves out the pair with the final result: of four results, 0 and 1 are compared, then 1 and
    // 2, but not 2 and 3.
    if (i + 2 < results.delivered.size()) {
      EXPECT_NE(results.delivered[i].formattedText, results.delivered[i + 1].formattedText) << "result " << i;
    }
  }
}

TEST(Recognizer, NoResultArrivesOnceCancelReturns) {
  TemporaryDirectory directory;
  const std::string pcm = speechPcm(directory, "The children are playing in the garden.", 16000);
  auto recognizer = makePocketsphinxRecognizer("en");
  Results results;
  auto request = recognizer->makeRequest();
  auto task = recognizer->startTask(request, results.handler());
  request->appendAudio(pcmBuffer(pcm, 16000));
  request->endAudio();
  // Cancelling may overtake the decoding, so the test fixes no number of results, only that none
  // is added afterwards.
  task->cancel();
  std::size_t seen;
  {
    std::lock_guard lock(results.mutex);
    seen = results.delivered.size();
  }
  task.reset();  // joins the recognizer thread
  std::lock_guard lock(results.mutex);
  EXPECT_EQ(results.delivered.size(), seen);
  EXPECT_EQ(results.errors, 0);
}

}  // namespace
}  // namespace kilvra::dictation::testing
