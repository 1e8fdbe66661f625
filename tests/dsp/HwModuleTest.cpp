/*
 * Drives the hardware-module frame, a wrapper that adds bypass, metering, latency reporting and
 * mono chunking around a processing core. A recording core stands in where the test is about what
 * the frame passes on, and real preamp, equaliser and clipper units serve where actual sound
 * matters. Units start bypassed, so the tests that process audio clear the flag first, then
 * prepare the unit directly or leave the run to renderModule, and finally read the meters, the
 * core's counters or the rendered buffer.
 */
#include <gtest/gtest.h>

#include "dsp/hwcore/HwUnits.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <cstring>

using namespace zarvik;

namespace
{
/** Passes audio through and records how the frame called it. */
struct ProbeCore
{
    void prepare (double fs) noexcept { preparedRate = fs; }
    void reset() noexcept { ++resets; }
    void process (float* l, float* r, int n) noexcept
    {
        // The counters accumulate over the life of the core, so a test that measures a second run
        // must zero them itself, as the mono and stereo test does between its two buffers.
        ++calls;
        largestChunk = std::max (largestChunk, n);
        // True for any non-null right pointer, so it says something about scratch memory only
        // after a mono buffer, where the frame has no second channel of its own to hand over.
        rightWasScratch = r != nullptr;
        (void) l;
    }

    double preparedRate = 0.0;
    int resets = 0, calls = 0, largestChunk = 0;
    bool rightWasScratch = false;
    // Both values are non-zero and unlike the frame's resting state, so a test can tell a
    // forwarded core value from a default.
    int latencySamples = 7;
    float reductionDb = 3.5f;
};

juce::AudioBuffer<float> constant (int channels, int n, float v)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), v, n);
    return b;
}
} // namespace

TEST (HwModule, StartsBypassedWithItsKeyAndReportsCoreLatencyAndReduction)
{
    dsp::HwModule<ProbeCore> unit ("probe");
    EXPECT_TRUE (unit.bypassed);
    EXPECT_STREQ (unit.name(), "probe");
    EXPECT_EQ (unit.getLatencySamples(), 7);

    // An unprepared, bypassed preamp reports 0 here, whereas the latency test at the end expects 3
    // or 4 samples from a prepared unit that is switched on.
    dsp::Pre1073Module pre ("pre1073x3");
    EXPECT_TRUE (pre.bypassed);
    EXPECT_EQ (pre.getLatencySamples(), 0);

    unit.bypassed = false;
    auto b = zarvik::test::makeSine (48000.0, 1000.0, 64);
    zarvik::test::renderModule (unit, b, { 48000.0, 64 });
    EXPECT_FLOAT_EQ (unit.reductionDb.load(), 3.5f);
    unit.resetModule();
    // The probe still holds 3.5 dB at this point, so the zero must come from the frame clearing
    // its own published value.
    EXPECT_EQ (unit.reductionDb.load(), 0.0f);
}

TEST (HwModule, PrepareGuardsRateAndBlockSize)
{
    dsp::HwModule<ProbeCore> unit ("probe");
    // A zero rate falls back to 48000 Hz and a zero block size is raised to 1, which leaves the
    // mono scratch with one usable sample instead of an empty buffer.
    unit.prepareModule ({ 0.0, 0, 2 });
    EXPECT_EQ (unit.core.preparedRate, 48000.0);
    EXPECT_EQ (unit.sampleRate, 48000.0);
    EXPECT_EQ (unit.blockSize, 1);
    EXPECT_EQ (unit.monoScratch.size(), 1u);
}

TEST (HwModule, MetersReadPowerLevels)
{
    struct Case { const char* what; float level; float expectedDb; float tolerance; };
    // The negative level only marks the sine case, which is rendered at amplitude 1. Its mean
    // square is 0.5, and 10 log10 (0.5) = -3.01 dB; a constant 1.0 has the power of a full-scale
    // square, 0 dB. Silence must land exactly on the -90 dB floor.
    const Case cases[] { { "silence", 0.0f, -90.0f, 0.0f }, { "full-scale sine", -1.0f, -3.01f, 0.05f }, { "full-scale square", 1.0f, 0.0f, 0.01f } };
    for (const auto& c : cases)
    {
        dsp::HwModule<ProbeCore> unit ("probe");
        unit.bypassed = false;
        const int n = 48000; // one second: the 50 ms smoothing has settled
        auto in = c.level < 0.0f ? zarvik::test::makeSine (48000.0, 1000.0, n, 2, 1.0f) : constant (2, n, c.level);
        zarvik::test::renderModule (unit, in, { 48000.0, 480 });
        EXPECT_NEAR (unit.inDb.load(), c.expectedDb, c.tolerance) << c.what;
        EXPECT_NEAR (unit.outDb.load(), c.expectedDb, c.tolerance) << c.what;
    }
}

TEST (HwModule, EmptyBlockTouchesNothing)
{
    dsp::HwModule<ProbeCore> unit ("probe");
    unit.bypassed = false;
    zarvik::test::renderModule (unit, constant (2, 4800, 0.5f), { 48000.0, 480 });
    // Both the published level and the smoothed power behind it are kept, because an empty block
    // must not decay or divide into either. The earlier 0.5 signal makes them differ from a fresh
    // unit.
    const float in = unit.inDb.load(), power = unit.inPower;
    const int calls = unit.core.calls;
    juce::AudioBuffer<float> empty (2, 0);
    unit.process (empty);
    EXPECT_EQ (unit.core.calls, calls);
    EXPECT_EQ (unit.inDb.load(), in);
    EXPECT_EQ (unit.inPower, power);
}

TEST (HwModule, MonoRunsInChunksAndStereoInOneCall)
{
    dsp::HwModule<ProbeCore> unit ("probe");
    unit.bypassed = false;
    unit.prepareModule ({ 48000.0, 100, 1 });
    auto mono = zarvik::test::makeNoise (350, 1);
    unit.processModule (mono);
    // 350 samples in chunks of at most 100 give 100 + 100 + 100 + 50, hence four calls. Stereo
    // needs no scratch channel, so the same length goes through whole even though it exceeds the
    // prepared size.
    EXPECT_EQ (unit.core.calls, 4);
    EXPECT_EQ (unit.core.largestChunk, 100);
    EXPECT_TRUE (unit.core.rightWasScratch);

    auto stereo = zarvik::test::makeNoise (350, 2);
    unit.core.calls = 0;
    unit.core.largestChunk = 0;
    unit.processModule (stereo);
    EXPECT_EQ (unit.core.calls, 1);
    EXPECT_EQ (unit.core.largestChunk, 350);
}

TEST (HwModule, ChunkedMonoEqualsStereoWithCopiedRight)
{
    // The preamp with its saturation and gliding filters is a demanding case: settings change
    // between the two halves so the glide runs inside the chunked region.
    auto configure = [] (dsp::Pre1073Module& u, int start) {
        u.core.gain = start < 2048 ? 12 : 15;
        u.core.lowFreq = 2;
        u.core.lowGain = start < 2048 ? 0.5f : -0.5f;
        u.core.hf = 0.3f;
    };
    const int blockSize = 64;
    const auto source = zarvik::test::makeVocalLike (48000.0, 4096, 1);

    dsp::Pre1073Module monoUnit ("pre1073");
    monoUnit.bypassed = false;
    configure (monoUnit, 0);
    monoUnit.prepareModule ({ 48000.0, (juce::uint32) blockSize, 1 });
    auto mono = source;
    // Each host block is split into 16 chunks of 64. The settings change at sample 2048, a
    // multiple of both 1024 and 64, so both units switch at the same sample and the results can be
    // compared bit for bit.
    for (int start = 0; start < 4096; start += 1024) // host blocks of 1024 exceed the prepared 64
    {
        configure (monoUnit, start);
        // The view refers to the memory of mono, so processing it writes the result back in place.
        juce::AudioBuffer<float> view (mono.getArrayOfWritePointers(), 1, start, 1024);
        monoUnit.processModule (view);
    }

    dsp::Pre1073Module stereoUnit ("pre1073");
    stereoUnit.bypassed = false;
    configure (stereoUnit, 0);
    juce::AudioBuffer<float> stereo (2, 4096);
    stereo.copyFrom (0, 0, source, 0, 0, 4096);
    stereo.copyFrom (1, 0, source, 0, 0, 4096);
    const auto out = zarvik::test::renderModule (stereoUnit, stereo,
                                                 { 48000.0, blockSize, true, [&] (int start) { configure (stereoUnit, start); } });

    juce::AudioBuffer<float> left (1, 4096);
    left.copyFrom (0, 0, out, 0, 0, 4096);
    EXPECT_TRUE (zarvik::test::bitExact (mono, left));
    EXPECT_GT (zarvik::test::rms (mono, 0), 0.01f);
}

TEST (HwModule, ChannelsBeyondTheSecondPassUntouched)
{
    dsp::AirEnhancerModule unit ("tair");
    unit.bypassed = false;
    unit.core.high = 1.0f;
    const auto in = zarvik::test::makeNoise (2048, 4);
    const auto out = zarvik::test::renderModule (unit, in, { 48000.0, 256 });
    for (int ch = 2; ch < 4; ++ch)
        EXPECT_TRUE (std::memcmp (in.getReadPointer (ch), out.getReadPointer (ch), sizeof (float) * 2048) == 0) << ch;
    // The difference is taken over the whole buffer, but channels 2 and 3 were just shown to be
    // identical, so it can only come from the first two.
    EXPECT_GT (zarvik::test::maxAbsDifference (in, out), 0.01f); // the first two channels did change
}

TEST (HwModule, ProcessDoesNotAllocate)
{
    for (int channels : { 1, 2 })
    {
        auto unit = dsp::makeHwUnit ("pre1073x2");
        ASSERT_NE (unit, nullptr);
        unit->bypassed = false;
        // The cast is unchecked and relies on the factory building a Pre1073Module for this key.
        auto& pre = static_cast<dsp::Pre1073Module&> (*unit);
        pre.core.gain = 14;
        pre.core.midFreq = 3;
        pre.core.midGain = 0.7f;
        unit->prepareModule ({ 48000.0, 128, (juce::uint32) channels });
        auto buffer = zarvik::test::makeVocalLike (48000.0, 1000, channels);
        // Created after preparation and after the buffer exists, so that their allocations stay
        // out of the count. In mono, 1000 samples run as seven chunks of 128 and one of 104.
        zarvik::test::RealtimeGuard allocations;
        unit->processModule (buffer); // a mono block longer than the prepared size runs chunked
        pre.core.hpf = 3;              // a glide redesigns filters inside process
        unit->processModule (buffer);
        EXPECT_TRUE (allocations.clean()) << channels;
    }
}

TEST (HwModule, FactoryMakesTheOwnedKindsInFourInstances)
{
    for (const char* key : { "pre1073", "pre1073x4", "eqp1a", "eqp1ax2", "tair", "tairx3" })
    {
        auto unit = dsp::makeHwUnit (key);
        ASSERT_NE (unit, nullptr) << key;
        EXPECT_STREQ (unit->name(), key);
        EXPECT_TRUE (unit->bypassed);
    }
    // The temporary owner lives until the end of the full expression, so the cast still sees a
    // live object.
    EXPECT_NE (dynamic_cast<dsp::EqP1AModule*> (dsp::makeHwUnit ("eqp1ax3").get()), nullptr);
    EXPECT_NE (dynamic_cast<dsp::DistressModule*> (dsp::makeHwUnit ("distressx2").get()), nullptr);
    EXPECT_EQ (dsp::makeHwUnit ("comp"), nullptr);
    EXPECT_EQ (dsp::makeHwUnit ("tairx5"), nullptr);
}

TEST (HwModule, ReportedLatencyMatchesTheMeasuredDelay)
{
    // The preamp's and the clipper's all-pass oversampling filters delay by a fraction of a
    // sample more or less at each frequency; their latency is where the impulse response
    // peaks, reported whole to the host and with its fraction to the dry paths.
    struct Case
    {
        const char* key;
        double low, high; // where the delay lies
    };
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : { Case { "eqp1a", -0.3, 0.3 }, Case { "tair", -0.3, 0.3 }, Case { "pre1073", 3.0, 3.6 }, Case { "clip", 3.2, 4.2 } })
        {
            auto unit = dsp::makeHwUnit (c.key);
            unit->bypassed = false;
            if (auto* air = dynamic_cast<dsp::AirEnhancerModule*> (unit.get()))
                air->core.high = 0.5f;
            auto in = zarvik::test::makeImpulse (4096, 1000, 2);
            in.applyGain (0.1f);
            const auto out = zarvik::test::renderModule (*unit, in, { rate, 256 });
            const double measured = zarvik::test::impulseDelaySamples (out, 0, 1000);
            // A measured 3.4 must be reported as 3 and a 3.6 as 4; the equaliser and enhancer,
            // within 0.3 of a sample of zero, must report 0.
            EXPECT_EQ (unit->getLatencySamples(), (int) std::lround (measured)) << c.key << " at " << rate;
            EXPECT_GE (measured, c.low - 0.05) << c.key << " at " << rate;
            EXPECT_LE (measured, c.high + 0.05) << c.key << " at " << rate;
            // Selects the preamp and the clipper, the two cases whose upper bound exceeds half a
            // sample.
            if (c.high > 0.5)
            {
                EXPECT_NEAR (unit->getExactLatencySamples(), measured, 0.05) << c.key << " at " << rate;
            }
        }
}
