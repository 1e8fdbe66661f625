#include "speech/PhraseCache.h"
#include "speech/SpeechEngine.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace speech_bench
{

namespace
{
using namespace zarvik::speech;

constexpr double rate = 48000.0;
constexpr int block = 512;

/** Eight seconds of a steady tone, enough to keep the playback ring busy. */
class ToneTts final : public TtsProvider
{
public:
    juce::String name() const override { return "Tone"; }
    juce::String cacheKey() const override { return "tone"; }
    bool isAvailable() const override { return true; }
    Failure synthesize (const TtsRequest&, const std::shared_ptr<CancelToken>& cancel, PcmSink& sink) override
    {
        sink.begin (rate);
        std::vector<float> chunk (2048);
        // Cancellation is checked before each chunk, so a cancelled phrase stops within 2048
        // samples. The loop writes whole chunks: 384000 / 2048 is 187.5, so an uncancelled run
        // writes 188 chunks, slightly more than eight seconds.
        for (int start = 0; start < 8 * (int) rate && ! cancel->isCancelled(); start += (int) chunk.size())
        {
            // The angle uses the position in the whole phrase, so the tone runs on without a click
            // where two chunks meet.
            for (size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = 0.3f * (float) std::sin (0.05 * (double) (start + (int) i));
            sink.write (chunk.data(), (int) chunk.size());
        }
        // Reached after a full run and after a cancelled one, so the sink gets its end call either
        // way.
        sink.end();
        return Failure::ok;
    }
};

/** A recogniser that is ready and never called, so that listening may start. */
class ReadyStt final : public SttProvider
{
public:
    juce::String name() const override { return "Ready"; }
    bool isReady() const override { return true; }
    bool supportsPartials() const override { return false; }
    Failure transcribe (const SttRequest&, const std::shared_ptr<CancelToken>&, SttResult&) override { return Failure::ok; }
};

// Returns the total for all the blocks, not the mean; callers divide by their own count.
double timeBlocks (int blocks, const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i)
        run();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** captureInput plus renderOutput per 512-sample stereo block, listening (range 0) or speaking
    (range 1). "cost_ratio" is that time over the least work any speech mix must do on the same
    block: a mono fold of the input and a mono add into both output channels. */
void speechAudioPath (benchmark::State& state)
{
    const bool speaking = state.range (0) == 1;
    SpeechEngine engine (true);
    engine.setProviders (std::make_unique<ToneTts>(), std::make_unique<ReadyStt>());
    engine.prepare (block, rate);

    juce::AudioBuffer<float> input (2, block), output (2, block), mono (1, block);
    // The channel number shifts the angle by one radian, so left and right differ and the mono
    // fold has two distinct signals to combine.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            input.setSample (ch, i, 0.1f * (float) std::sin (0.03 * i + ch));
    output.clear();

    if (speaking)
    {
        engine.speak ("benchmark");
        // Waits until 4 * 48000 = 192000 samples are queued, so that the timed loop starts with
        // speech to play. It gives up after 2000 sleeps of a millisecond or more, and the
        // benchmark then runs with what has arrived.
        for (int i = 0; i < 2000 && engine.playbackSize() < 4 * (int) rate; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    else
    {
        engine.startListening();
    }

    constexpr int referenceBlocks = 20000;
    // Folds the input as (left + right) * 0.5 and adds the result to both outputs. The read
    // pointer is handed to the benchmark library so that the compiler keeps the work.
    const double referenceSeconds = timeBlocks (referenceBlocks, [&] {
        auto* m = mono.getWritePointer (0);
        juce::FloatVectorOperations::copy (m, input.getReadPointer (0), block);
        juce::FloatVectorOperations::add (m, input.getReadPointer (1), block);
        juce::FloatVectorOperations::multiply (m, 0.5f, block);
        output.addFrom (0, 0, mono, 0, 0, block);
        output.addFrom (1, 0, mono, 0, 0, block);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    });

    double seconds = 0.0;
    for (auto _ : state)
    {
        seconds += timeBlocks (1, [&] {
            engine.captureInput (input);
            engine.renderOutput (output);
        });
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }
    const double perBlock = seconds / (double) state.iterations();
    const double referencePerBlock = referenceSeconds / referenceBlocks;
    // A reference too short for the clock to register would be zero; the ratio is then reported as
    // 0 instead of dividing by it.
    state.counters["cost_ratio"] = referencePerBlock > 0.0 ? perBlock / referencePerBlock : 0.0;
    state.counters["us_per_block"] = perBlock * 1.0e6;
    engine.stopSpeaking();
    engine.cancelListening();
}

/** A cached two-second phrase (24 kHz) from disk into a sink. "cost_ratio" is that time over
    reading the same file into memory. */
void phraseCacheHit (benchmark::State& state)
{
    // A folder name not yet in use keeps this run apart from files left by another; the whole
    // folder is deleted at the end.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("zuri-phrase-bench", {});
    const PhraseCache cache ("bench", 8388608, folder);
    // 48000 samples stored at 24000 Hz make the two seconds.
    std::vector<float> phrase (48000);
    for (size_t i = 0; i < phrase.size(); ++i)
        phrase[i] = 0.3f * (float) std::sin (0.01 * (double) i);
    cache.store ("hello", "voice", phrase, 24000.0);
    const auto file = cache.fileFor ("hello", "voice");

    // Takes the samples and drops them, so the time is that of the cache and not of a consumer. It
    // reads the last sample of each write, which needs n to be at least 1.
    struct Discard final : PcmSink
    {
        void begin (double) override {}
        void write (const float* p, int n) override { benchmark::DoNotOptimize (p[n - 1]); }
        void end() override {}
    } sink;

    constexpr int referenceReads = 200;
    const double referenceSeconds = timeBlocks (referenceReads, [&] {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        benchmark::DoNotOptimize (bytes.getData());
    });

    double seconds = 0.0;
    bool hit = true;
    // play stands left of the && so that it runs in every iteration, even after a miss. Once hit
    // is false it stays false, so a single miss is still known after the loop.
    for (auto _ : state)
        seconds += timeBlocks (1, [&] { hit = cache.play ("hello", "voice", sink) && hit; });
    if (! hit)
        state.SkipWithError ("the phrase was not found");
    const double perHit = seconds / (double) state.iterations();
    state.counters["ms_per_hit"] = perHit * 1.0e3;
    state.counters["cost_ratio"] = perHit / (referenceSeconds / referenceReads);
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (speechAudioPath)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (phraseCacheHit)->Unit (benchmark::kMillisecond);

} // namespace speech_bench
