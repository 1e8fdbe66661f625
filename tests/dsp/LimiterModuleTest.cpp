/*
 * Drives a limiter with peaks, tones and voice-like signals and checks its delay, ceiling, knee,
 * drive ramp and true-peak mode. One helper picks the lookahead and prepares the module, and
 * another processes a buffer in place, block by block. Because the output overwrites the input, a
 * test that needs the input keeps a copy or measures it before rendering. Settings are plain
 * fields, several of them written after preparation.
 */
#include "dsp/LimiterModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace limiter_module_test
{

using zarvik::dsp::LimiterModule;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

// The lookahead choice is set before prepareModule, so preparation already sees it. Tests change
// the other settings on the returned limiter.
std::unique_ptr<LimiterModule> makeLimiter (bool shortLookahead = false)
{
    auto l = std::make_unique<LimiterModule>();
    l->shortLookahead = shortLookahead;
    l->prepareModule ({ rate, 512, 2 });
    return l;
}

// Each view points into the caller's samples, so nothing is copied back. The last block may be
// short: 9600 samples make 18 blocks of 512 and one of 384, which keeps within the prepared
// maximum.
void render (LimiterModule& l, juce::AudioBuffer<float>& b)
{
    for (int start = 0; start < b.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, juce::jmin (512, b.getNumSamples() - start));
        l.processModule (view);
    }
}
} // namespace

TEST (LimiterModule, LookaheadIsTheReportedLatency)
{
    for (auto [live, expected] : { std::pair { false, 96 }, std::pair { true, 5 } })
    {
        auto l = makeLimiter (live);
        EXPECT_EQ (l->getLatencySamples(), expected);
        auto quiet = makeVocalLike (rate, 9600);
        // 20 dB down leaves the limiter little to do, so the output stays close to a delayed copy
        // and the delay can be estimated from it.
        quiet.applyGain (0.1f);
        auto out = quiet;
        render (*l, out);
        EXPECT_EQ (estimateLatency (quiet, out, 0, 200), expected);
    }
    LimiterModule at44;
    at44.prepareModule ({ 44100.0, 512, 2 });
    // 96 samples at 48 kHz are 2 ms; at 44.1 kHz that is 88.2 samples, reported as 88.
    EXPECT_EQ (at44.getLatencySamples(), 88);
}

TEST (LimiterModule, SinglePeakStaysUnderTheCeiling)
{
    auto l = makeLimiter();
    l->autoRelease = false;
    l->resetModule();
    juce::AudioBuffer<float> b (2, 48000);
    b.clear();
    b.setSample (0, 4800, 1.0f);
    b.setSample (1, 4800, 1.0f);
    render (*l, b);
    // No ceiling is set here, so this is the default of -0.3 dB, about 0.966. The unit peak is
    // just above it.
    const float ceiling = std::pow (10.0f, -0.3f / 20.0f);
    EXPECT_LE (peak (b, 0), ceiling);
    EXPECT_GT (peak (b, 0), 0.9f * ceiling); // the lookahead catches the peak with gain, not clipping
}

TEST (LimiterModule, KneeAndLoudSineLevel)
{
    // A quadratic knee 6 dB wide gives (2 + 3)^2 / 12 = 25/12 at 2 dB over. At 4 dB over, the
    // level is past the knee and the full excess is removed.
    EXPECT_NEAR (LimiterModule::targetReductionDb (2.0f, 0), 25.0f / 12.0f, 1.0e-5f);
    EXPECT_NEAR (LimiterModule::targetReductionDb (4.0f, 0), 4.0f, 1.0e-6f);
    EXPECT_EQ (LimiterModule::targetReductionDb (-1.0f, 1), 0.0f);

    for (int mode = 0; mode < 3; ++mode)
    {
        auto l = makeLimiter();
        l->mode = mode;
        l->ceilingDb = -6.0f;
        auto loud = makeVocalLike (rate, 48000);
        loud.applyGain (4.0f);
        {
            // The guard's scope holds just the render, so building the signal and the limiter is
            // not counted.
            RealtimeGuard allocations;
            render (*l, loud);
            EXPECT_TRUE (allocations.clean());
        }
        EXPECT_LE (peak (loud, 0), std::pow (10.0f, -6.0f / 20.0f) + 1.0e-6f) << mode;
        EXPECT_GT (l->reductionDb, 3.0f);
    }
}

TEST (LimiterModule, DriveRampsOverTwentyMs)
{
    auto l = makeLimiter();
    l->ceilingDb = 0.0f;
    auto tone = makeSine (rate, 1000.0, 4800, 2, 0.01f);
    // The quiet tone runs first, so the drive change below meets a limiter already running at the
    // old drive. At 0.01 the signal stays far under the ceiling even with 6 dB added.
    render (*l, tone);
    l->driveDb = 6.0f;
    juce::AudioBuffer<float> dc (2, 2048);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.01f, 2048);
    // Halfway up the ramp the gain is 3 dB, giving about 0.01413. A ramp linear in gain would give
    // about 0.01498, outside the tolerance, so this also pins the ramp to decibels.
    render (*l, dc);
    // Output is delayed by the 96-sample lookahead; the ramp spans 960 samples.
    EXPECT_NEAR (dc.getSample (0, 96 + 480), 0.01f * std::pow (10.0f, 3.0f / 20.0f), 2.0e-4f);
    EXPECT_NEAR (dc.getSample (0, 96 + 1000), 0.01f * std::pow (10.0f, 6.0f / 20.0f), 1.0e-5f);
}

TEST (LimiterModule, TruePeakSeesBetweenSamples)
{
    auto l = makeLimiter();
    l->truePeak = true;
    l->ceilingDb = 0.0f;
    // A sine at a quarter of the rate sampled 45 degrees off its crests.
    juce::AudioBuffer<float> b (2, 4800);
    for (int i = 0; i < 4800; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::halfPi * i + juce::MathConstants<float>::pi * 0.25f));
    // The samples sit at 0.5 x sin 45 degrees, about 0.354, while the wave's crests reach 0.5,
    // some 3 dB higher. The check asks for at least 1 dB of that.
    const float samplePeak = peak (b, 0);
    render (*l, b);
    EXPECT_GT (l->truePeakDb, toDb (samplePeak) + 1.0f);
}

TEST (LimiterModule, TruePeakKeepsTheOversampledOutputUnderTheCeiling)
{
    // Tones whose crests fall between samples, and a voice, all driven well past the ceiling.
    struct Signal
    {
        const char* name;
        // Values below 1 are fractions of the sample rate: 0.248 at 44.1 kHz is about 10.9 kHz.
        double hz; // 0: the voice
        float gain;
    };
    const Signal signals[] { { "1 kHz", 1000.0, 2.0f }, { "quarter rate", 0.248, 2.0f }, { "0.27 of the rate", 0.27, 1.6f }, { "voice", 0.0, 4.0f } };
    for (const double sr : { 44100.0, 96000.0 })
        for (const bool live : { true, false })
            for (const auto& signal : signals)
            {
                LimiterModule l;
                l.shortLookahead = live;
                l.truePeak = true;
                l.prepareModule ({ sr, 512, 2 });
                const int n = (int) (0.5 * sr);
                auto b = signal.hz == 0.0 ? makeVocalLike (sr, n) : makeSine (sr, signal.hz < 1.0 ? signal.hz * sr : signal.hz, n, 2, 1.0f);
                b.applyGain (signal.gain);
                for (int i = 0; i < n; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        b.setSample (ch, i, b.getSample (ch, i) * (float) (0.6 + 0.4 * std::sin (9.0 * i / sr))); // a moving level
                // Away from the buffer's ends, where a cut-off tone would ring in any reading.
                const int from = n / 10, length = n - 2 * from;
                const float inputPeak = truePeak4x (b, 0, from, length);
                render (l, b);
                // Makes sure the input is more than 3 dB over the default ceiling; otherwise the
                // checks below could pass without any limiting.
                ASSERT_GT (toDb (inputPeak), -0.3f + 3.0f);
                EXPECT_LE (toDb (truePeak4x (b, 0, from, length)), -0.3f + 0.1f) << signal.name << " at " << sr << (live ? " live" : " mixing");
                EXPECT_LE (toDb (truePeak4x (b, 1, from, length)), -0.3f + 0.1f) << signal.name << " at " << sr << (live ? " live" : " mixing");
            }
}

TEST (LimiterModule, TruePeakAddsTheInterpolatorsDelayToTheLatency)
{
    for (const bool live : { true, false })
    {
        auto l = makeLimiter (live);
        // Switched on after preparation: the reported latency must follow at once, giving 11
        // samples with the short lookahead and 102 with the long one.
        l->truePeak = true;
        const int expected = (live ? 5 : 96) + 6;
        EXPECT_EQ (l->getLatencySamples(), expected);
        auto quiet = makeVocalLike (rate, 9600);
        quiet.applyGain (0.1f);
        auto out = quiet;
        render (*l, out);
        EXPECT_EQ (estimateLatency (quiet, out, 0, 200), expected);
    }
}

TEST (LimiterModule, CeilingFarDownSilences)
{
    auto l = makeLimiter();
    l->ceilingDb = -100.0f;
    auto b = makeVocalLike (rate, 4800);
    render (*l, b);
    // -100 dB would still be a gain of 0.00001, but the output must be exactly zero.
    EXPECT_EQ (peak (b, 0), 0.0f);
}

} // namespace limiter_module_test
