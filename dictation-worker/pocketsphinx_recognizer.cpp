#include "dictation-worker/pocketsphinx_recognizer.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include <err.h>
#include <pocketsphinx.h>

#include "dictation-worker/sample_converter.h"

namespace kilvra::dictation {

namespace {

constexpr double modelRate = 16'000;
// Audio goes to the decoder in the blocks pocketsphinx_continuous uses, so
// that its speech detector splits utterances at the same places.
constexpr std::size_t decodeBlock = 2'048;
// At most this many blocks (about half a second) are decoded between two looks at the hypothesis.
constexpr int blocksPerReport = 4;

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The buffers of one recognition, handed from the feeding threads to the
// recognizer thread in order.
class PocketsphinxRequest final : public RecognitionRequest {
 public:
  void appendAudio(AudioBuffer buffer) override {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      buffers_.push_back(std::move(buffer));
    }
    changed_.notify_one();
  }

  void endAudio() override {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_one();
  }

  void cancel() {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_one();
  }

  // Everything appended since the last call; waits while there is nothing new
  // and the audio has not ended. `ended` tells that no more will follow.
  bool take(std::deque<AudioBuffer>& into, bool& ended) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || ended_ || !buffers_.empty(); });
    if (cancelled_) return false;
    into.swap(buffers_);
    ended = ended_;
    return true;
  }

  // The handler is called under the lock so that no result slips out after cancel().
  template <typename Call>
  void deliverUnlessCancelled(Call call) {
    std::lock_guard lock(mutex_);
    if (!cancelled_) call();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AudioBuffer> buffers_;
  bool ended_ = false;
  bool cancelled_ = false;
};

// One recognition on its own thread, which alone uses the decoder while it runs.
class PocketsphinxTask final : public RecognitionTask {
 public:
  PocketsphinxTask(ps_decoder_t* decoder, std::shared_ptr<PocketsphinxRequest> request, ResultHandler handler)
      : decoder_(decoder), request_(std::move(request)), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }

  ~PocketsphinxTask() override {
    cancel();
    thread_.join();
  }

  void cancel() override { request_->cancel(); }

 private:
  void run() {
    SampleConverter converter(modelRate);
    std::deque<AudioBuffer> buffers;
    std::vector<std::int16_t> samples;
    std::size_t decoded = 0;  // samples already given to the decoder
    bool ended = false;
    ps_start_utt(decoder_);
    while (!ended) {
      buffers.clear();
      if (!request_->take(buffers, ended)) return;
      for (const AudioBuffer& buffer : buffers) converter.convert(buffer, samples);
      if (ended) converter.flush(samples);
      while (samples.size() - decoded >= decodeBlock || (ended && decoded < samples.size())) {
        const std::size_t count = std::min(decodeBlock, samples.size() - decoded);
        decodeOne(samples.data() + decoded, count);
        decoded += count;
        // Audio that arrives faster than it is decoded still shows its text growing.
        if (++blocksSinceReport_ == blocksPerReport) report(currentText(), false);
      }
      samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(decoded));
      decoded = 0;
      if (!ended) report(currentText(), false);
    }
    ps_end_utt(decoder_);
    commitHypothesis();
    report(committed_, true);
  }

  // Ends the utterance where the speech detector heard the speaker pause,
  // as pocketsphinx_continuous does, so each utterance stays short.
  void decodeOne(const std::int16_t* samples, std::size_t count) {
    ps_process_raw(decoder_, samples, count, FALSE, FALSE);
    const bool inSpeech = ps_get_in_speech(decoder_) != 0;
    if (inSpeech && !uttStarted_) uttStarted_ = true;
    if (!inSpeech && uttStarted_) {
      ps_end_utt(decoder_);
      commitHypothesis();
      ps_start_utt(decoder_);
      uttStarted_ = false;
    }
  }

  void commitHypothesis() {
    const char* hypothesis = ps_get_hyp(decoder_, nullptr);
    committed_ = joined(committed_, hypothesis ? hypothesis : "");
  }

  std::string currentText() {
    const char* hypothesis = ps_get_hyp(decoder_, nullptr);
    return joined(committed_, hypothesis ? hypothesis : "");
  }

  static std::string joined(const std::string& before, const std::string& after) {
    if (before.empty()) return after;
    if (after.empty()) return before;
    return before + " " + after;
  }

  void report(const std::string& text, bool isFinal) {
    blocksSinceReport_ = 0;
    if (!isFinal && text == lastReported_) return;
    lastReported_ = text;
    request_->deliverUnlessCancelled([&] { handler_(RecognitionResult{text, isFinal}, false); });
  }

  ps_decoder_t* decoder_;
  std::shared_ptr<PocketsphinxRequest> request_;
  ResultHandler handler_;
  std::string committed_;
  std::string lastReported_;
  bool uttStarted_ = false;
  int blocksSinceReport_ = 0;
  std::thread thread_;
};

class PocketsphinxRecognizer final : public SpeechRecognizer {
 public:
  explicit PocketsphinxRecognizer(const SpeechModel& model) {
    // The library logs to standard error until told otherwise, even while
    // it parses its own arguments.
    err_set_logfp(nullptr);
    config_ = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.acousticModel.c_str(), "-lm",
                          model.languageModel.c_str(), "-dict", model.dictionary.c_str(), "-logfn", "/dev/null",
                          nullptr);
    if (config_) decoder_ = ps_init(config_);
    err_set_logfp(nullptr);
  }

  ~PocketsphinxRecognizer() override {
    if (decoder_) ps_free(decoder_);
    if (config_) cmd_ln_free_r(config_);
  }

  bool supportsOnDeviceRecognition() const override { return true; }
  bool isAvailable() const override { return decoder_ != nullptr; }

  std::shared_ptr<RecognitionRequest> makeRequest() override { return std::make_shared<PocketsphinxRequest>(); }

  std::unique_ptr<RecognitionTask> startTask(std::shared_ptr<RecognitionRequest> request,
                                             ResultHandler handler) override {
    auto own = std::dynamic_pointer_cast<PocketsphinxRequest>(request);
    if (!own || !decoder_ || started_) {
      // Not a request this recognizer can run: report the failure the usual way.
      handler(std::nullopt, true);
      return std::make_unique<FailedTask>();
    }
    started_ = true;
    return std::make_unique<PocketsphinxTask>(decoder_, std::move(own), std::move(handler));
  }

 private:
  class FailedTask final : public RecognitionTask {
   public:
    void cancel() override {}
  };

  cmd_ln_t* config_ = nullptr;
  ps_decoder_t* decoder_ = nullptr;
  bool started_ = false;  // one decoder serves one recognition
};

}  // namespace

SpeechModel installedEnglishModel() {
  const std::string root = "/usr/share/pocketsphinx/model/en-us/";
  return SpeechModel{root + "en-us", root + "en-us.lm.bin", root + "cmudict-en-us.dict"};
}

std::unique_ptr<SpeechRecognizer> makePocketsphinxRecognizer(const std::string& localeIdentifier,
                                                             const SpeechModel& model) {
  if (localeIdentifier != "en-US" && localeIdentifier != "en_US" && localeIdentifier != "en") return nullptr;
  if (!exists(model.acousticModel) || !exists(model.languageModel) || !exists(model.dictionary)) return nullptr;
  return std::make_unique<PocketsphinxRecognizer>(model);
}

}  // namespace kilvra::dictation
