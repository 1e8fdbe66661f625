#include "dsp/hwcore/TapeEcho201.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace tape_echo201_test
{

using zarvik::dsp::hwcore::TapeEcho201;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

/** Echoes only: no dry path, no springs, one repeat per head. */
TapeEcho201 makeEcho (int mode, float repeatRate, float intensity = 0.0f)
{
    TapeEcho201 e;
    e.mode = mode;
    e.rate = repeatRate;
    e.intensity = intensity;
    e.echoVol = 1.0f;
    e.reverbVol = 0.0f;
    e.dryOn = false;
    e.mix = 1.0f;
    e.prepare (rate);
    return e;
}

/** A short 2 kHz burst (1 ms) at the start of a silent buffer. */
juce::AudioBuffer<float> makeBurst (int numSamples)
{
    juce::AudioBuffer<float> b (2, numSamples);
    b.clear();
    for (int i = 0; i < 48; ++i)
        for (int ch = 0; ch < 2; ++ch)
            b.setSample (ch, i, 0.5f * (float) std::sin (2.0 * 3.141592653589793 * 2000.0 * i / rate));
    return b;
}

constexpr double headMs[3][5] { { 179, 174, 158, 138, 126 }, { 339, 334, 310, 279, 268 }, { 491, 485, 455, 412, 393 } };
} // namespace

TEST (TapeEcho201, HeadCurvesPassThroughTheirPoints)
{
    const TapeEcho201 e;
    for (int h = 0; h < 3; ++h)
        for (int k = 0; k < 5; ++k)
            EXPECT_NEAR (e.headDelayMs (h, 0.25 * k), headMs[h][k], 1.0e-9) << "head " << h << " point " << k;

    // Between the points the monotone curve stays between its neighbours.
    for (int h = 0; h < 3; ++h)
        for (double r = 0.0; r < 1.0; r += 0.01)
            EXPECT_GE (e.headDelayMs (h, r) + 1.0e-9, e.headDelayMs (h, r + 0.01));
}

TEST (TapeEcho201, ModesPlayTheirHeadsAtTheHeadTimes)
{
    // Each head's repeat arrives at its time in samples, give or take the wow (up to 32 samples),
    // the few samples of the record filters and where in the 1 ms burst its largest cycle falls;
    // heads that the mode leaves out stay silent.
    for (float repeatRate : { 0.0f, 1.0f })
    {
        const int point = repeatRate == 0.0f ? 0 : 4;
        for (int mode = 0; mode < 12; ++mode)
        {
            TapeEcho201 e = makeEcho (mode, repeatRate);
            auto b = makeBurst (26000);
            runCore (e, b);

            const int heads = TapeEcho201::headsOfMode[(size_t) mode];
            float loudest = 0.0f, quietest = 1.0f;
            for (int h = 0; h < 3; ++h)
            {
                const int expected = (int) std::lround (headMs[h][point] * 48.0);
                const float level = peak (b, 0, expected - 120, 240);
                if ((heads >> h) & 1)
                {
                    const int at = peakIndexIn (b, 0, expected - 120, 240);
                    EXPECT_NEAR (at, expected + 24, 40) << "mode " << mode << " head " << h + 1 << " rate " << repeatRate;
                    loudest = std::max (loudest, level);
                    quietest = std::min (quietest, level);
                }
                else
                {
                    EXPECT_LT (level, 0.01f) << "mode " << mode << " head " << h + 1 << " rate " << repeatRate;
                }
            }
            if (heads != 0)
            {
                EXPECT_GT (quietest, 0.05f) << "mode " << mode;
            }
            EXPECT_LT (loudest, 2.0f);
        }
    }
}

TEST (TapeEcho201, ReverbOnlyWithoutReverbIsTheDrySignal)
{
    TapeEcho201 e = makeEcho (11, 0.5f);
    e.dryOn = true;
    e.prepare (rate);
    const auto in = makeVocalLike (rate, 24000);
    auto b = in;
    runCore (e, b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_NEAR (b.getSample (ch, i), in.getSample (ch, i), 1.0e-6f) << "sample " << i;

    // The springs alone ring on after the input, fed by the input only.
    e.reverbVol = 1.0f;
    e.reset();
    auto burst = makeBurst (24000);
    runCore (e, burst);
    EXPECT_GT (rms (burst, 0, 480, 4800), 1.0e-3f);
    EXPECT_GT (rms (burst, 1, 480, 4800), 1.0e-3f);
}

TEST (TapeEcho201, MixZeroSettlesOnTheDryInput)
{
    // The mix glides from fully wet (its value at construction) and lands exactly on 0.
    TapeEcho201 e = makeEcho (10, 0.5f, 0.8f);
    e.reverbVol = 1.0f;
    e.dryOn = true;
    e.mix = 0.0f;
    e.prepare (rate);
    const auto in = makeVocalLike (rate, 24000);
    auto b = in;
    runCore (e, b);
    EXPECT_GT (maxAbsDifference (b, in), 0.0f); // the springs are heard while the mix glides
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 12000; i < b.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (ch, i), in.getSample (ch, i)) << "sample " << i;
}

TEST (TapeEcho201, SendPositionReturnsOnlyTheWetSignal)
{
    TapeEcho201 e = makeEcho (11, 0.5f); // no heads, no springs, no dry: nothing comes back
    auto b = makeVocalLike (rate, 24000);
    runCore (e, b);
    EXPECT_LT (peak (b, 0), 1.0e-6f);
    EXPECT_LT (peak (b, 1), 1.0e-6f);
}

TEST (TapeEcho201, EchoVolumeZeroSilencesTheRepeatsWhileTheLoopRuns)
{
    TapeEcho201 e = makeEcho (10, 0.5f, 0.6f);
    e.echoVol = 0.0f;
    e.dryOn = true;
    e.prepare (rate);
    const auto in = makeVocalLike (rate, 24000);
    auto b = in;
    runCore (e, b);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_NEAR (b.getSample (ch, i), in.getSample (ch, i), 1.0e-6f);

    // Turning the volume up later plays the repeats that kept circulating.
    e.echoVol = 1.0f;
    juce::AudioBuffer<float> silence (2, 9600);
    silence.clear();
    runCore (e, silence);
    EXPECT_GT (rms (silence, 0, 4800, 4800), 1.0e-3f);
}

TEST (TapeEcho201, FullIntensitySelfOscillatesWithinBounds)
{
    TapeEcho201 e = makeEcho (0, 0.5f, 1.0f);
    auto b = makeBurst (48000 * 6);
    runCore (e, b);
    ASSERT_TRUE (allFinite (b));
    // The loop gain is above 1: five seconds after a 1 ms burst the repeats are louder, not fading...
    EXPECT_GT (rms (b, 0, 48000 * 5, 48000), 0.05f);
    // ...and held by the saturating record stage and the output saturation.
    EXPECT_LT (peak (b, 0), 2.0f);
    EXPECT_LT (peak (b, 1), 2.0f);
}

TEST (TapeEcho201, ModerateIntensityTailDecaysBelowTheFloor)
{
    TapeEcho201 e = makeEcho (0, 0.0f, 0.35f);
    e.reverbVol = 0.5f;
    e.prepare (rate);
    auto b = makeNoise (48000 * 12, 2, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        b.clear (ch, 12000, b.getNumSamples() - 12000);
    runCore (e, b);
    EXPECT_GT (rms (b, 0, 12000, 48000), 1.0e-3f);
    // Repeats, tape noise (after its hold and fade) and springs have all died away.
    EXPECT_LT (peak (b, 0, 48000 * 11, 48000), 1.0e-15f);
    EXPECT_LT (peak (b, 1, 48000 * 11, 48000), 1.0e-15f);
}

TEST (TapeEcho201, InputKnobDrivesTheTapeHarderThanItRaisesTheEcho)
{
    const auto echoLevel = [] (float input)
    {
        TapeEcho201 e = makeEcho (0, 0.5f);
        e.input = input;
        e.prepare (rate);
        auto b = makeSine (rate, 500.0, 24000, 2, 0.01f);
        runCore (e, b);
        return toDb (rms (b, 0, 14000, 9600));
    };
    // Gain (2 x 1)^2 = 4 on the record side, divided by sqrt 4 on the way out: +6 dB, not +12.
    EXPECT_NEAR (echoLevel (1.0f) - echoLevel (0.5f), 6.02f, 0.3f);
}

TEST (TapeEcho201, FrameRunsMonoLikeAStereoCopyWithoutLatency)
{
    EXPECT_EQ (zarvik::dsp::HwModule<TapeEcho201> ("echo201").getLatencySamples(), 0);
    const auto in = makeVocalLike (rate, 24000, 1);
    const auto configure = [] (TapeEcho201& e)
    {
        e.mode = 10;
        e.rate = 0.3f;
        e.intensity = 0.5f;
        e.reverbVol = 0.7f;
    };
    const auto [mono, stereo] = monoFrameAndStereoCore<TapeEcho201> (in, configure, rate);
    EXPECT_EQ (maxAbsDifference (mono, stereo), 0.0f);
    EXPECT_GT (maxAbsDifference (mono, in), 0.01f);
}

TEST (TapeEcho201, ProcessDoesNotAllocate)
{
    TapeEcho201 e = makeEcho (10, 0.3f, 0.9f);
    e.reverbVol = 0.7f;
    e.bass = 6.0f; // the shelves are redesigned while the tone glides
    auto b = makeNoise (9600);
    RealtimeGuard counter;
    runCore (e, b);
    EXPECT_TRUE (counter.clean());
}

} // namespace tape_echo201_test
