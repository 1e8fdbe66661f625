/*
 * Tests a gain module and a noise gate by rendering known signals through them in blocks and
 * measuring the level that comes out. Constant ones expose the gain curve sample by sample, while
 * stepped 1 kHz tones drive the gate through opening, holding and closing. Each gate test reads
 * its result in a window placed after the detector, hold and release times have run out, or
 * deliberately inside the hold. The last test calls the gate directly to watch allocations and the
 * channel limit.
 */
#include <gtest/gtest.h>

#include "dsp/GainModule.h"
#include "dsp/GateModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <cmath>

using namespace zarvik;

namespace
{
// With an input of 1.0 each output sample equals the gain applied to it.
juce::AudioBuffer<float> ones (int channels, int n)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, n);
    return b;
}

/** A 1 kHz tone whose level steps through (dBFS, length in samples) segments. */
juce::AudioBuffer<float> toneSteps (std::initializer_list<std::pair<float, int>> segments)
{
    int total = 0;
    for (auto& s : segments)
        total += s.second;
    // One continuous sine is scaled per segment, so the phase does not jump where the level
    // changes.
    auto b = test::makeSine (48000.0, 1000.0, total, 1, 1.0f);
    int pos = 0;
    for (auto& s : segments)
    {
        b.applyGain (0, pos, s.second, std::pow (10.0f, s.first / 20.0f));
        pos += s.second;
    }
    return b;
}
} // namespace

TEST (GainModule, RampLandsExactlyOnTargetAfter30ms)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        dsp::GainModule gain;
        // 1323 samples at 44.1 kHz and 1440 at 48 kHz.
        const int ramp = (int) std::floor (0.03 * rate);
        const auto in = ones (2, ramp + 500);
        // The hook turns the knob as the third 64-sample block begins, so sample 127 is still at
        // unity and sample 128 already holds the first step.
        const auto out = test::renderModule (gain, in, { rate, 64, true, [&] (int start) {
                                                 if (start == 128)
                                                     gain.gainDb = 6.0f;
                                             } });
        const float target = std::pow (10.0f, 0.05f * 6.0f);
        EXPECT_EQ (out.getSample (0, 127), 1.0f);
        EXPECT_NEAR (out.getSample (1, 128), 1.0f + (target - 1.0f) / ramp, 1.0e-6f);
        const int half = ramp / 2;
        EXPECT_NEAR (out.getSample (0, 128 + half - 1), 1.0f + half * (target - 1.0f) / ramp, 1.0e-4f);
        // One step before the end the gain must still be short of the target, so a ramp that is
        // too fast fails here.
        EXPECT_LT (out.getSample (0, 128 + ramp - 2), target);
        EXPECT_EQ (out.getSample (0, 128 + ramp - 1), target) << rate; // the last step lands exactly
        EXPECT_EQ (out.getSample (1, 128 + ramp + 100), target);
    }
}

TEST (GainModule, SilentAtMinus100AndBelow)
{
    dsp::GainModule gain;
    gain.gainDb = -100.0f;
    // At -100 dB the gain is a true zero, not the 0.00001 the formula would give.
    EXPECT_EQ (gain.linearGain(), 0.0f);
    gain.gainDb = -60.0f;
    EXPECT_NEAR (gain.linearGain(), 0.001f, 1.0e-7f);

    // The level is set before rendering, and the peak covers the whole output, so not even the
    // first samples may fade down from unity.
    gain.gainDb = -120.0f;
    const auto out = test::renderModule (gain, test::makeNoise (1024), { 48000.0, 256 });
    EXPECT_EQ (test::peak (out, 0), 0.0f);
    EXPECT_STREQ (gain.name(), "gain");
}

TEST (GateModule, OpensOnSignalAndAppliesRangeWhenClosed)
{
    dsp::GateModule gate;
    gate.thresholdDb = -40.0f;
    gate.rangeDb = -30.0f;
    gate.ratio = 10.0f;
    gate.holdMs = 0.0f;
    gate.releaseMs = 20.0f;
    const auto in = toneSteps ({ { -10.0f, 9600 }, { -70.0f, 19200 } });
    const auto out = test::renderModule (gate, in, { 48000.0, 480 });
    EXPECT_NEAR (test::gainDbAt (in, out, 0, 48000.0, 1000.0, 4800, 4800), 0.0f, 0.05f);
    // (-70 + 40) * (10 - 1) = -270 dB, which the range limits to -30 dB. The window is the last
    // 100 ms of the quiet segment.
    EXPECT_NEAR (test::gainDbAt (in, out, 0, 48000.0, 1000.0, 9600 + 14400, 4800), -30.0f, 0.5f);
    // The display value is a positive number of decibels.
    EXPECT_NEAR (gate.reductionDb.load(), 30.0f, 0.5f);
    EXPECT_FALSE (gate.openForDisplay.load());
}

TEST (GateModule, HysteresisKeepsEachStateBetweenTheThresholds)
{
    // -42 dB lies between the -40 dB opening and the -44 dB closing threshold.
    struct Case { bool hysteresis; float firstDb; float expectedDb; };
    // Closed at -42 dB the gain is (-42 + 40) x (10 - 1) = -18 dB (the -80 dB range is not reached).
    const Case cases[] { { true, -10.0f, 0.0f }, { true, -70.0f, -18.0f }, { false, -10.0f, -18.0f } };
    // The first segment decides the state in which the gate meets -42 dB: -10 dB leaves it open,
    // -70 dB leaves it closed. Without hysteresis the open gate closes as well.
    for (const auto& c : cases)
    {
        dsp::GateModule gate;
        gate.hysteresis = c.hysteresis;
        gate.holdMs = 10.0f;
        gate.ratio = 10.0f;
        gate.releaseMs = 20.0f;
        const auto in = toneSteps ({ { c.firstDb, 9600 }, { -42.0f, 28800 } });
        const auto out = test::renderModule (gate, in, { 48000.0, 480 });
        // Starts 400 ms after the level step, long after the 10 ms hold and 20 ms release.
        const float measured = test::gainDbAt (in, out, 0, 48000.0, 1000.0, 9600 + 19200, 9600);
        // The peak detector settles a little under the tone's peak, hence the tolerance.
        EXPECT_NEAR (measured, c.expectedDb, 3.0f) << c.hysteresis << " " << c.firstDb;
    }
}

TEST (GateModule, HoldsOpenThenReleases)
{
    dsp::GateModule gate;
    gate.holdMs = 100.0f;
    gate.releaseMs = 20.0f;
    gate.rangeDb = -80.0f;
    gate.ratio = 10.0f;
    const auto in = toneSteps ({ { -10.0f, 9600 }, { -60.0f, 24000 } });
    const auto out = test::renderModule (gate, in, { 48000.0, 240 });
    // The peak envelope (40 ms release) takes about 156 ms to fall from -10 dB below the -44 dB
    // closing threshold, at sample 17100; the 100 ms hold keeps the gain at 0 dB until 21900.
    EXPECT_NEAR (test::gainDbAt (in, out, 0, 48000.0, 1000.0, 19000, 2000), 0.0f, 0.05f);
    EXPECT_LT (test::gainDbAt (in, out, 0, 48000.0, 1000.0, 29000, 4600), -50.0f);

    // The same tone without hold shows that the hold, not a slow detector, kept the first gate
    // open: the same window is now well into the release.
    dsp::GateModule noHold;
    noHold.holdMs = 0.0f;
    noHold.releaseMs = 20.0f;
    noHold.ratio = 10.0f;
    const auto out2 = test::renderModule (noHold, in, { 48000.0, 240 });
    EXPECT_LT (test::gainDbAt (in, out2, 0, 48000.0, 1000.0, 19000, 2000), -10.0f);
}

TEST (GateModule, RatioOneOrRangeZeroNeverAttenuates)
{
    // Either setting alone makes the closed gain 0 dB: ratio 1 multiplies the distance below the
    // threshold by 0, and range 0 limits the reduction to nothing.
    for (int which = 0; which < 2; ++which)
    {
        dsp::GateModule gate;
        if (which == 0)
            gate.ratio = 1.0f;
        else
            gate.rangeDb = 0.0f;
        const auto in = toneSteps ({ { -70.0f, 9600 } });
        const auto out = test::renderModule (gate, in, { 48000.0, 480 });
        EXPECT_NEAR (test::gainDbAt (in, out, 0, 48000.0, 1000.0, 4800, 4800), 0.0f, 0.01f) << which;
    }
}

TEST (GateModule, GatesEightChannelsAndLeavesTheRestWithoutAllocating)
{
    dsp::GateModule gate;
    gate.prepareModule ({ 48000.0, 512, 10 });
    auto buffer = test::makeNoise (512, 10, 0.001f); // -60 dB: closed
    const auto before = buffer;
    {
        // The guard covers processing only; preparing and copying buffers lie outside its scope.
        test::RealtimeGuard allocations;
        // The same buffer goes through four times, so the attenuation of the gated channels builds
        // up.
        for (int i = 0; i < 4; ++i)
            gate.processModule (buffer);
        EXPECT_TRUE (allocations.clean());
    }
    for (int ch = 0; ch < 10; ++ch)
    {
        const float ratio = test::rms (buffer, ch) / test::rms (before, ch);
        if (ch < 8)
            EXPECT_LT (ratio, 0.01f) << ch;
        else
            EXPECT_EQ (ratio, 1.0f) << ch;
    }
}
