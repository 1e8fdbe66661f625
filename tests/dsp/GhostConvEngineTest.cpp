/*
 * Tests a reverb that convolves with a reversed, reshaped impulse, from the embedded recording to
 * the mixed output. Setters change the settings, refreshImpulse() before each block notices the
 * ones that matter, a separate thread shapes the new impulse, and later process() calls take it
 * up. Because that work is asynchronous, tests that depend on a particular impulse wait with
 * settle() or waitForImpulseSize(). The curve and shaping functions are static and are checked
 * directly without an engine.
 */
#include "dsp/GhostConvEngine.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ghost_conv_engine_test
{

using plimghost::GhostConvEngine;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** Runs blocks of silence until the shaping thread has delivered everything it was asked for. */
void settle (GhostConvEngine& g)
{
    juce::AudioBuffer<float> silence (2, block);
    // At least two rounds run, because a setting changed just before the call is not pending until
    // refreshImpulse() has seen it. The limit of 8000 rounds of at least 1 ms stops a stuck thread
    // from hanging the test.
    for (int i = 0; i < 8000 && (i < 2 || g.isRebuildPending()); ++i)
    {
        // process() writes its output into this buffer, so it must be silenced again for each
        // round.
        silence.clear();
        g.refreshImpulse();
        g.process (silence);
        g.wakeShaper(); // the processor's message-thread timer does this
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // A fatal assertion returns from this helper only; the calling test goes on.
    ASSERT_FALSE (g.isRebuildPending());
}

/** The shaping thread builds a new convolution; wait until it plays. */
void waitForImpulseSize (GhostConvEngine& g, int expected)
{
    juce::AudioBuffer<float> silence (2, block);
    // Polls the size of the convolution in use instead of the pending flag, which is the stronger
    // condition when a test depends on the new length.
    for (int i = 0; i < 8000 && g.getCurrentImpulseSize() != expected; ++i)
    {
        silence.clear();
        g.refreshImpulse();
        g.process (silence);
        g.wakeShaper(); // the processor's message-thread timer does this
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_EQ (g.getCurrentImpulseSize(), expected);
}

void render (GhostConvEngine& g, juce::AudioBuffer<float>& buffer)
{
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, buffer.getNumSamples() - start);
        // The view points into the caller's buffer, so the output replaces the input without a
        // copy.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        g.refreshImpulse();
        g.process (view);
    }
}

// An impulse is already in place when this returns: PublishesTheImpulseItBuilt reads its size
// without waiting.
std::unique_ptr<GhostConvEngine> makePrepared (int channels = 2)
{
    auto g = std::make_unique<GhostConvEngine>();
    g->prepareModule ({ rate, (juce::uint32) block, (juce::uint32) channels });
    return g;
}
} // namespace

TEST (GhostImpulse, EmbeddedTailHasTheStatedShape)
{
    // 150998 frames * 4 bytes for 16-bit stereo = 603992, plus a 44-byte WAV header.
    EXPECT_EQ (BinaryData::ghostimpulse_wavSize, 604036);
    juce::WavAudioFormat wav;
    // The stream reads the embedded bytes without copying them, and the reader owns the stream;
    // the final true also deletes it if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (
        new juce::MemoryInputStream (BinaryData::ghostimpulse_wav, (size_t) BinaryData::ghostimpulse_wavSize, false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->bitsPerSample, 16u);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    ASSERT_EQ (reader->lengthInSamples, 150998);

    juce::AudioBuffer<float> ir (2, 150998);
    reader->read (&ir, 0, 150998, 0, true, true);

    int peakIndex = 0;
    float peakValue = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < ir.getNumSamples(); ++i)
            if (std::abs (ir.getSample (ch, i)) > peakValue)
                peakValue = std::abs (ir.getSample (ch, i)), peakIndex = i;
    EXPECT_NEAR (peakValue, 0.98f, 0.002f);
    EXPECT_NEAR (peakIndex / 44100.0, 0.0646, 0.0005);

    // Schroeder backward integration of the energy of both channels.
    std::vector<double> remaining ((size_t) ir.getNumSamples() + 1, 0.0);
    for (int i = ir.getNumSamples() - 1; i >= 0; --i)
        remaining[(size_t) i] = remaining[(size_t) i + 1] + std::pow (ir.getSample (0, i), 2.0) + std::pow (ir.getSample (1, i), 2.0);
    // Finds the first moment at which the remaining energy has dropped by the given amount. The
    // closing zero entry gives minus infinity, so the search ends for each level; only an
    // all-silent file would reach the fallback value.
    const auto timeAt = [&] (double db)
    {
        for (size_t i = 0; i < remaining.size(); ++i)
            if (10.0 * std::log10 (remaining[i] / remaining[0]) <= db)
                return (double) i / 44100.0;
        return 1.0e9;
    };
    EXPECT_NEAR (timeAt (-10.0), 0.56, 0.03);
    EXPECT_NEAR (timeAt (-20.0), 1.10, 0.03);
    EXPECT_NEAR (timeAt (-40.0), 1.89, 0.03);
    EXPECT_NEAR (timeAt (-60.0), 2.48, 0.05);

    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (int i = 0; i < ir.getNumSamples(); ++i)
    {
        lr += ir.getSample (0, i) * (double) ir.getSample (1, i);
        ll += std::pow (ir.getSample (0, i), 2.0);
        rr += std::pow (ir.getSample (1, i), 2.0);
    }
    // Normalised correlation of left and right: near 0 means that the channels are almost
    // independent, which gives the tail its width.
    EXPECT_LT (std::abs (lr / std::sqrt (ll * rr)), 0.05);
    // The final frame is not silent, so the stated length contains no padding at the end.
    EXPECT_TRUE (ir.getSample (0, 150997) != 0.0f || ir.getSample (1, 150997) != 0.0f);
}

TEST (GhostConvEngine, RiseTimes)
{
    struct Case
    {
        bool sync;
        float freeMs, bpm;
        int division;
        float expected;
    };
    // In sync mode the free time is ignored. Division 8 at 60 BPM gives 8 beats of 1000 ms; at 50
    // BPM the beats last 1200 ms, hence 9600 before the cap. The free time has limits of its own,
    // 50 and 4000 ms.
    const Case cases[] = {
        { true, 500.0f, 120.0f, 4, 1000.0f }, // two beats at 120 BPM
        { true, 500.0f, 0.0f, 2, 500.0f },    // no tempo: 500 ms per beat
        { true, 500.0f, 60.0f, 8, 8000.0f },
        { true, 500.0f, 50.0f, 8, 8000.0f },  // 9600 ms is capped
        { true, 500.0f, 300.0f, 0, 100.0f },
        { false, 30.0f, 120.0f, 4, 50.0f },
        { false, 5000.0f, 120.0f, 4, 4000.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (GhostConvEngine::riseTimeMs (c.sync, c.freeMs, c.bpm, c.division), c.expected);
}

TEST (GhostConvEngine, PublishesTheImpulseItBuilt)
{
    auto g = makePrepared();
    EXPECT_FLOAT_EQ (g->getRiseMs(), 1000.0f); // sync on, division 4, no tempo
    EXPECT_FLOAT_EQ (g->getTempoBpm(), 120.0f);
    EXPECT_TRUE (g->isTempoFallback());
    // 1000 ms at 48 kHz.
    EXPECT_EQ (g->getCurrentImpulseSize(), 48000);

    g->setHostBpm (100.0f);
    settle (*g);
    EXPECT_FALSE (g->isTempoFallback());
    EXPECT_FLOAT_EQ (g->getTempoBpm(), 100.0f);
    // A beat at 100 BPM is 600 ms, and division 4 spans two of them.
    EXPECT_FLOAT_EQ (g->getRiseMs(), 1200.0f);
    g->setSyncOn (false);
    g->setRiseMs (250.0f);
    settle (*g);
    EXPECT_FLOAT_EQ (g->getRiseMs(), 250.0f);
    // 250 ms * 48 = 12000 samples. The published rise time alone does not prove that the new
    // impulse is playing, so its size is awaited too.
    waitForImpulseSize (*g, 12000);
}

TEST (GhostConvEngine, ShapedImpulseHasFixedEnergyAndLength)
{
    const auto source = GhostConvEngine::loadReversedImpulse();
    // The reversed impulse has the file's own frame count, so nothing was resampled or trimmed on
    // loading.
    ASSERT_EQ (source.getNumSamples(), 150998);

    for (float space : { 0.0f, 0.55f, 1.0f })
        for (int character : { 0, 1, 2 })
        {
            GhostConvEngine::ShapeSettings s;
            s.space = space;
            s.character = character;
            const auto shaped = GhostConvEngine::shapeImpulse (source, s, 24000);
            ASSERT_EQ (shaped.getNumSamples(), 24000);
            double energy = 0.0;
            for (int ch = 0; ch < shaped.getNumChannels(); ++ch)
                for (int i = 0; i < shaped.getNumSamples(); ++i)
                    energy += std::pow (shaped.getSample (ch, i), 2.0);
            // The energy is summed over both channels and equals 0.55 squared. Keeping it constant
            // stops the wet level from jumping when space or character changes.
            EXPECT_NEAR (energy, 0.3025, 1.0e-4) << "space " << space << " character " << character;
        }

    // Width 0 leaves no side signal in the impulse.
    GhostConvEngine::ShapeSettings narrow;
    narrow.width = 0.0f;
    const auto mono = GhostConvEngine::shapeImpulse (source, narrow, 4800);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_FLOAT_EQ (mono.getSample (0, i), mono.getSample (1, i));
}

TEST (GhostConvEngine, ToneDarkensSteadilyBelowTheCentre)
{
    const auto source = GhostConvEngine::loadReversedImpulse();
    // High-frequency share of the shaped impulse: energy of the first difference over energy.
    const auto brightness = [&] (float tone)
    {
        GhostConvEngine::ShapeSettings s;
        s.tone = tone;
        s.space = 1.0f;
        // The full source length is used, so all settings are compared over the same material.
        const auto shaped = GhostConvEngine::shapeImpulse (source, s, 150998);
        double diff = 0.0, all = 0.0;
        for (int i = 1; i < shaped.getNumSamples(); ++i)
        {
            diff += std::pow (shaped.getSample (0, i) - shaped.getSample (0, i - 1), 2.0);
            all += std::pow (shaped.getSample (0, i), 2.0);
        }
        return diff / all;
    };
    const double b50 = brightness (0.5f), b45 = brightness (0.45f), b25 = brightness (0.25f), b0 = brightness (0.0f);
    const double b100 = brightness (1.0f);
    EXPECT_GT (b50, b45);
    EXPECT_GT (b45, b25);
    EXPECT_GT (b25, b0);
    // Guards against a jump at the centre, where a filter switching in abruptly would darken far
    // more than 10 percent.
    EXPECT_GT (b50 / b45, 0.9); // a small move from the centre darkens only a little
    EXPECT_GT (b100, b50);
}

TEST (GhostConvEngine, OnlyImpulseSettingsRebuild)
{
    auto g = makePrepared();
    g->setSyncOn (false);
    // Lets the rebuild caused by switching sync off finish, so it is not counted against the first
    // step.
    settle (*g);
    const auto count = [&] { return g->getRebuildCount(); };

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool rebuilds;
    };
    // The steps run in order on one engine, and each starts from the state the one before left.
    // The 90.01 BPM step, for example, is compared with the 90 BPM set earlier while sync was off,
    // so reordering can change the expected results.
    const Step steps[] = {
        { "space +0.001", [&] { g->setSpace (0.551f); }, false },
        { "space +0.003", [&] { g->setSpace (0.554f); }, true },
        { "same division", [&] { g->setDivision (4); }, false },
        { "division", [&] { g->setDivision (5); }, true },
        { "rise +0.04 ms", [&] { g->setRiseMs (500.04f); }, false },
        { "rise", [&] { g->setRiseMs (700.0f); }, true },
        { "tone", [&] { g->setTone (0.3f); }, true },
        { "character", [&] { g->setCharacter (2); }, true },
        { "mix", [&] { g->setMix (0.9f); }, false },
        { "width", [&] { g->setWidth (0.2f); }, false },
        { "predelay", [&] { g->setPredelayMs (90.0f); }, false },
        { "output", [&] { g->setOutputDb (-6.0f); }, false },
        { "tempo with sync off", [&] { g->setHostBpm (90.0f); }, false },
        { "sync on", [&] { g->setSyncOn (true); }, true },
        { "tempo within 1 ms", [&] { g->setHostBpm (90.01f); }, false },
        { "tempo", [&] { g->setHostBpm (100.0f); }, true },
    };
    for (const auto& step : steps)
    {
        const int before = count();
        step.change();
        settle (*g);
        // The difference must be exactly 1 where a rebuild is due, so a change that triggers two
        // rebuilds fails as well.
        EXPECT_EQ (count() - before, step.rebuilds ? 1 : 0) << step.what;
    }
}

TEST (GhostConvEngine, AutomatedRiseNeverAllocatesOnTheAudioThread)
{
    auto g = makePrepared();
    g->setSyncOn (false);
    auto input = makeVocalLike (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    {
        // Input and working buffer are created before the guard, so only the loop is watched.
        RealtimeGuard audioThread;
        for (int i = 0; i < 400; ++i)
        {
            // Sweeps 200 to 1180 ms in 20 ms steps and jumps back after 50 blocks, so new requests
            // keep arriving while older ones may still be in work.
            g->setRiseMs (200.0f + (float) (i % 50) * 20.0f);
            // The true argument reuses the existing storage; without it the copy itself could
            // allocate and trip the guard.
            buffer.makeCopyOf (input, true);
            g->refreshImpulse();
            g->process (buffer);
            if (i % 20 == 0)
            {
                // One thread plays both roles here, so counting is paused while it acts as the
                // message thread.
                const RealtimeGuard::Pause messageThread;
                g->wakeShaper();
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }
        EXPECT_TRUE (audioThread.clean());
    }
    settle (*g);
    // The last pass is i = 399, and 399 % 50 = 49, giving 1180 ms: the final request must win over
    // the earlier ones.
    EXPECT_FLOAT_EQ (g->getRiseMs(), 200.0f + 49.0f * 20.0f);
    EXPECT_TRUE (allFinite (buffer));
}

TEST (GhostConvEngine, MixEndsAreDryOrWetOnly)
{
    auto dryOnly = makePrepared();
    dryOnly->setMix (0.0f);
    dryOnly->setOutputDb (-6.0f);
    // Puts mix and output level in force from the first sample, which the comparison over the
    // whole buffer needs.
    dryOnly->resetModule();
    auto input = makeVocalLike (rate, 9600);
    auto out = input;
    render (*dryOnly, out);
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), input.getSample (ch, i) * g, 1.0e-6f);

    // Fully wet: a step into silence is not heard in the output until the swell arrives.
    auto wetOnly = makePrepared();
    wetOnly->setMix (1.0f);
    wetOnly->resetModule();
    out = input;
    render (*wetOnly, out);
    // The first 480 samples are 10 ms. A reversed tail starts very quietly, so almost nothing may
    // be heard yet; the added 1.0e-6 leaves room for an input that is itself near silence.
    EXPECT_LT (peak (out, 0, 0, 480), 1.0e-3f * peak (input, 0, 0, 480) + 1.0e-6f);
    EXPECT_GT (rms (out, 0, 4800, 4800), 0.0f);
}

TEST (GhostConvEngine, PredelayShiftsTheWetSignal)
{
    const auto wetResponse = [] (float predelayMs)
    {
        auto g = makePrepared();
        g->setMix (1.0f);
        g->setSyncOn (false);
        g->setRiseMs (50.0f);
        g->setPredelayMs (predelayMs);
        settle (*g);
        // 50 ms * 48 = 2400 samples. Both responses must come from this same short impulse, or the
        // measured delay would mix in a difference of shape.
        waitForImpulseSize (*g, 2400);
        g->resetModule();
        auto buffer = makeImpulse (24000, 0);
        render (*g, buffer);
        return buffer;
    };
    const auto early = wetResponse (0.0f);
    const auto late = wetResponse (200.0f);
    // 200 ms is 9600 samples, but the 0 ms response is itself one sample late, so the two lie 9599
    // apart.
    EXPECT_EQ (estimateLatency (early, late, 0, 12000), 9600 - 1);
    EXPECT_EQ (early.getSample (0, 0), 0.0f); // even 0 ms holds the wet signal back one sample
}

TEST (GhostConvEngine, BypassRampsTheWetShareOutIn20ms)
{
    auto g = makePrepared();
    g->setMix (1.0f);
    g->resetModule();
    // Fills the convolution with signal first, so there is a wet tail to fade when bypass is
    // switched on.
    auto warm = makeVocalLike (rate, 24000);
    render (*g, warm);

    g->setBypassed (true);
    auto input = makeVocalLike (rate, 4800, 2, 11);
    auto out = input;
    render (*g, out);
    // 20 ms is 960 samples; from there on the output must equal the dry input.
    for (int i = 960; i < 4800; ++i)
        ASSERT_NEAR (out.getSample (0, i), input.getSample (0, i), 1.0e-6f);
    // Shortly after the switch the output still differs from the input, which rules out an instant
    // cut.
    EXPECT_GT (std::abs (out.getSample (0, 10) - input.getSample (0, 10)), 0.0f);
}

TEST (GhostConvEngine, MonoBufferHasNoSideAndStaysFinite)
{
    auto g = makePrepared (1);
    g->setMix (0.5f);
    g->resetModule();
    auto buffer = makeVocalLike (rate, 24000, 1);
    render (*g, buffer);
    EXPECT_TRUE (allFinite (buffer));
    EXPECT_GT (rms (buffer, 0), 0.0f);
    EXPECT_GT (g->takeEnvelope(), 0.0f);
    // Taking the envelope also clears it, and no block ran between the two calls, so the second
    // reading is exactly 0.
    EXPECT_EQ (g->takeEnvelope(), 0.0f);
}

} // namespace ghost_conv_engine_test
