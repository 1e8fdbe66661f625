/*
 * Checks a stereo width processor through the correlation it reports and through level and sample
 * comparisons between channels. makeWidth sets the controls and prepares for blocks of 512 at 48
 * kHz, and render then passes a buffer through processModule in place. Signals with the right
 * channel inverted have no mid part, so their gain shows directly what happens to the side. The
 * channel count test calls process instead, with one and with six channels.
 */
#include "dsp/StereoWidthModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace stereo_width_module_test
{

using zarvik::dsp::StereoWidthModule;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<StereoWidthModule> makeWidth (float amount, float doubler, int mode = 0, bool monoSafe = false)
{
    auto w = std::make_unique<StereoWidthModule>();
    w->amount = amount;
    w->doublerMix = doubler;
    w->mode = mode;
    w->monoSafe = monoSafe;
    w->prepareModule ({ rate, 512, 2 });
    return w;
}

void render (StereoWidthModule& w, juce::AudioBuffer<float>& b)
{
    for (int start = 0; start < b.getNumSamples(); start += 512)
    {
        // The view refers to the samples of b without copying them, so the module writes straight
        // into the caller's buffer. The last view is shorter when the length is no multiple of
        // 512.
        juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), b.getNumChannels(), start, juce::jmin (512, b.getNumSamples() - start));
        w.processModule (view);
    }
}

juce::AudioBuffer<float> stereoNoise (int n)
{
    return makeNoise (n, 2, 0.5f, 9);
}
} // namespace

TEST (StereoWidthModule, UnityAndMonoCollapse)
{
    auto unity = makeWidth (1.0f, 0.0f);
    auto in = stereoNoise (4800);
    auto out = in;
    render (*unity, out);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), in.getSample (ch, i), 1.0e-6f);

    auto mono = makeWidth (0.0f, 0.0f);
    out = in;
    render (*mono, out);
    // At zero width both outputs are the mid signal alone, so they must be identical and not
    // merely close.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), out.getSample (1, i));
    EXPECT_NEAR (mono->correlation, 1.0f, 1.0e-6f);
}

TEST (StereoWidthModule, ExtraWideIsCappedAtTwo)
{
    // Pure side in: the side gain is the width.
    auto w = makeWidth (2.0f, 0.0f, 2);
    juce::AudioBuffer<float> side (2, 4800);
    auto tone = makeSine (rate, 1000.0, 4800, 1, 0.25f);
    side.copyFrom (0, 0, tone, 0, 0, 4800);
    side.copyFrom (1, 0, tone, 0, 0, 4800);
    // Inverting the right channel makes left plus right zero, which leaves a pure side signal.
    side.applyGain (1, 0, 4800, -1.0f);
    auto in = side;
    render (*w, side);
    // A side gain of 2 is about 6.02 dB.
    EXPECT_NEAR (gainDbAt (in, side, 0, rate, 1000.0, 0, 4800), toDb (2.0f), 0.05f);
    EXPECT_NEAR (w->correlation, -1.0f, 1.0e-4f);
}

TEST (StereoWidthModule, MonoSafeKeepsTheLowEndMono)
{
    const auto sideGainAt = [] (double hz, bool monoSafe)
    {
        auto w = makeWidth (1.0f, 0.0f, 0, monoSafe);
        juce::AudioBuffer<float> b (2, 24000);
        auto tone = makeSine (rate, hz, 24000, 1, 0.25f);
        b.copyFrom (0, 0, tone, 0, 0, 24000);
        b.copyFrom (1, 0, tone, 0, 0, 24000);
        b.applyGain (1, 0, 24000, -1.0f);
        auto in = b;
        render (*w, b);
        // Only the second half is measured, after the filter has had 12000 samples (250 ms) to
        // settle.
        return gainDbAt (in, b, 0, rate, hz, 12000, 12000);
    };
    EXPECT_NEAR (sideGainAt (40.0, false), 0.0f, 0.1f);
    EXPECT_LT (sideGainAt (40.0, true), -8.0f);
    // Well above the low end the side must come through almost unchanged, so the mono-safe option
    // cannot simply narrow the whole signal.
    EXPECT_NEAR (sideGainAt (2000.0, true), 0.0f, 0.3f);
}

TEST (StereoWidthModule, DoublerAddsSideToAMonoSource)
{
    auto w = makeWidth (1.0f, 1.0f);
    auto mono = makeVocalLike (rate, 48000);
    {
        // The inner scope ends the guard before the checks that follow; the module and the signal
        // were created before it.
        RealtimeGuard allocations;
        render (*w, mono);
        EXPECT_TRUE (allocations.clean());
    }
    EXPECT_TRUE (allFinite (mono));
    EXPECT_LT (w->correlation, 0.99f);
    double difference = 0.0;
    for (int i = 0; i < mono.getNumSamples(); ++i)
        difference += std::abs (mono.getSample (0, i) - mono.getSample (1, i));
    // The average difference between the channels per sample. A correlation slightly below 1 could
    // come from very little side, so this asks for an audible amount.
    EXPECT_GT (difference / mono.getNumSamples(), 0.01);
}

TEST (StereoWidthModule, ChannelCountsBeyondStereo)
{
    // Zero width would change any stereo signal with side content, so a single channel that comes
    // back exactly equal was really left alone.
    auto w = makeWidth (0.0f, 0.0f);
    auto single = stereoNoise (512);
    juce::AudioBuffer<float> one (1, 512);
    one.copyFrom (0, 0, single, 0, 0, 512);
    auto before = one;
    w->process (one);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (one.getSample (0, i), before.getSample (0, i));

    auto six = makeNoise (512, 6, 0.5f, 4);
    w->process (six);
    // The extra channels repeat the first pair: 2 and 4 must equal the left, 3 and 5 the right.
    for (int ch = 2; ch < 6; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (six.getSample (ch, i), six.getSample (ch % 2, i));
}

} // namespace stereo_width_module_test
